// A setup file of the test's own: each test runs in a fresh folder, on "t.set" there, with
// no instrument and no trace save file unless it asks for them; the defaults come back after.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

const std::string SETUP_BASE = "port_driver=none\ndo_save_traces=0\n";

class SetupFileTest : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_settings_", TempDir::ENTER};
    const std::filesystem::path dir = tmp.path();

    void SetUp() override {
        demo = 0;
        prefix[0] = '\0';
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "t.set");
    }

    void TearDown() override {
        demo = 0;
        SET_FNAME[0] = '\0';
        reset_settings();
    }

    // Reads the settings from SETUP_BASE and the given lines.
    void load(const std::string &setup) {
        write_file("t.set", SETUP_BASE + setup);
        EXPECT_EQ(read_settings(), 0);
    }
};

// The value of a numeric row's variable.
inline double value_of(const Setting &row) {
    if (row.d != nullptr) return *row.d;
    if (row.i != nullptr) return *row.i;
    return static_cast<double>(*row.l);
}
