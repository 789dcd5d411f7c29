// The keys typed into the window, as the bytes the program reads: printable characters as
// their code-page codes, Enter 13, Escape 27, Backspace 8, Tab 9, Ctrl with a letter as its
// control code, and the cursor, function and Alt keys as 0 followed by the PC scan code.
#pragma once

#include <SDL_keycode.h>
#include <cstdint>

constexpr int KEY_BYTES_MAX = 2; // an extended key: the 0 prefix and its scan code

struct KeyBytes {
    uint8_t bytes[KEY_BYTES_MAX];
    int count; // 0 when the key's character arrives as text input instead
};

// The bytes of a key-down event with the modifiers in force (SDL_Keymod bits).
KeyBytes window_key_bytes(SDL_Keycode sym, uint16_t mod);

// The codes of the characters in UTF-8 text input that the code page has, in order, at most
// max of them. Codes the program reads as keys of their own (Backspace, Enter, Escape) and
// malformed sequences are left out. Returns the number of codes written to out.
int window_text_codes(const char *utf8, uint8_t *out, int max);
