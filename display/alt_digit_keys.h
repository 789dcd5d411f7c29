// Alt with a digit. The PC numbers these keys along the keyboard's top row: Alt-1 to Alt-9,
// then Alt-0.
#pragma once

#include "display/scan_codes.h"

constexpr int LAST_ALT_DIGIT = 9; // the place of Alt-0, after Alt-1 .. Alt-9

// The scan code of Alt with the digit 0-9.
constexpr int scan_alt_digit(int digit) {
    return SCAN_ALT_1 + (digit == 0 ? LAST_ALT_DIGIT : digit - 1);
}
