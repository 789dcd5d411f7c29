// The port layer: backend choice by name, the absent port, the port log and the direct backend's
// address guard, on a stand-in for the port instructions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "hw/parport_list.h"
#include "hw/port.h"
#include "hw/port_direct.h"
#include "setup/exit_status.h"
#include "setup/settings.h"
#include "setup/setup_file.h"
#include "tests/hw/port_recorder.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

// A temporary folder of a test's own, and a setup file there loaded as the program's.
struct SetupInFolder {
    // Google Test builds a new fixture object for each test, so each one gets a folder of its own
    // and no log or setup file carries over.
    TempDir tmp{"trolmer_port_"};

    std::string temp_path(const char *name) const { return (tmp / name).string(); }

    // Binary mode keeps a "\r\n" in the text exactly as given. The unnamed stream is destroyed at
    // the end of its statement, so the file is flushed and closed before read_settings() opens it.
    // SET_FNAME is a global, so the path stays set after the test.
    void use_setup(const std::string &text) {
        std::string path = temp_path("setup.set");
        std::ofstream(path, std::ios::binary) << text;
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path.c_str());
        read_settings();
    }
};

class Port : public ::testing::Test, protected SetupInFolder {
  protected:
    // Runs even when an ASSERT ends a test early, so an open log or chosen backend does not reach
    // the next test. Tests that close the port themselves close it twice, which must do no harm.
    void TearDown() override { port_close(); }
};

TEST_F(Port, AbsentPortReadsFFAndCountsEveryAccess) {
    port_set_backend(&port_none_backend);
    // The counter runs on across tests, so only the difference means anything: one write and two
    // reads make 3.
    unsigned long before = port_accesses;
    port_write(0x378, 0x55);
    EXPECT_EQ(port_read(0x378), 0xFF);
    EXPECT_EQ(port_read(0x379), 0xFF);
    EXPECT_EQ(port_accesses - before, 3u);
    port_set_backend(nullptr); // the absent port as well
    EXPECT_EQ(port_read(0x278), 0xFF);
}

TEST_F(Port, NeverMergesRepeatedWrites) {
    rec::install();
    for (int i = 0; i < 5; ++i)
        port_write(0x378, 0x08);
    // The same byte five times must arrive as five writes. A layer that skipped a write because
    // the value had not changed would lose them.
    EXPECT_EQ(rec::writes_to(0x378), std::vector<uint8_t>(5, 0x08));
}

TEST_F(Port, LogFormat) {
    rec::install();
    // Gives the read of 0x379 a value of its own, so the log line for it shows what the backend
    // answered.
    rec::status = [](int) -> uint8_t { return 0x7F; };
    std::string log = temp_path("port.log");
    ASSERT_EQ(port_log_start(log.c_str()), 0);
    port_write(0x378, 0x0B);
    port_read(0x379);
    port_write(0x27A, 0x04);
    port_write(0xE800, 0xA0);
    port_write(0x20, 0x01);
    port_log_stop();
    // Upper-case hex, the address padded to at least three digits and the value to two: 0x20
    // becomes 020, while 0xE800 keeps its four digits.
    EXPECT_EQ(read_file(log), "W 378 0B\nR 379 7F\nW 27A 04\nW E800 A0\nW 020 01\n");
}

TEST_F(Port, LogIsCompleteBeyondItsBuffer) {
    rec::install();
    std::string log = temp_path("port.log");
    ASSERT_EQ(port_log_start(log.c_str()), 0);
    constexpr int N = 100000;
    for (int i = 0; i < N; ++i)
        port_write(0x378, static_cast<uint8_t>(i));
    port_log_stop();
    std::string text = read_file(log);
    // A line such as "W 378 9F\n" has 9 characters, so 100000 writes must give 900000 bytes. A
    // part of the buffer lost at the stop would make the file shorter.
    EXPECT_EQ(text.size(), static_cast<size_t>(N) * 9);
    EXPECT_EQ(text.substr(text.size() - 9), "W 378 9F\n"); // 99999 = 0x1869F
}

TEST_F(Port, LogThatCannotBeCreatedLeavesLoggingOff) {
    EXPECT_EQ(port_log_start("/nonexistent-dir/port.log"), -1);
    EXPECT_FALSE(port_log_on);
}

