// Readable names for the cases of parameterised tests, for INSTANTIATE_TEST_SUITE_P: the
// case's number and a short text of its values, in the letters, digits and underscores that
// a test name may hold. The number keeps two cases of alike texts apart.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

constexpr size_t CASE_TEXT_MAX = 48;

// text with a sign spelt out as a word of its own, a decimal point between digits as 'p',
// and every other run of characters that a name cannot hold as one underscore.
inline std::string case_text(const std::string &text) {
    std::string out;
    bool apart = false; // the next piece stands apart from what came before
    for (size_t i = 0; i < text.size() && out.size() < CASE_TEXT_MAX; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const auto digit_at = [&](size_t j) {
            return j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]));
        };
        std::string piece;
        bool word = false;
        if (c < 0x80 && std::isalnum(c)) {
            piece = std::string(1, static_cast<char>(c));
        } else if (c == '-' || c == '+') {
            piece = c == '-' ? "minus" : "plus";
            word = true;
        } else if (c == '.' && i > 0 && digit_at(i - 1) && digit_at(i + 1)) {
            piece = "p";
        } else {
            apart = true;
            continue;
        }
        if (!out.empty() && (apart || word)) out += '_';
        out += piece;
        apart = word;
    }
    return out;
}

inline std::string case_name(size_t index, const std::string &text) {
    const std::string t = case_text(text);
    return std::to_string(index) + "_" + (t.empty() ? "empty" : t);
}

// A number as the name text shows it.
inline std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// An address or register word as the name text shows it.
inline std::string hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lX", v);
    return buf;
}
