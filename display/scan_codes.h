// PC scan codes of the extended keys, which arrive as KEY_EXTENDED followed by the code.
#pragma once

#include <cstdint>

constexpr int KEY_EXTENDED = 0; // the prefix of an extended key; its scan code follows

// The cursor block, plain and with Ctrl.
constexpr int SCAN_UP = 0x48, SCAN_DOWN = 0x50, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;
constexpr int SCAN_PGUP = 0x49, SCAN_PGDN = 0x51, SCAN_HOME = 0x47, SCAN_END = 0x4F;
constexpr int SCAN_INS = 0x52, SCAN_DEL = 0x53;
constexpr int SCAN_CTRL_UP = 0x8D, SCAN_CTRL_DOWN = 0x91, SCAN_CTRL_LEFT = 0x73,
              SCAN_CTRL_RIGHT = 0x74;
constexpr int SCAN_CTRL_PGUP = 0x84, SCAN_CTRL_PGDN = 0x76, SCAN_CTRL_HOME = 0x77,
              SCAN_CTRL_END = 0x75;
constexpr int SCAN_CTRL_INS = 0x92, SCAN_CTRL_DEL = 0x93;
constexpr int SCAN_SHIFT_TAB = 0x0F;

// Function keys 1-10: plain, with Shift, with Ctrl, with Alt; then F11 and F12 likewise.
constexpr int FUNCTION_KEYS_LOW = 10;
constexpr int SCAN_F1 = 0x3B, SCAN_SHIFT_F1 = 0x54, SCAN_CTRL_F1 = 0x5E, SCAN_ALT_F1 = 0x68;
constexpr int SCAN_F11 = 0x85, SCAN_SHIFT_F11 = 0x87, SCAN_CTRL_F11 = 0x89, SCAN_ALT_F11 = 0x8B;
constexpr int SCAN_F9 = SCAN_F1 + 8, SCAN_F10 = SCAN_F1 + 9, SCAN_F12 = SCAN_F11 + 1;

// Alt with a digit. The PC numbers these keys along the keyboard's top row: Alt-1 to Alt-9,
// then Alt-0.
constexpr int SCAN_ALT_1 = 0x78;
constexpr int LAST_ALT_DIGIT = 9; // the place of Alt-0, after Alt-1 .. Alt-9

// The scan code of Alt with the digit 0-9.
constexpr int scan_alt_digit(int digit) {
    return SCAN_ALT_1 + (digit == 0 ? LAST_ALT_DIGIT : digit - 1);
}

// Alt with the letters a-z.
constexpr int LETTERS = 26;
constexpr uint8_t SCAN_ALT_LETTER[LETTERS] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The mouse, which the PC keyboard has no code for: codes of our own after the 0 prefix.
// A click's position is kept by the keyboard layer (kb_click_position).
constexpr int SCAN_CLICK = 0xF0, SCAN_WHEEL_UP = 0xF1, SCAN_WHEEL_DOWN = 0xF2;