TEST_F(Port, OpenWritesTheLogNamedInTheSetupFile) {
    std::string log = temp_path("port.log");
    // The lines end in CR LF, so the reader has to drop the CR. Left on the path, it would send
    // the log to another file name than the one read below.
    use_setup("port_driver=none\r\nport_log=" + log + "\r\n");
    ASSERT_EQ(port_open(), 0);
    port_write(0x378, 0x0B);
    EXPECT_EQ(port_read(0x379), 0xFF);
    port_close();
    EXPECT_EQ(read_file(log), "W 378 0B\nR 379 FF\n");
}

TEST_F(Port, LogTakesThePlaceOfTheOldOneWhenComplete) {
    std::string log = temp_path("port.log");
    write_file(log, "old log\n");
    use_setup("port_driver=none\nport_log=" + log + "\n");
    ASSERT_EQ(port_open(), 0);
    for (int i = 0; i < 100000; ++i)
        port_write(0x378, 0x0B);
    // Read before port_close() on purpose: even after 900000 bytes of new log the old file is
    // untouched. The new one appears under this name only at the close.
    EXPECT_EQ(read_file(log), "old log\n");
    port_close();
    EXPECT_EQ(read_file(log).size(), 900000u);
}

TEST_F(Port, LogStopsAtItsSizeLimit) {
    std::string log = temp_path("port.log");
    // 1 MB counts as 1048576 bytes. At 9 bytes a line that is 116508 whole lines, or 1048572
    // bytes, so the 200000 writes below run well past it.
    use_setup("port_driver=none\nport_log=" + log + "\nport_log_max_mb=1\n");
    ASSERT_EQ(port_open(), 0);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200000; ++i)
        port_write(0x378, static_cast<uint8_t>(i));
    // The notice comes from the write that meets the limit, and once only, although tens of
    // thousands of writes follow it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The port log has reached port_log_max_mb (1 MB): logging stopped.\n");
    EXPECT_FALSE(port_log_on);
    // Complete up to the limit, in whole lines, without waiting for the end of the run.
    const std::string text = read_file(log);
    constexpr size_t LIMIT = 1 << 20;
    EXPECT_LE(text.size(), LIMIT);
    EXPECT_GT(text.size(), LIMIT - 16);
    ASSERT_EQ(text.size() % 9, 0u);
    char last[16];
    // Line n, counted from 0, holds the low byte of n, so the last line's value follows from the
    // file's size. With 116508 lines, n is 116507 = 0x1C71B and the line ends in 1B.
    std::snprintf(last, sizeof last, "W 378 %02X\n",
                  static_cast<unsigned>(text.size() / 9 - 1) & 0xFF);
    EXPECT_EQ(text.substr(text.size() - 9), last);
    port_close();
    // The log was already finished at the limit, so closing the port must neither add to it nor
    // replace it.
    EXPECT_EQ(read_file(log), text);
}

TEST_F(Port, LogThatCannotBeWrittenStopsWithOneLine) {
    rec::install();
    // On Linux this device opens normally but fails every write with "no space left". The start
    // therefore succeeds, and the error shows only when buffered text is written out.
    ASSERT_EQ(port_log_start("/dev/full"), 0);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100000; ++i)
        port_write(0x378, 0x01);
    port_log_stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Port log stopped: cannot write \"/dev/full\"! No space left on device\n");
    EXPECT_FALSE(port_log_on);
}

TEST_F(Port, OpenChoosesTheSimulatorByDefault) {
    use_setup("sim_access_ns=0\n");
    ASSERT_EQ(port_open(), 0);
    port_write(0x378, 0x5A);
    EXPECT_EQ(port_read(0x378), 0x5A); // the data register reads back
    EXPECT_EQ(port_read(0x3BC), 0xFF); // nothing answers elsewhere
}

TEST_F(Port, UnknownDriverIsRefused) {
    use_setup("port_driver=lpt9\n");
    // A misspelt driver name ends in an error status; it does not fall back to the simulator.
    EXPECT_EQ(port_open(), EXIT_USAGE);
}

// A stand-in for the direct backend's port instructions: records what reaches it, and
// refuses access to the ranges listed in refused. No test touches a real port.
namespace stand_in {

std::vector<PortEvent> touched;
std::vector<int> refused;
std::vector<int> given_back;
// Differs from the 0xFF of an absent port, so a read shows whether it got through to the port
// instructions.
constexpr uint8_t ANSWER = 0x5A;

// With `on` false it only records the base handed back. With `on` true it fails as a system call
// would, with -1 and errno set, if the base is listed in `refused`. The length is ignored, so a
// range is known by its base alone.
int access(int base, int, bool on) {
    if (!on) {
        given_back.push_back(base);
        return 0;
    }
    for (int r : refused) {
        if (r == base) {
            errno = EPERM;
            return -1;
        }
    }
    return 0;
}
uint8_t in(int address) {
    touched.push_back({'R', address, ANSWER});
    return ANSWER;
}
void out(int address, uint8_t value) {
    touched.push_back({'W', address, value});
}
const DirectPortOps OPS = {access, in, out};

} // namespace stand_in

class DirectBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        stand_in::touched.clear();
        stand_in::refused.clear();
        stand_in::given_back.clear();
        port_direct_use_ops(&stand_in::OPS);
    }
    void TearDown() override {
        port_direct_close();
        port_direct_use_ops(nullptr);
        port_set_backend(nullptr);
    }
    // Opens the backend quietly (a refusal prints a console line) and puts it in place.
    int open(int extra_base) {
        ::testing::internal::CaptureStdout();
        // The result is the number of ranges granted: three standard ones, plus one for a card
        // whose base is given.
        const int granted = port_direct_open(extra_base);
        refusal = ::testing::internal::GetCapturedStdout();
        // Put in place even after a refusal, so that tests can show what accesses do then.
        port_set_backend(&port_direct_backend);
        return granted;
    }
    std::string refusal;
};

struct RangeCase {
    const char *name;
    int address;
    // 0 when the setup names no card.
    int extra_base;
    bool allowed;
};

class DirectRange : public DirectBackend, public ::testing::WithParamInterface<RangeCase> {};

// The guard, and the backend's reads and writes through it: only allowed addresses reach the
// port instructions.
TEST_P(DirectRange, OnlyPrinterPortRanges) {
    const RangeCase &c = GetParam();
    // The guard is asked directly first, then the same address goes through the backend, so a
    // backend that bypassed its guard would fail here.
    EXPECT_EQ(port_direct_allowed(c.address, c.extra_base), c.allowed);
    open(c.extra_base);
    port_write(c.address, 0xA5);
    const uint8_t got = port_read(c.address);
    if (c.allowed) {
        EXPECT_EQ(got, stand_in::ANSWER);
        ASSERT_EQ(stand_in::touched.size(), 2u);
        EXPECT_EQ(stand_in::touched[0].kind, 'W');
        EXPECT_EQ(stand_in::touched[0].address, c.address);
        EXPECT_EQ(stand_in::touched[0].value, 0xA5);
        EXPECT_EQ(stand_in::touched[1].kind, 'R');
        EXPECT_EQ(stand_in::touched[1].address, c.address);
    } else {
        EXPECT_EQ(got, PORT_ABSENT_READ);
        EXPECT_TRUE(stand_in::touched.empty());
    }
}

// A range is its base and the two addresses above it: 0xE800 allows up to 0xE802. A card at 0xFFFD
// ends at 0xFFFF and fits; at 0xFFFE it would end at 0x10000, so even its base is refused.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DirectRange,
    ::testing::Values(
        RangeCase{"lpt1_data", 0x378, 0, true}, RangeCase{"lpt1_control", 0x37A, 0, true},
        RangeCase{"above_lpt1", 0x37B, 0, false}, RangeCase{"below_lpt1", 0x377, 0, false},
        RangeCase{"mono_data", 0x3BC, 0, true}, RangeCase{"mono_control", 0x3BE, 0, true},
        RangeCase{"above_mono", 0x3BF, 0, false}, RangeCase{"lpt2_data", 0x278, 0, true},
        RangeCase{"lpt2_control", 0x27A, 0, true}, RangeCase{"above_lpt2", 0x27B, 0, false},
        RangeCase{"keyboard_controller", 0x60, 0, false},
        RangeCase{"disk_controller", 0x1F0, 0, false},
        RangeCase{"card_not_named", 0xE800, 0, false},
        RangeCase{"card_named", 0xE802, 0xE800, true},
        RangeCase{"above_card_named", 0xE803, 0xE800, false},
        RangeCase{"standard_named_too", 0x379, 0x378, true},
        // A range reaching past the 16-bit port addresses would wrap round.
        RangeCase{"card_at_the_top", 0xFFFE, 0xFFFE, false},
        RangeCase{"wrapped_round", 0x10000, 0xFFFE, false},
        RangeCase{"card_just_fits", 0xFFFF, 0xFFFD, true}, RangeCase{"negative", -1, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DirectBackend, ARefusedRangeIsNeverTouched) {
    stand_in::refused = {0xE800};
    // The three standard ranges are granted and the card is not. The guard would allow 0xE800 by
    // its address, so the backend must also remember which ranges it was granted.
    EXPECT_EQ(open(0xE800), 3);
    EXPECT_THAT(refusal, ::testing::HasSubstr("Direct port access refused"));
    EXPECT_EQ(port_read(0xE800), PORT_ABSENT_READ);
    port_write(0xE801, 1);
    EXPECT_TRUE(stand_in::touched.empty());
    EXPECT_EQ(port_read(0x378), stand_in::ANSWER); // the ranges granted before still work
}

TEST_F(DirectBackend, NothingIsTouchedWhenTheFirstRangeIsRefused) {
    stand_in::refused = {0x3BC};
    // Only 0x3BC is set to be refused, yet nothing is granted: a refusal of the first range ends
    // the attempt, and 0x378 and 0x278 stay closed too.
    EXPECT_EQ(open(0), 0);
    EXPECT_THAT(refusal, ::testing::HasSubstr("CAP_SYS_RAWIO"));
    for (int address : {0x3BC, 0x378, 0x278}) {
        EXPECT_EQ(port_read(address), PORT_ABSENT_READ);
        port_write(address, 0);
    }
    EXPECT_TRUE(stand_in::touched.empty());
}

TEST_F(DirectBackend, CloseGivesEveryRangeBackAndEndsAccess) {
    EXPECT_EQ(open(0xE800), 4);
    port_direct_close();
    std::vector<int> back = stand_in::given_back;
    // Sorted because the order in which ranges are given back is not part of the check.
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (std::vector<int>{0x278, 0x378, 0x3BC, 0xE800}));
    // The direct backend is still the chosen one here; after the close it answers as an absent
    // port.
    EXPECT_EQ(port_read(0x378), PORT_ABSENT_READ);
    EXPECT_EQ(port_read(0xE800), PORT_ABSENT_READ);
    EXPECT_TRUE(stand_in::touched.empty());
}

