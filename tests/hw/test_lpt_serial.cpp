// The serial paths into the DDS and the PLLs, checked write by write at the port.
#include <gtest/gtest.h>

#include "hw/lpt_serial.h"
#include "setup/hw_settings.h"
#include "setup/settings_catalogue.h"
#include "tests/hw/port_recorder.h"
#include "tests/settings_for_tests.h"
#include "tests/test_names.h"

namespace {

constexpr int BASE = 0x378;

class LptSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        rec::install(BASE);
        reset_settings();
        hw_settings_for_tests().lpt_base = BASE;
        lpt_image = 0;
    }
};

bool dds_enabled(uint8_t w) {
    return (w & 0x04) != 0;
}

TEST_F(LptSerial, DdsWordFramingAndCounts) {
    load_DDS_N(256); // only bit 8: the 24-bit DDS gets the word 1
    EXPECT_EQ(rec::count('R', BASE), 1);
    std::vector<uint8_t> w = rec::writes_to(BASE);
    ASSERT_EQ(w.size(), 51u); // idle, 2 per bit, two closing writes
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(dds_enabled(w[i]), i != 0 && i != w.size() - 1) << "write " << i;
    EXPECT_EQ(w[1], DDS_D1_P0);
    EXPECT_EQ(w[2], DDS_D1_P1);
    EXPECT_EQ(w[3], DDS_D0_P0);
    EXPECT_EQ(w[49], DDS_D0_P0);
    EXPECT_EQ(w[50], PORT_IDLE);
    std::vector<int> bits = rec::clocked_bits(w, dds_enabled);
    ASSERT_EQ(bits.size(), 24u);
    EXPECT_EQ(bits[0], 1);
    for (size_t i = 1; i < bits.size(); ++i)
        EXPECT_EQ(bits[i], 0);
}

struct DdsCase {
    int load_bits;
    int msb_first;
    unsigned long N;
    std::vector<int> first_bits; // the first bits clocked in
    unsigned long sent;          // the whole word as the DDS receives it
};

class DdsOrder : public LptSerial, public ::testing::WithParamInterface<DdsCase> {};

TEST_P(DdsOrder, SendsTheUpperBitsInTheChosenOrder) {
    const DdsCase &c = GetParam();
    hw_settings_for_tests().DDS_load_bits = c.load_bits;
    hw_settings_for_tests().DDS_MSB_first = c.msb_first;
    load_DDS_N(static_cast<long>(c.N));
    std::vector<uint8_t> w = rec::writes_to(BASE);
    EXPECT_EQ(w.size(), static_cast<size_t>(2 * c.load_bits + 3));
    std::vector<int> bits = rec::clocked_bits(w, dds_enabled);
    ASSERT_EQ(bits.size(), static_cast<size_t>(c.load_bits));
    for (size_t i = 0; i < c.first_bits.size(); ++i)
        EXPECT_EQ(bits[i], c.first_bits[i]) << "bit " << i;
    unsigned long word = 0;
    if (c.msb_first) {
        word = rec::msb_value(bits);
    } else {
        for (size_t i = 0; i < bits.size(); ++i)
            word |= static_cast<unsigned long>(bits[i]) << i;
    }
    EXPECT_EQ(word, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Words, DdsOrder,
    ::testing::Values(DdsCase{24, 0, 255, {0, 0, 0}, 0},                 // below the DDS's bits
                      DdsCase{32, 0, 0x80000001, {1, 0, 0}, 0x80000001}, // all 32, bit 0 first
                      DdsCase{24, 1, 0x80000000, {1, 0, 0}, 0x800000},   // top bit first
                      DdsCase{24, 1, 0x33333333, {0, 0, 1, 1}, 0x333333},
                      DdsCase{32, 1, 0x00000001, {0, 0, 0}, 1}, DdsCase{1, 0, 0x80000000, {1}, 1},
                      DdsCase{1, 1, 0x7FFFFFFF, {0}, 0}),
    [](const auto &info) {
        return case_name(info.index, num(info.param.load_bits) + " bits " +
                                         (info.param.msb_first ? "msb" : "lsb"));
    });

TEST_F(LptSerial, DdsLoadAndTransferKeepTheUpperHalf) {
    rec::data = 0x20; // main PLL enable at rest high (inverted polarity)
    load_DDS_N(0x12345678);
    txfr_DDS();
    std::vector<uint8_t> w = rec::writes_to(BASE);
    ASSERT_EQ(w.size(), 51u + 4u);
    for (uint8_t b : w)
        EXPECT_EQ(b & 0xF0, 0x20);
    EXPECT_EQ(std::vector<uint8_t>(w.end() - 4, w.end()),
              (std::vector<uint8_t>{0x28, 0x28, 0x20, 0x20}));
    EXPECT_EQ(rec::count('R', BASE), 2);
}

TEST_F(LptSerial, PllWordSendsOnlyTheLowBitsMsbFirst) {
    pll_shift_word(0x10001, 16, pll_enb); // bit 16 lies above the word
    std::vector<uint8_t> w = rec::writes_to(BASE);
    ASSERT_EQ(w.size(), 34u);
    std::vector<int> bits = rec::clocked_bits(w, [](uint8_t b) { return (b & 0x20) != 0; });
    ASSERT_EQ(bits.size(), 16u);
    EXPECT_EQ(rec::msb_value(bits), 1u);
    EXPECT_EQ(w.front(), 0x20);              // enable active, serial lines low
    EXPECT_EQ(w.back(), 0x00);               // all of D0-D3 low, enable at rest
    EXPECT_EQ(w[w.size() - 2] & 0x02, 0x02); // the clock stays high between bits
    EXPECT_EQ(lpt_image & 0x0F, 0);
}

struct EnableCase {
    bool aux;
    int invert;
    uint8_t active, rest; // the line's level in the written byte
};

class EnableLines : public LptSerial, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableLines, Polarity) {
    const EnableCase &c = GetParam();
    hw_settings_for_tests().PLL_invert_EN = c.aux ? 0 : c.invert;
    hw_settings_for_tests().aux_PLL_invert_EN = c.aux ? c.invert : 0;
    uint8_t line = c.aux ? 0x40 : 0x20;
    lpt_image = 0x0F; // serial lines are cleared by the enable routine
    (c.aux ? aux_enb : pll_enb)(1);
    (c.aux ? aux_enb : pll_enb)(0);
    std::vector<uint8_t> w = rec::writes_to(BASE);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0] & line, c.active);
    EXPECT_EQ(w[1] & line, c.rest);
    EXPECT_EQ(w[0] & 0x0F, 0);
    EXPECT_EQ(w[1] & 0x0F, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EnableLines,
    ::testing::Values(EnableCase{false, 0, 0x20, 0x00}, EnableCase{false, 1, 0x00, 0x20},
                      EnableCase{true, 0, 0x40, 0x00}, EnableCase{true, 1, 0x00, 0x40}),
    [](const auto &info) {
        return case_name(info.index, std::string(info.param.aux ? "aux" : "main") +
                                         (info.param.invert ? " inverted" : ""));
    });

TEST_F(LptSerial, EnableLevelsSurviveInTheImage) {
    hw_settings_for_tests().PLL_invert_EN = 1;
    hw_settings_for_tests().aux_PLL_invert_EN = 1;
    pll_enb(0);
    aux_enb(0);
    shift_bit(1);
    std::vector<uint8_t> w = rec::writes_to(BASE);
    EXPECT_EQ(w.back(), 0x63); // both enables at rest high, data 1, clock high
    EXPECT_EQ(lpt_image, 0x61);
}

} // namespace
