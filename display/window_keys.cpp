#include "display/window_keys.h"

#include "display/font.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"

namespace {

constexpr int TAB = 9, CTRL_A = 1;

// The cursor block: key, keypad key (without Num Lock), scan code, scan code with Ctrl.
struct CursorKey {
    SDL_Keycode key, keypad;
    int scan, ctrl_scan;
};
constexpr CursorKey CURSOR_KEYS[] = {
    {SDLK_UP, SDLK_KP_8, SCAN_UP, SCAN_CTRL_UP},
    {SDLK_DOWN, SDLK_KP_2, SCAN_DOWN, SCAN_CTRL_DOWN},
    {SDLK_LEFT, SDLK_KP_4, SCAN_LEFT, SCAN_CTRL_LEFT},
    {SDLK_RIGHT, SDLK_KP_6, SCAN_RIGHT, SCAN_CTRL_RIGHT},
    {SDLK_PAGEUP, SDLK_KP_9, SCAN_PGUP, SCAN_CTRL_PGUP},
    {SDLK_PAGEDOWN, SDLK_KP_3, SCAN_PGDN, SCAN_CTRL_PGDN},
    {SDLK_HOME, SDLK_KP_7, SCAN_HOME, SCAN_CTRL_HOME},
    {SDLK_END, SDLK_KP_1, SCAN_END, SCAN_CTRL_END},
    {SDLK_INSERT, SDLK_KP_0, SCAN_INS, SCAN_CTRL_INS},
    {SDLK_DELETE, SDLK_KP_PERIOD, SCAN_DEL, SCAN_CTRL_DEL},
};

KeyBytes none() {
    return {{0, 0}, 0};
}

KeyBytes byte(int b) {
    return {{static_cast<uint8_t>(b), 0}, 1};
}

KeyBytes extended(int scan) {
    return {{KEY_EXTENDED, static_cast<uint8_t>(scan)}, KEY_BYTES_MAX};
}

// Function keys come in four forms; Alt wins over Ctrl, Ctrl over Shift, as on the PC.
int function_scan(bool alt, bool ctrl, bool shift, int plain, int with_shift, int with_ctrl,
                  int with_alt) {
    return alt ? with_alt : ctrl ? with_ctrl : shift ? with_shift : plain;
}

// Decodes one UTF-8 character at *p and moves *p behind it; false (with *p moved on) for a
// malformed or cut-short sequence.
bool next_char(const unsigned char **p, uint32_t *ch) {
    uint32_t c = **p;
    int extra = 0;
    if (c >= 0xF8) {
        ++*p;
        return false;
    }
    if (c >= 0xF0) {
        c &= 0x07;
        extra = 3;
    } else if (c >= 0xE0) {
        c &= 0x0F;
        extra = 2;
    } else if (c >= 0xC0) {
        c &= 0x1F;
        extra = 1;
    } else if (c >= 0x80) {
        ++*p; // a stray continuation byte
        return false;
    }
    ++*p;
    for (; extra > 0 && (**p & 0xC0) == 0x80; extra--, ++*p)
        c = (c << 6) | (**p & 0x3F);
    if (extra > 0) return false;
    *ch = c;
    return true;
}

} // namespace

KeyBytes window_key_bytes(SDL_Keycode sym, uint16_t mod) {
    const bool shift = mod & KMOD_SHIFT;
    const bool ctrl = mod & KMOD_CTRL;
    // Right Alt is AltGr on many layouts and types characters; only left Alt makes Alt keys.
    const bool alt = mod & KMOD_LALT;
    const bool num_lock = mod & KMOD_NUM;

    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return extended(
            function_scan(alt, ctrl, shift, SCAN_F1, SCAN_SHIFT_F1, SCAN_CTRL_F1, SCAN_ALT_F1) +
            static_cast<int>(sym - SDLK_F1));
    if (sym == SDLK_F11 || sym == SDLK_F12)
        return extended(
            function_scan(alt, ctrl, shift, SCAN_F11, SCAN_SHIFT_F11, SCAN_CTRL_F11, SCAN_ALT_F11) +
            (sym == SDLK_F12 ? 1 : 0));
    for (const CursorKey &c : CURSOR_KEYS)
        if (sym == c.key || (sym == c.keypad && !num_lock))
            return extended(ctrl ? c.ctrl_scan : c.scan);
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return byte(KEY_ENTER);
    case SDLK_ESCAPE:
        return byte(KEY_ESC);
    case SDLK_BACKSPACE:
        return byte(KEY_BACKSPACE);
    case SDLK_TAB:
        return shift ? extended(SCAN_SHIFT_TAB) : byte(TAB);
    default:
        break;
    }
    if (sym >= SDLK_a && sym <= SDLK_z) {
        if (alt) return extended(SCAN_ALT_LETTER[sym - SDLK_a]);
        if (ctrl) return byte(CTRL_A + static_cast<int>(sym - SDLK_a));
    }
    if (alt && sym >= SDLK_0 && sym <= SDLK_9)
        return extended(scan_alt_digit(static_cast<int>(sym - SDLK_0)));
    return none();
}

int window_text_codes(const char *utf8, uint8_t *out, int max) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    int n = 0;
    while (*p && n < max) {
        uint32_t ch = 0;
        if (!next_char(&p, &ch)) continue;
        const int code = cp437_from_unicode(ch);
        // A character whose code is that of a key would act as the key: a typed arrow
        // glyph must not end a prompt as Escape does.
        if (code <= 0 || code == KEY_BACKSPACE || code == KEY_ENTER || code == KEY_ESC) continue;
        out[n++] = static_cast<uint8_t>(code);
    }
    return n;
}
