// Register words from the setup file with the top bit of 32 set: stored whole, and the PLL
// loaders send the low bits that fit each register.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "hw/frequency.h"
#include "hw/port.h"
#include "hw/port_setup.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/setup_file.h"
#include "tests/hw/port_recorder.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

constexpr int BASE = 0x378;
constexpr uint8_t MAIN_ENABLE = 0x20, AUX_ENABLE = 0x40;

// The last `width` bits a chip shifted in, first bit most significant.
unsigned long last_word(const std::vector<int> &bits, int width) {
    const std::vector<int> tail(bits.end() - width, bits.end());
    return rec::msb_value(tail);
}

TEST(PllWords, HighBitValuesAreStoredWholeAndTheLoadersSendTheLowBits) {
    const TempDir tmp("trolmer_pll_words_");
    const std::string setup = (tmp / "t.set").string();
    std::ofstream(setup, std::ios::binary)
        << "sim_access_ns=0\ndo_PLL=1\ndo_aux_PLL=1\nPLL_R=0xFFFFFFFF\n"
           "aux_PLL_R=0x8000012C\naux_PLL_N=0x80001D4C\n";
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", setup.c_str());
    ASSERT_EQ(read_settings(), 0);
    EXPECT_EQ(hw_settings.PLL_R, 0xFFFFFFFFL);
    EXPECT_EQ(hw_settings.aux_PLL_R, 0x8000012CL);
    EXPECT_EQ(hw_settings.aux_PLL_N, 0x80001D4CL);

    rec::install(BASE);
    hw_settings_for_tests().lpt_base = BASE;
    load_fixed_pll_words();
    const std::vector<uint8_t> w = rec::writes_to(BASE);
    const std::vector<int> main_bits =
        rec::clocked_bits(w, [](uint8_t b) { return (b & MAIN_ENABLE) != 0; });
    const std::vector<int> aux_bits =
        rec::clocked_bits(w, [](uint8_t b) { return (b & AUX_ENABLE) != 0; });
    // Main PLL: C, then R. Auxiliary PLL: C, R, then N.
    ASSERT_EQ(main_bits.size(),
              static_cast<size_t>(hw_settings.PLL_C_BITS + hw_settings.PLL_R_BITS));
    ASSERT_EQ(aux_bits.size(),
              static_cast<size_t>(hw_settings.AUX_PLL_C_BITS + hw_settings.AUX_PLL_R_BITS +
                                  hw_settings.AUX_PLL_N_BITS));
    EXPECT_EQ(last_word(main_bits, hw_settings.PLL_R_BITS), (1ul << hw_settings.PLL_R_BITS) - 1);
    const std::vector<int> aux_r(aux_bits.begin(), aux_bits.end() - hw_settings.AUX_PLL_N_BITS);
    EXPECT_EQ(last_word(aux_r, hw_settings.AUX_PLL_R_BITS), 300ul);
    EXPECT_EQ(last_word(aux_bits, hw_settings.AUX_PLL_N_BITS), 7500ul);
    port_close();
}

} // namespace
