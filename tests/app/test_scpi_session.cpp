// A remote client's session in the program: lines and their replies, the error queue and
// the status registers, settings changed by their catalogue rows, *OPC? held until a pass
// is kept, and the levels of a pass in ASCII and as a block of floats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/remote_state.h"
#include "app/scpi_commands.h"
#include "app/scpi_session.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/version.h"
#include "sweep/markers.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"

namespace {

// A complete pass has ended, as the sweep's observers are told.
void pass_kept() {
    static SweepPass pass;
    pass.complete = true;
    remote_pass_ended(pass);
}

class ScpiSessionTest : public ::testing::Test {
  protected:
    std::unique_ptr<ScpiSession> s = std::make_unique<ScpiSession>();

    void SetUp() override {
        reset_settings();
        settings_for_tests().center = 10000;
        settings_for_tests().span = 200;
        session_reset(s.get());
        remote_take_restart();
        remote_set_sweeping(false);
        remote_set_prompt(false);
        last_pass_levels.valid = false;
    }

    // What the session queued since the last look.
    std::string taken() {
        std::string out(s->out, s->out_len);
        s->out_len = 0;
        return out;
    }

    // The replies to text, taken off the output queue.
    std::string send(const std::string &text) {
        session_feed(s.get(), text.data(), text.size());
        std::string out(s->out, s->out_len);
        s->out_len = 0;
        return out;
    }
    int next_error() { return std::stoi(send("SYST:ERR?\n")); }
};

TEST_F(ScpiSessionTest, RepliesOfALineAreJoinedAndEndInLf) {
    EXPECT_EQ(send("*IDN?\n"), "ZIRVO,Trolmer,0," TROLMER_VERSION "\n");
    EXPECT_EQ(send("SYST:VERS?;*TST?\r\n"), "1999.0;0\n");
    // Commands never answer, not even a line of them.
    EXPECT_EQ(send("*CLS;*ESE 4;*SRE 16\n"), "");
    EXPECT_EQ(send("*ESE?;*SRE?\n"), "4;16\n");
    // A partial line waits for its end.
    EXPECT_EQ(send("*TST"), "");
    EXPECT_EQ(send("?\n"), "0\n");
}

struct ErrorCase {
    const char *line;
    int code;
};
const ErrorCase ERRORS[] = {
    {"*IDN\n", SCPI_COMMAND_ERROR},  // a query-only header sent as a command
    {"*RST?\n", SCPI_COMMAND_ERROR}, // a command asked as a query
    {"FREQ:CENT 1,,2\n", SCPI_SYNTAX_ERROR},
    {"FREQ:CENT ON\n", SCPI_DATA_TYPE_ERROR},
    {"*CLS 1\n", SCPI_PARAMETER_NOT_ALLOWED},
    {"FREQ:CENT\n", SCPI_MISSING_PARAMETER},
    {"FREQ:CENTRE 1\n", SCPI_UNDEFINED_HEADER},
    {"FREQ:CENT 1 VOLT\n", SCPI_INVALID_SUFFIX},
    {"FREQ:CENT -1HZ\n", SCPI_DATA_OUT_OF_RANGE},
    {"SWE:DEC 6\n", SCPI_DATA_OUT_OF_RANGE},
    {"TRAC? MEM9\n", SCPI_DATA_OUT_OF_RANGE},
    {"CALC:HOLD SIDEWAYS\n", SCPI_DATA_TYPE_ERROR},
    {"AVER:COUN 257\n", SCPI_DATA_OUT_OF_RANGE},
    {"AVER ON\n", SCPI_SETTINGS_CONFLICT}, // no count to take back yet
    {"FORM REAL,64\n", SCPI_DATA_OUT_OF_RANGE},
    {"INIT:CONT 2\n", SCPI_DATA_OUT_OF_RANGE},
    {"CALC:LIM:STAT ON\n", SCPI_SETTINGS_CONFLICT}, // no mask loaded
};

TEST_F(ScpiSessionTest, EachErrorIsQueuedWithItsCode) {
    for (const ErrorCase &c : ERRORS) {
        send(c.line);
        EXPECT_EQ(send("SYST:ERR:COUN?\n"), "1\n") << c.line;
        const std::string e = send("SYST:ERR?\n");
        EXPECT_EQ(e, std::to_string(c.code) + ",\"" + scpi_error_text(c.code) + "\"\n") << c.line;
    }
    EXPECT_EQ(send("SYST:ERR:NEXT?\n"), "0,\"No error\"\n");
}

// A query of a place asks a marker that is on: an off or unknown one, or the figures of an
// analysis that is off, answer without a reading and queue why.
struct NoReadingCase {
    const char *line;
    const char *reply;
    int code;
};
const NoReadingCase NO_READINGS[] = {
    {"CALC:MARK2:X?\n", "9.91E37\n", SCPI_SETTINGS_CONFLICT},
    {"CALC:MARK2:Y?\n", "9.91E37\n", SCPI_SETTINGS_CONFLICT},
    {"CALC:MARK5:X?\n", "9.91E37\n", SCPI_DATA_OUT_OF_RANGE},
    {"CALC:MARK5:Y?\n", "9.91E37\n", SCPI_DATA_OUT_OF_RANGE},
    {"CALC:MARK2?\n", "0\n", SCPI_OK},
    {"CALC:MARK5?\n", "0\n", SCPI_DATA_OUT_OF_RANGE},
    {"CALC:FILT:DATA?\n", "9.91E37\n", SCPI_SETTINGS_CONFLICT},
};

TEST_F(ScpiSessionTest, QueriesWithoutAReadingSayWhy) {
    markers_clear();
    for (const NoReadingCase &c : NO_READINGS) {
        EXPECT_EQ(send(c.line), c.reply) << c.line;
        EXPECT_EQ(next_error(), c.code) << c.line;
    }
}

TEST_F(ScpiSessionTest, AFullQueueEndsInQueueOverflow) {
    for (int i = 0; i < SCPI_ERROR_QUEUE + 5; i++)
        send("FOO\n");
    EXPECT_EQ(send("SYST:ERR:COUN?\n"), std::to_string(SCPI_ERROR_QUEUE) + "\n");
    for (int i = 0; i < SCPI_ERROR_QUEUE - 1; i++)
        EXPECT_EQ(next_error(), SCPI_UNDEFINED_HEADER);
    EXPECT_EQ(next_error(), SCPI_QUEUE_OVERFLOW);
    EXPECT_EQ(next_error(), 0);
}

TEST_F(ScpiSessionTest, StatusRegistersFollowTheErrors) {
    // Power-on is set in a new session and read once.
    EXPECT_EQ(send("*ESR?\n"), std::to_string(ESR_PON) + "\n");
    EXPECT_EQ(send("*ESR?\n"), "0\n");
    send("FOO;FREQ:CENT -1\n");
    EXPECT_EQ(send("*ESE 48;*STB?\n"), std::to_string(STB_EAV | STB_ESB) + "\n");
    EXPECT_EQ(send("*ESR?\n"), std::to_string(ESR_CME | ESR_EXE) + "\n");
    send("*CLS\n");
    EXPECT_EQ(send("*STB?;SYST:ERR:COUN?\n"), "0;0\n");
}

TEST_F(ScpiSessionTest, ATooLongLineIsRefusedAndTheNextRuns) {
    const std::string line = "*IDN?" + std::string(SCPI_LINE_MAX + 10, ' ') + "\n";
    EXPECT_EQ(send(line + "*TST?\n"), "0\n");
    EXPECT_EQ(next_error(), SCPI_TOO_MUCH_DATA);
    // A line of the largest length is run.
    EXPECT_EQ(send("*TST?" + std::string(SCPI_LINE_MAX - 5, ' ') + "\r\n"), "0\n");
    EXPECT_EQ(next_error(), 0);
}

TEST_F(ScpiSessionTest, RepliesBeyondTheOutputLimitMarkTheClientForDropping) {
    std::string lines;
    for (int i = 0; i < 200; i++)
        lines += "TRAC?;TRAC?\n";
    session_feed(s.get(), lines.data(), lines.size());
    EXPECT_TRUE(s->overflowed);
    EXPECT_LE(s->out_len, sizeof s->out);
}

TEST_F(ScpiSessionTest, ChangesGoThroughTheCatalogueAndRestartTheSweep) {
    send("FREQ:CENT 10.7MHZ;SPAN 2MHZ\n");
    EXPECT_DOUBLE_EQ(settings.center, 10700.0);
    EXPECT_DOUBLE_EQ(settings.span, 200.0); // kHz a division: the span is the whole width
    EXPECT_TRUE(remote_take_restart());
    EXPECT_EQ(send("FREQ:STAR?;STOP?\n"), "9700000.000;11700000.000\n");
    send("FREQ:STAR 10MHZ;STOP 12MHZ\n");
    EXPECT_EQ(send("FREQ:CENT?;SPAN?\n"), "11000000.000;2000000.000\n");
    // Refused values change nothing and ask for no restart.
    remote_take_restart();
    send("FREQ:CENT 2000GHZ; FREQ:CENT -3\n");
    EXPECT_DOUBLE_EQ(settings.center, 11000.0);
    EXPECT_FALSE(remote_take_restart());
    send("SWE:SPAC LOG;DEC 2\n");
    EXPECT_EQ(settings.logsweep, 1);
    EXPECT_DOUBLE_EQ(settings.decades, 2.0);
    EXPECT_EQ(send("SWE:SPAC?;DEC?;POIN?\n"), "LOG;2;401\n");
    EXPECT_EQ(send("*CLS;FREQ:SPAN 1MHZ;:SYST:ERR?\n").substr(0, 4), "-221");
    send("SWE:SPAC LIN\n");
    EXPECT_EQ(settings.logsweep, 0);
}

TEST_F(ScpiSessionTest, ResetPutsBackTheLoadedSettings) {
    enter_setting(*find_setting("title"), "loaded", false);
    keep_loaded_settings();
    // The texts too, changed as their keys change them.
    enter_setting(*find_setting("title"), "typed", false);
    enter_setting(*find_setting("hold"), "max", false);
    send("FREQ:CENT 1MHZ;:INIT:CONT OFF;:CALC:HOLD MIN\n");
    send("*RST\n");
    EXPECT_DOUBLE_EQ(settings.center, 10000.0);
    EXPECT_STREQ(settings.title, "loaded");
    EXPECT_STREQ(settings.hold, "off");
    EXPECT_EQ(settings.hold_mode, HOLD_OFF);
    EXPECT_EQ(send("INIT:CONT?;:CALC:HOLD?\n"), "1;OFF\n");
}

TEST_F(ScpiSessionTest, OpcQueryAndWaiHoldTheClientUntilAPassIsKept) {
    // No pass yet: the first waits for one, the second is answered once the first is.
    EXPECT_EQ(send("*OPC?\n"), "");
    pass_kept();
    EXPECT_EQ(send("*OPC?\n"), "1\n1\n");
    EXPECT_EQ(send("INIT;*OPC?;*TST?\n*WAI;*IDN?\n"), "");
    EXPECT_TRUE(session_run(s.get()));
    pass_kept();
    session_run(s.get());
    const std::string out(s->out, s->out_len);
    EXPECT_EQ(out.substr(0, 6), "1;0\nZI");
    // *OPC sets its bit once the operation is complete.
    s->out_len = 0;
    send("*ESR?;INIT;*OPC\n");
    EXPECT_EQ(send("*ESR?\n"), "0\n");
    pass_kept();
    EXPECT_EQ(send("*ESR?\n"), std::to_string(ESR_OPC) + "\n");
}

// A client polling *OPC? is answered once a pass while the sweep runs, and at once when no
// pass is under way.
TEST_F(ScpiSessionTest, OpcQueryAskedAgainWaitsForThePassUnderWay) {
    pass_kept();
    remote_set_sweeping(true);
    EXPECT_EQ(send("*OPC?\n"), "1\n");
    EXPECT_EQ(send("*OPC?\n"), "");
    pass_kept();
    session_run(s.get());
    EXPECT_EQ(taken(), "1\n");
    EXPECT_EQ(send("*OPC?\n"), "");
    remote_set_sweeping(false); // held, paused or at a prompt
    session_run(s.get());
    EXPECT_EQ(taken(), "1\n");
    EXPECT_EQ(send("*OPC?\n"), "1\n");
    // A change since: the next complete pass answers, as for the first.
    remote_set_sweeping(true);
    EXPECT_EQ(send("INIT;*OPC?\n"), "");
    pass_kept();
    session_run(s.get());
    EXPECT_EQ(taken(), "1\n");
}

// The prompt belongs to the local user: a command that acts waits, with what follows it, and
// the replies before it stay in their line.
TEST_F(ScpiSessionTest, AtAPromptCommandsThatActWaitUntilItEnds) {
    remote_set_prompt(true);
    EXPECT_EQ(send("*IDN?;FORM REAL;:FORM?\n").substr(0, 6), "ZIRVO,");
    EXPECT_EQ(send("FORM ASC;:FREQ:CENT?;CENT 10.7MHZ;CENT?\n*ESE?\n"), "10000000.000");
    EXPECT_DOUBLE_EQ(settings.center, 10000.0);
    EXPECT_FALSE(remote_take_restart());
    EXPECT_TRUE(session_run(s.get()));
    EXPECT_EQ(taken(), "");
    remote_set_prompt(false);
    EXPECT_FALSE(session_run(s.get()));
    EXPECT_EQ(taken(), ";10700000.000\n0\n");
    EXPECT_DOUBLE_EQ(settings.center, 10700.0);
    EXPECT_TRUE(remote_take_restart());
}

TEST_F(ScpiSessionTest, LevelsGoOutAsTextOrAsABlockOfFloats) {
    last_pass_levels.valid = true;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        last_pass_levels.f[p] = 1000 + p;
        last_pass_levels.level[p] = -p / 4.0;
    }
    last_pass_levels.level[3] = std::nan("");
    const std::string text = send("TRAC?\n");
    EXPECT_EQ(text.substr(0, 26), "0.00,-0.25,-0.50,9.91E37,-");
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), SWEEP_POINTS - 1);
    EXPECT_EQ(send("FREQ:DATA?\n").substr(0, 22), "1000000.000,1001000.00");

    const std::string block = send("FORM REAL,32;TRAC:DATA? TRACE1\n");
    ASSERT_EQ(block.size(), 6u + SWEEP_POINTS * 4 + 1);
    EXPECT_EQ(block.substr(0, 6), "#41604");
    EXPECT_EQ(block.back(), '\n');
    auto value = [&](const std::string &b, int p, bool swapped) {
        unsigned char bytes[4];
        for (int i = 0; i < 4; i++)
            bytes[i] = static_cast<unsigned char>(b[6 + 4 * p + (swapped ? i : 3 - i)]);
        float f;
        std::memcpy(&f, bytes, 4); // little-endian machine
        return f;
    };
    EXPECT_FLOAT_EQ(value(block, 1, false), -0.25f);
    EXPECT_FLOAT_EQ(value(block, 3, false), 9.91e37f);
    const std::string swapped = send("FORM:BORD SWAP;:FORM?;:FORM:BORD?;:TRAC?\n");
    EXPECT_EQ(swapped.substr(0, 13), "REAL,32;SWAP;");
    EXPECT_FLOAT_EQ(value(swapped.substr(13), 2, true), -0.5f);
    // A memory without levels has no readings.
    EXPECT_EQ(send("FORM ASC;TRAC? MEM2\n").substr(0, 16), "9.91E37,9.91E37,");
}

} // namespace
