// The direct backend's guard at start-up: an lpt_base outside the standard printer-port
// ranges reaches the port instructions only when the kernel lists a printer port there or
// the setup file's direct_allow names it. A stand-in takes the port instructions' place, so
// no test touches a real port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hw/parport_list.h"
#include "hw/port.h"
#include "hw/port_direct.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/setup_file.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

namespace stand_in {

std::vector<int> touched; // addresses read or written
std::vector<int> asked;   // bases access was asked for

int access(int base, int, bool on) {
    if (on) asked.push_back(base);
    return 0;
}
uint8_t in(int address) {
    touched.push_back(address);
    return 0x5A;
}
void out(int address, uint8_t) {
    touched.push_back(address);
}
const DirectPortOps OPS = {access, in, out};

} // namespace stand_in

struct GuardCase {
    const char *name;
    const char *setup;       // beyond port_driver=direct
    const char *kernel_base; // base-addr of the one listed port, or nullptr for none
    int base;                // the lpt_base in force
    bool reaches;            // its registers reach the port instructions
    const char *console;     // a part of the console line, or "" for none
};

class DirectGuard : public ::testing::TestWithParam<GuardCase> {
  protected:
    TempDir tmp{"trolmer_guard_"};
    const fs::path dir = tmp.path();
    std::string list_dir; // kept: the list reader holds on to it

    void SetUp() override {
        stand_in::touched.clear();
        stand_in::asked.clear();
        port_direct_use_ops(&stand_in::OPS);
        list_dir = (dir / "parport").string();
        fs::create_directory(list_dir);
        kernel_parport_dir_use(list_dir.c_str());
    }
    void TearDown() override {
        port_close();
        port_direct_use_ops(nullptr);
        kernel_parport_dir_use(nullptr);
        SET_FNAME[0] = '\0';
    }
};

// The whole road of a start: the setup file read, the backend opened, and the accesses the
// program then makes at lpt_base.
TEST_P(DirectGuard, NonStandardBaseNeedsTheKernelOrItsOwnKey) {
    const GuardCase &c = GetParam();
    if (c.kernel_base != nullptr) {
        fs::create_directory(dir / "parport" / "parport0");
        write_file(dir / "parport" / "parport0" / "base-addr", c.kernel_base);
    }
    write_file(dir / "t.set", std::string("port_driver=direct\n") + c.setup);
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", (dir / "t.set").c_str());
    ASSERT_EQ(read_settings(), 0);
    ASSERT_EQ(hw_settings.lpt_base, c.base);

    testing::internal::CaptureStdout();
    ASSERT_EQ(port_open(), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    for (int i = 0; i < 1000; i++) {
        port_write(hw_settings.lpt_base, static_cast<uint8_t>(i));
        port_write(hw_settings.lpt_base + 2, 0x04);
        (void)port_read(hw_settings.lpt_base + 1);
    }
    const bool asked =
        std::find(stand_in::asked.begin(), stand_in::asked.end(), c.base) != stand_in::asked.end();
    EXPECT_EQ(asked, c.reaches);
    EXPECT_EQ(stand_in::touched.size(), c.reaches ? 3000u : 0u);
    if (c.console[0] == '\0')
        EXPECT_EQ(console, "");
    else
        EXPECT_THAT(console, ::testing::HasSubstr(c.console));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DirectGuard,
    ::testing::Values(
        // What the p prompt leaves in the setup file: the keyboard controller's address.
        GuardCase{"typed_address_refused", "lpt_base=64\n", nullptr, 0x64, false,
                  "lpt_base=64 is no standard printer port and the kernel lists no printer "
                  "port there: the direct backend leaves it alone. If a printer port card "
                  "answers there, put direct_allow=64 in the setup file.\n"},
        GuardCase{"own_key_allows", "lpt_base=E800\ndirect_allow=E800\n", nullptr, 0xE800, true,
                  ""},
        GuardCase{"own_key_names_another", "lpt_base=64\ndirect_allow=E800\n", nullptr, 0x64, false,
                  "direct_allow=64"},
        // The kernel's base-addr holds the base and the upper range, in decimal.
        GuardCase{"kernel_lists_card", "lpt_base=E800\n", "59392\t59400\n", 0xE800, true, ""},
        GuardCase{"kernel_lists_another", "lpt_base=E800\n", "888\t1912\n", 0xE800, false,
                  "direct_allow=E800"},
        GuardCase{"standard_base", "lpt_base=278\n", nullptr, 0x278, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
