// Values are limited on entry to what the instrument can use, so that every value written
// to the setup file reads back as written; a setup file larger than any real one is
// refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "setup/exit_status.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "setup/text_pieces.h"
#include "tests/setup/settings_fixture.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

using SettingLimits = SetupFileTest;

// Every value a command writes to the setup file, typed as large and as small as the prompt
// allows, is written on one line the reader takes whole and reads back as it was.
TEST_F(SettingLimits, EveryWrittenValueReadsBackAsWritten) {
    std::string keys = SETUP_BASE;
    for (size_t r = 0; r < settings_catalogue_size; r++) {
        const Setting &row = settings_catalogue[r];
        if (row.key != nullptr && row.t == nullptr && (row.at_exit || row.write_format))
            keys += std::string(row.key) + "=0\n";
    }
    for (const char *typed :
         {"1e100", "-1e100", "99999999999999999999999999999999999999999999999999999999999999",
          "-1e308", "1e308"}) {
        for (size_t r = 0; r < settings_catalogue_size; r++) {
            const Setting &row = settings_catalogue[r];
            if (row.key == nullptr || row.t != nullptr || !(row.at_exit || row.write_format))
                continue;
            SCOPED_TRACE(std::string(row.key) + " typed as " + typed);
            write_file("t.set", keys);
            ASSERT_EQ(read_settings(), 0);
            enter_setting(row, typed);
            if (row.at_exit) write_back_settings();
            const double entered = value_of(row);

            std::istringstream lines(read_file("t.set"));
            for (std::string line; std::getline(lines, line);)
                EXPECT_LT(line.size(), static_cast<size_t>(PIECE_CHARS)) << line;
            ASSERT_EQ(read_settings(), 0);
            EXPECT_EQ(value_of(row), entered);
        }
    }
}

struct ClassicCase {
    const char *key;
    const char *typed;
    double expected;
};

class ClassicValues : public SettingLimits, public ::testing::WithParamInterface<ClassicCase> {};

// The limits lie beyond every value a user really types.
TEST_P(ClassicValues, StayAsTyped) {
    const ClassicCase &c = GetParam();
    write_file("t.set", SETUP_BASE);
    ASSERT_EQ(read_settings(), 0);
    const Setting *row = find_setting(c.key);
    ASSERT_NE(row, nullptr);
    enter_setting(*row, c.typed);
    EXPECT_DOUBLE_EQ(value_of(*row), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ClassicValues,
    ::testing::Values(ClassicCase{"center", "2400M", 2400000.0},
                      ClassicCase{"center", "-455", -455.0}, ClassicCase{"span", "100M", 100000.0},
                      ClassicCase{"fofs", "-10M7", -10700.0}, ClassicCase{"decades", "5", 5.0},
                      ClassicCase{"decades", "7", 7.0}, ClassicCase{"ext_mult", "64", 64.0},
                      ClassicCase{"emphasis_dB", "-6.5", -6.5},
                      ClassicCase{"ext_atten", "40", 40.0}),
    [](const auto &info) {
        std::string name = std::string(info.param.key) + "_" + info.param.typed;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(SettingLimits, ASetupFileLargerThanAnyRealOneIsRefused) {
    // Comment lines that go on for ever before the first key, as from a device.
    std::string huge(static_cast<size_t>(MAX_SETUP_FILE_BYTES) + 100, '*');
    write_file("t.set", huge + "\ncenter=5000\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_settings(), EXIT_FATAL_STARTUP);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("setup file 't.set' is too long"),
              std::string::npos);
}

TEST_F(SettingLimits, ASetupFileJustWithinTheLimitIsRead) {
    std::string comment = "*" + std::string(70, 'c') + "\n";
    std::string text;
    while (SETUP_BASE.size() + text.size() + comment.size() + 20 <
           static_cast<size_t>(MAX_SETUP_FILE_BYTES))
        text += comment;
    write_file("t.set", SETUP_BASE + text + "center=5000\n");
    ASSERT_EQ(read_settings(), 0);
    EXPECT_EQ(settings.center, 5000.0);
}

} // namespace
