// The status line: what it says of the port, the instrument, a pause and the settings in
// force, and its passes per second.
#include <gtest/gtest.h>

#include <string>

#include "display/status_line.h"
#include "hw/adc.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"

namespace {

std::string text() {
    char t[STATUS_BUF];
    status_text(t);
    return t;
}

class StatusLine : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        port_close(); // the absent port: driver "none"
        port_found = true;
        lpt_base = 0x378;
        status_reset_rate();
    }
};

TEST_F(StatusLine, SaysOnlyWhatIsNotNeutral) {
    EXPECT_EQ(text().substr(0, 10), "none  SINX");
    do_gencorr = 1;
    ext_atten = -10;
    fofs = -455;
    ext_mult = 4;
    do_emphasis = 1;
    emphasis_dB = 6;
    const std::string t = text();
    for (const char *part :
         {"GENCORR", "EMPH +6.0dB/oct", "ATT -10.0dB", "OFS -455.000 kHz", "MULT x4", "passes/s"})
        EXPECT_NE(t.find(part), std::string::npos) << part << " in " << t;
    EXPECT_EQ(t.find("SINX"), std::string::npos) << t; // the correction table replaces it
}

TEST_F(StatusLine, NoInstrumentAndPause) {
    port_found = false;
    lpt_base = 0x278; // where the search leaves it
    EXPECT_EQ(text().rfind("NO INSTRUMENT", 0), 0u) << text();
    // A port of the setup file's own is not searched for: nothing can be said of it.
    lpt_base = 0xE800;
    EXPECT_EQ(text().find("NO INSTRUMENT"), std::string::npos);
    status_set_paused(true);
    EXPECT_NE(text().find("PAUSED"), std::string::npos);
    status_set_paused(false);
    EXPECT_EQ(text().find("PAUSED"), std::string::npos);
}

TEST_F(StatusLine, RateCountsTheCompletePassesOfAtLeastASecond) {
    // Passes 47.6 ms apart: after the first, 21 more span 0.9996 s, not yet a second.
    double t = 100.0;
    for (int k = 0; k < 22; k++, t += 0.0476)
        status_pass_ended_at(t);
    EXPECT_EQ(status_pass_rate(), 0);
    status_pass_ended_at(t);
    EXPECT_NEAR(status_pass_rate(), 1 / 0.0476, 1e-9);
    EXPECT_NE(text().find("21.0 passes/s"), std::string::npos) << text();
}

} // namespace