struct ChoiceCase {
    const char *name;
    const char *setup;    // the setup file
    const char *in_use;   // port_driver_in_use
    const char *describe; // the status line's text
};

class DriverChoice : public DirectBackend,
                     protected SetupInFolder,
                     public ::testing::WithParamInterface<ChoiceCase> {
  protected:
    void SetUp() override {
        DirectBackend::SetUp();
        kernel_parport_dir_use("/nonexistent-parport-list"); // ppdev finds no port
    }
    void TearDown() override {
        port_close();
        kernel_parport_dir_use(nullptr);
        DirectBackend::TearDown();
    }
};

// Each backend is chosen by its name in any case, answers the accesses until the port is
// closed, and names itself on the status line.
TEST_P(DriverChoice, ByNameUntilClosed) {
    const ChoiceCase &c = GetParam();
    // Appended after the case's own lines, so a case's text must be empty or end with a newline.
    use_setup(std::string(c.setup) + "sim_access_ns=0\n");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(port_open(), 0);
    ::testing::internal::GetCapturedStdout(); // ppdev's line for the missing kernel list
    EXPECT_STREQ(port_driver_in_use(), c.in_use);
    char text[64];
    port_describe(text, sizeof text);
    EXPECT_STREQ(text, c.describe);

    // The simulator's data register and the stand-in of the direct backend answer 0x5A.
    port_write(0x378, stand_in::ANSWER);
    const bool answers = std::strcmp(c.in_use, "sim") == 0 || std::strcmp(c.in_use, "direct") == 0;
    // ppdev is in use by name but found no port, so it reads like the absent one.
    EXPECT_EQ(port_read(0x378), answers ? stand_in::ANSWER : PORT_ABSENT_READ);

    port_close();
    EXPECT_STREQ(port_driver_in_use(), "none");
    EXPECT_EQ(port_read(0x378), PORT_ABSENT_READ);
    // What the direct backend was granted is given back on close.
    EXPECT_EQ(stand_in::given_back.size(), std::strcmp(c.in_use, "direct") == 0 ? 3u : 0u);
}

// The names vary in case, and one has spaces round the equals sign, to show that both are
// accepted. With no port_driver line the simulator is taken, with the bandpass as its device.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverChoice,
    ::testing::Values(ChoiceCase{"empty", "", "sim", "sim bandpass"},
                      ChoiceCase{"sim", "port_driver=SIM\nsim_dut=notch\n", "sim", "sim notch"},
                      ChoiceCase{"ppdev", "port_driver=PPdev\n", "ppdev", "ppdev"},
                      ChoiceCase{"direct", "port_driver = Direct\n", "direct", "direct"},
                      ChoiceCase{"none", "port_driver=none\n", "none", "none"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
