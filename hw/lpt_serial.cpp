/*
 * Clocks serial words into the PLLs and the DDS through the port's data register, with two writes
 * a bit: data with the clock low, then the same data with it high. The PLL path builds its bytes
 * from lpt_image, while the DDS path reads D4-D7 back from the port and leaves lpt_image alone.
 * Loading a DDS word does not pulse the transfer line; txfr_DDS does that separately.
 */
#include "hw/lpt_serial.h"

#include <cstdint>

#include "hw/port.h"
#include "setup/hw_settings.h"

int lpt_image = 0;

namespace {

constexpr int SERIAL_DATA = 0x01;
constexpr int SERIAL_CLOCK = 0x02;
constexpr int SERIAL_LINES = 0x0F; // D0-D3: data, clock, DDS load enable, DDS transfer
constexpr int PLL_ENABLE = 0x20;
constexpr int AUX_PLL_ENABLE = 0x40;
constexpr int UPPER_HALF = 0xF0; // D4-D7 belong to the ADC and the PLL enables
constexpr int WORD_BITS = 32;
constexpr int DEFAULT_DDS_BITS = 24;

void write_data(int value) {
    port_write(hw_settings.lpt_base, static_cast<uint8_t>(value));
}

// The line goes high when exactly one of active and inverted is nonzero: active 1 with inverted 1
// drives it low. Clearing D0-D3 first also takes the clock low.
void set_enable(int line, int active, int inverted) {
    lpt_image &= ~SERIAL_LINES;
    if ((active != 0) != (inverted != 0))
        lpt_image |= line;
    else
        lpt_image &= ~line;
    write_data(lpt_image);
}

// The loader keeps DDS_load_bits within 1-32; this only keeps a bad value from shifting
// by more than the word holds.
int dds_bits() {
    return hw_settings.DDS_load_bits >= 1 && hw_settings.DDS_load_bits <= WORD_BITS
               ? hw_settings.DDS_load_bits
               : DEFAULT_DDS_BITS;
}

void write_dds_bit(int h, uint32_t b) {
    write_data(h | (b != 0 ? DDS_D1_P0 : DDS_D0_P0));
    write_data(h | (b != 0 ? DDS_D1_P1 : DDS_D0_P1));
}

} // namespace

void shift_bit(int d) {
    lpt_image &= ~SERIAL_CLOCK;
    if (d != 0)
        lpt_image |= SERIAL_DATA;
    else
        lpt_image &= ~SERIAL_DATA;
    write_data(lpt_image);
    // The raised clock is not kept in lpt_image, so the next write from it lowers the clock again.
    write_data(lpt_image | SERIAL_CLOCK);
}

void pll_enb(int d) {
    set_enable(PLL_ENABLE, d, hw_settings.PLL_invert_EN);
}

void aux_enb(int d) {
    set_enable(AUX_PLL_ENABLE, d, hw_settings.aux_PLL_invert_EN);
}

void pll_shift_word(long word, int n, void (*enable)(int)) {
    if (n > WORD_BITS) n = WORD_BITS;
    uint32_t w = static_cast<uint32_t>(word);
    enable(1);
    for (int i = n - 1; i >= 0; --i)
        shift_bit(static_cast<int>((w >> i) & 1u));
    enable(0);
}

void load_DDS_N(long N) {
    int h = port_read(hw_settings.lpt_base) & UPPER_HALF;
    write_data(h | PORT_IDLE);
    int bits = dds_bits();
    uint32_t word = static_cast<uint32_t>(N);
    // A shorter load keeps the top bits of the 32-bit word: with 24 bits, 0x12345678 becomes
    // 0x123456.
    if (bits < WORD_BITS) word >>= WORD_BITS - bits;
    if (hw_settings.DDS_MSB_first != 0) {
        for (int i = bits - 1; i >= 0; --i)
            write_dds_bit(h, (word >> i) & 1u);
    } else {
        for (int i = 0; i < bits; ++i) {
            write_dds_bit(h, word & 1u);
            word >>= 1;
        }
    }
    write_data(h | DDS_D0_P0);
    write_data(h);
}

void txfr_DDS() {
    int h = port_read(hw_settings.lpt_base) & UPPER_HALF;
    // Each level is written twice, so it lasts for two port accesses.
    write_data(h | DDS_TXFR);
    write_data(h | DDS_TXFR);
    write_data(h);
    write_data(h);
}
