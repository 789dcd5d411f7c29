// The printer-port data register and the serial paths into the DDS and the PLLs.
#pragma once

constexpr int PORT_IDLE = 0x00;
constexpr int DDS_TXFR = 0x08;
constexpr int DDS_D0_P0 = 0x04;
constexpr int DDS_D0_P1 = 0x06;
constexpr int DDS_D1_P0 = 0x05;
constexpr int DDS_D1_P1 = 0x07;
constexpr int ADC_P0 = 0x10;
constexpr int ADC_P1 = 0x12;

// The program's copy of the data register for the PLL shifter.
extern int lpt_image;

void shift_bit(int d);
void pll_enb(int d);
void aux_enb(int d);
void load_DDS_N(long N);
void txfr_DDS();
// Shifts the low n bits of word, most significant first, framed by enable(1)/enable(0).
void pll_shift_word(long word, int n, void (*enable)(int));
