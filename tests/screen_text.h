// Reads text back from a screen image: the characters whose glyphs of the program's font
// stand in the cells at a position, so a test can say what the screen reads there.
#pragma once

#include <string>

#include "display/font.h"

// drawn(x, y): whether pixel (x, y) holds anything but the background.
template <typename Drawn> char glyph_at(const Drawn &drawn, int x, int y) {
    constexpr int FIRST = 32, LAST = 126;
    for (int code = FIRST; code <= LAST; code++) {
        bool same = true;
        for (int r = 0; r < FONT_CELL && same; r++)
            for (int c = 0; c < FONT_CELL && same; c++) {
                const bool set = (font_8x8[code][r] >> (FONT_CELL - 1 - c)) & 1;
                same = set == drawn(x + c, y + r);
            }
        if (same) return static_cast<char>(code);
    }
    return '?';
}

// The chars characters drawn from (x, y) on, cell by cell.
template <typename Drawn> std::string text_at(const Drawn &drawn, int x, int y, int chars) {
    std::string s;
    for (int i = 0; i < chars; i++)
        s += glyph_at(drawn, x + i * FONT_CELL, y);
    return s;
}

// The x at which text is drawn on row y between left and right, or -1.
template <typename Drawn>
int find_text(const Drawn &drawn, const std::string &text, int y, int left, int right) {
    const int chars = static_cast<int>(text.size());
    for (int x = left; x + chars * FONT_CELL - 1 <= right; x++)
        if (text_at(drawn, x, y, chars) == text) return x;
    return -1;
}

// Trailing blanks dropped.
inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
