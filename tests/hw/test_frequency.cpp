// Tuning words, the PLL register loaders and the frequency step, decoded from the port.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "tests/hw/port_recorder.h"
#include "tests/settings_for_tests.h"
#include "tests/test_names.h"

namespace {

// Checks the step from a frequency in kHz to the bits that reach the DDS and the two PLL chips. A
// test sets the hardware settings, calls set_freq() or a register loader, and the helpers rebuild
// the words from the recorded data-register writes by sampling D0 at each rising edge of D1 while
// a chip's enable line is high. The same data and clock lines serve the three chips, so only the
// enable line tells their words apart. The order of the loads and the exact number of accesses are
// checked as well.
constexpr int BASE = 0x378;

class Frequency : public ::testing::Test {
  protected:
    // lpt_base comes after reset_settings(), which would otherwise undo it. oldN remembers the
    // divider last loaded, and a step to the same divider skips the PLL; left over from another
    // test it could suppress a load that this one expects.
    void SetUp() override {
        rec::install(BASE);
        reset_settings();
        hw_settings_for_tests().lpt_base = BASE;
        lpt_image = 0;
        hw_settings_for_tests().PLL_settle = 3;
        oldN = 0;
    }
};

std::vector<int> dds_bits() {
    return rec::clocked_bits(rec::writes_to(BASE), [](uint8_t w) { return (w & 0x04) != 0; });
}

// The DDS takes its word least significant bit first, so bit i of the stream has weight 2^i; the
// PLL words run the other way round and go through msb_value().
unsigned long dds_word_lsb_first() {
    std::vector<int> bits = dds_bits();
    unsigned long word = 0;
    for (size_t i = 0; i < bits.size(); ++i)
        word |= static_cast<unsigned long>(bits[i]) << i;
    return word;
}

// line is the chip's enable: 0x20 for the main PLL, 0x40 for the auxiliary one.
unsigned long pll_word(uint8_t line) {
    return rec::msb_value(
        rec::clocked_bits(rec::writes_to(BASE), [line](uint8_t w) { return (w & line) != 0; }));
}

int pll_bits(uint8_t line) {
    return static_cast<int>(rec::clocked_bits(rec::writes_to(BASE), [line](uint8_t w) {
                                return (w & line) != 0;
                            }).size());
}

// Which routine each data-register write belongs to, in order, repeats merged:
// D = DDS word, P = main PLL, A = auxiliary PLL, T = transfer strobe.
std::string traffic() {
    std::string out;
    for (uint8_t w : rec::writes_to(BASE)) {
        char c = (w & 0x04) ? 'D' : (w & 0x20) ? 'P' : (w & 0x40) ? 'A' : (w & 0x08) ? 'T' : 0;
        if (c != 0 && (out.empty() || out.back() != c)) out += c;
    }
    return out;
}

// The word is f / fref * 2^32 without its fraction: 10000 / 50000 gives 858993459.2, sent as
// 858993459. A negative result is cut toward zero first and then wraps, so -10000 gives 2^32 -
// 858993459 = 3435973837. NaN gives 0.
struct WordCase {
    double fref;
    double f;
    long word;
};

class TuningWord : public Frequency, public ::testing::WithParamInterface<WordCase> {};

TEST_P(TuningWord, TruncatesTowardZeroToThirtyTwoBits) {
    hw_settings_for_tests().fref = GetParam().fref;
    EXPECT_EQ(f_2_N(GetParam().f), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Words, TuningWord,
    ::testing::Values(WordCase{50000, 10000, 858993459}, WordCase{50000, 25000, 0x80000000L},
                      WordCase{50000, 10694.655344655344, 0x36C1B2DA}, WordCase{50000, 0, 0},
                      WordCase{50000, 50000, 0},           // at fref the word wraps to 0
                      WordCase{50000, 75000, 0x80000000L}, // only the low 32 bits count
                      WordCase{50000, -25000, 0x80000000L}, WordCase{50000, 1e300, 0},
                      WordCase{50000, NAN, 0}, WordCase{100000, 1, 42949},
                      WordCase{50000, -10000, 3435973837L}, // the low bits of a negative word
                      // Either side of the 64-bit integer range: the same low bits.
                      WordCase{1, 2147483647.75, 0xC0000000L},
                      WordCase{1, 2147483648.5, 0x80000000L}),
    [](const auto &info) { return case_name(info.index, num(info.param.f)); });

TEST_F(Frequency, DirectStepLoadsTheDdsAndTransfers) {
    // 10000 kHz gives the word 0x33333333, of which the default DDS_load_bits sends 24 bits,
    // 0x333333. Those take 48 of the 51 writes, two per bit.
    set_freq(10000);
    EXPECT_EQ(dds_word_lsb_first(), 0x333333u);
    EXPECT_EQ(traffic(), "DT");
    // DDS word 1 read + 51 writes, transfer 1 read + 4 writes; no settling.
    EXPECT_EQ(rec::events.size(), 52u + 5u);
}

// With the default PLL_R of 107 and PLL_xtal of 10700 the divider step is 100 kHz. 100050 kHz is
// 1000.5 steps and rounds to N = 1001, so the DDS must supply 100050 * 107 / 1001 = 10694.655 kHz.
// At or below MIN_PLL_N the reference is 10700.
struct StepCase {
    double kHz;
    long N;
    double D;
};

class PllStep : public Frequency, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PllStep, DividerAndReference) {
    hw_settings_for_tests().do_PLL = 1;
    // The comparison below needs the whole 32-bit word; the default of 24 bits would send only
    // part of it.
    hw_settings_for_tests().DDS_load_bits = 32;
    set_freq(GetParam().kHz);
    EXPECT_EQ(oldN, GetParam().N);
    // The plain layout sends the low 16 bits of N.
    EXPECT_EQ(pll_word(0x20), static_cast<unsigned long>(GetParam().N) & 0xFFFF);
    // D is compared through its tuning word only, so the 0.0 in the 1e300 case stands for a word
    // of 0, not for a measured reference.
    EXPECT_EQ(static_cast<long>(dds_word_lsb_first()), f_2_N(GetParam().D));
}

INSTANTIATE_TEST_SUITE_P(Steps, PllStep,
                         ::testing::Values(StepCase{100000, 1000, 10700.0},
                                           StepCase{100050, 1001, 10694.655344655344},
                                           StepCase{3000, 40, 10700.0},  // raised to MIN_PLL_N
                                           StepCase{4020, 40, 10700.0},  // equals MIN_PLL_N
                                           StepCase{-5000, 40, 10700.0}, // nonsense stays safe
                                           StepCase{1e300, 4611686018427387904L, 0.0}),
                         [](const auto &info) {
                             return case_name(info.index, num(info.param.kHz));
                         });

// Compares with a fixed number, where PllStep uses f_2_N() on the expected side and would not
// notice an error that both sides share.
TEST_F(Frequency, Word0x36C1B2DAAt100050) {
    hw_settings_for_tests().do_PLL = 1;
    hw_settings_for_tests().DDS_load_bits = 32;
    set_freq(100050);
    EXPECT_EQ(dds_word_lsb_first(), 0x36C1B2DAu);
}

// 100001 kHz is 1000.01 steps and rounds to the divider 1000 already loaded, so only the DDS word
// changes.
TEST_F(Frequency, SameDividerLoadsOnlyTheDdsButStillSettles) {
    hw_settings_for_tests().do_PLL = 1;
    hw_settings_for_tests().PLL_settle = 5;
    set_freq(100000);
    EXPECT_EQ(traffic(), "DPT");
    rec::events.clear();
    set_freq(100001);
    EXPECT_EQ(traffic(), "DT");
    EXPECT_EQ(pll_bits(0x20), 0);
    // DDS 52, transfer 5, settling: a read and a write back per turn.
    EXPECT_EQ(rec::events.size(), 52u + 5u + 10u);
    // The first 57 events are the DDS word and the transfer. Each settling turn writes back the
    // byte it has just read, so waiting leaves the lines as they are.
    for (size_t i = 57; i < rec::events.size(); i += 2) {
        EXPECT_EQ(rec::events[i].kind, 'R');
        EXPECT_EQ(rec::events[i + 1].kind, 'W');
        EXPECT_EQ(rec::events[i + 1].value, rec::events[i].value);
    }
}

TEST_F(Frequency, TrackingAuxPllFollowsAfterTheMainWord) {
    hw_settings_for_tests().do_PLL = 1;
    hw_settings_for_tests().aux_PLL_track = 1;
    hw_settings_for_tests().track_offset_N = -3;
    // The auxiliary divider is the main one plus the offset, 1000 - 3 = 997, and goes out before
    // the transfer strobe.
    set_freq(100000);
    EXPECT_EQ(traffic(), "DPAT");
    EXPECT_EQ(pll_word(0x40), 997u);
}

// Type 1 splits N by 64: 1000 = 15 * 64 + 40 gives the low bytes 0x0F and 0x28, and 7500 = 117 *
// 64 + 12 gives 0x75 and 0x0C. Type 0 sends plain numbers, and values too wide lose their high
// bits, as 0x12345 sent in 16 bits becomes 0x2345.
struct PackCase {
    int u_type;
    void (*load)(long);
    long data;
    int bits;
    unsigned long sent;
    uint8_t line;
};

class Packing : public Frequency, public ::testing::WithParamInterface<PackCase> {};

TEST_P(Packing, WordsAsSent) {
    const PackCase &c = GetParam();
    hw_settings_for_tests().PLL_U_type = c.u_type;
    hw_settings_for_tests().aux_PLL_U_type = c.u_type;
    // The register widths follow from the types just set, so they must be derived again before a
    // loader runs.
    derive_pll_registers();
    c.load(c.data);
    EXPECT_EQ(pll_bits(c.line), c.bits);
    EXPECT_EQ(pll_word(c.line), c.sent);
    EXPECT_EQ(rec::writes_to(BASE).size(), static_cast<size_t>(2 * c.bits + 2));
}

INSTANTIATE_TEST_SUITE_P(Words, Packing,
                         ::testing::Values(PackCase{1, load_N, 1000, 24, 0x300F28, 0x20},
                                           PackCase{1, load_R, 107, 16, 0x206B, 0x20},
                                           PackCase{1, load_C, 64, 8, 64, 0x20},
                                           PackCase{1, aux_load_N, 7500, 24, 0x30750C, 0x40},
                                           PackCase{1, aux_load_R, 0xFFFFF, 16, 0x3FFF, 0x40},
                                           PackCase{0, load_N, 0x12345, 16, 0x2345, 0x20},
                                           PackCase{0, load_R, 0xFFFF, 15, 0x7FFF, 0x20},
                                           PackCase{0, aux_load_C, 0x1FF, 8, 0xFF, 0x40}),
                         [](const auto &info) {
                             return case_name(info.index,
                                              "u " + num(info.param.u_type) + " " +
                                                  num(static_cast<double>(info.param.data)));
                         });

// The DDS runs at (100000 + 10700) / 2 = 55350, and real_freq() undoes it: 55350 * 2 - 10700 =
// 100000. LogDet_freq() hands its argument back.
TEST_F(Frequency, DisplayedAndGeneratorFrequencies) {
    settings_for_tests().ext_mult = 2;
    settings_for_tests().fofs = 10700;
    EXPECT_DOUBLE_EQ(DDS_freq(100000), 55350);
    EXPECT_DOUBLE_EQ(real_freq(55350), 100000);
    EXPECT_DOUBLE_EQ(LogDet_freq(123.5), 123.5);
}

} // namespace
