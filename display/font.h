// The 8 x 8 bitmap font of code page 437 used for all text on the screen.
#pragma once

#include <cstdint>

constexpr int FONT_CODES = 256;
constexpr int FONT_CELL = 8; // pixels across and down

// One byte per glyph row, top row first; the most significant bit is the leftmost pixel.
extern const uint8_t font_8x8[FONT_CODES][FONT_CELL];

// The code-page-437 code of a Unicode character, or -1 when the set has none (the Unicode
// control characters among them: their codes hold glyphs such as the section sign here).
int cp437_from_unicode(uint32_t ch);

// True for the codes that are characters on the screen: those with a glyph, and the blanks.
bool font_draws(int code);
