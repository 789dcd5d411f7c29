// The window's key mapping: SDL keys with their modifiers to the bytes the program reads,
// and UTF-8 text input to code-page codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/window_keys.h"

namespace {

// Runs two tables through the window's input functions and compares each row's whole result. A key
// press goes to window_key_bytes, which answers with bytes or with none; an empty answer leaves
// the character to the other path, where window_text_codes turns the typed UTF-8 into codes. The
// rows share no state, so their order in the tables is free. SHIFT, CTRL and ALT name the
// left-hand keys, and ALTGR is the right Alt, which must stay distinct from ALT.
constexpr uint16_t NONE = KMOD_NONE, SHIFT = KMOD_LSHIFT, CTRL = KMOD_LCTRL, ALT = KMOD_LALT,
                   ALTGR = KMOD_RALT, NUM = KMOD_NUM;

struct KeyCase {
    const char *name;
    SDL_Keycode sym;
    // A row such as ALT | CTRL has type int; it fits these braces without a narrowing error only
    // because the modifiers are constexpr and the value fits 16 bits.
    uint16_t mod;
    // A plain code is one byte; an extended key is 0 followed by a second byte, as in {0, 0x48}
    // for Up.
    std::vector<int> bytes; // empty: the character comes as text input
};

class WindowKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowKey, DeliversTheseBytes) {
    const KeyCase &c = GetParam();
    const KeyBytes got = window_key_bytes(c.sym, c.mod);
    // Both bounds are asserted before the array is read, because a wrong count would make the
    // range below run outside got.bytes.
    ASSERT_GE(got.count, 0);
    ASSERT_LE(got.count, KEY_BYTES_MAX);
    EXPECT_EQ(std::vector<int>(got.bytes, got.bytes + got.count), c.bytes);
}

// Several groups run in sequence, which helps when adding a row. Ctrl with a letter gives its
// place in the alphabet, so z is 26. F1 to F10 start at 0x3B plain, 0x54 with Shift, 0x5E with
// Ctrl and 0x68 with Alt, so Alt+F4 is 0x68 + 3 = 0x6B; F11 and F12 lie outside these runs. Alt+1
// to Alt+9 run from 0x78 to 0x80, and Alt+0 follows at 0x81. The rows with KMOD_RCTRL and
// KMOD_RSHIFT check that the right-hand keys count too.
const KeyCase KEY_CASES[] = {
    // Characters come as text input, also with Shift and with AltGr.
    {"letter", SDLK_a, NONE, {}},
    {"shift_letter", SDLK_a, SHIFT, {}},
    {"digit", SDLK_5, NONE, {}},
    {"altgr_letter", SDLK_q, ALTGR, {}},
    {"altgr_digit", SDLK_7, ALTGR, {}},
    {"space", SDLK_SPACE, NONE, {}},
    {"keypad_digit_num_lock", SDLK_KP_8, NUM, {}},
    {"enter", SDLK_RETURN, NONE, {13}},
    {"keypad_enter", SDLK_KP_ENTER, NONE, {13}},
    {"escape", SDLK_ESCAPE, NONE, {27}},
    {"backspace", SDLK_BACKSPACE, NONE, {8}},
    {"tab", SDLK_TAB, NONE, {9}},
    {"shift_tab", SDLK_TAB, SHIFT, {0, 0x0F}},
    {"ctrl_a", SDLK_a, CTRL, {1}},
    {"ctrl_z", SDLK_z, KMOD_RCTRL, {26}},
    {"alt_a", SDLK_a, ALT, {0, 0x1E}},
    {"alt_z", SDLK_z, ALT, {0, 0x2C}},
    {"alt_ctrl_q", SDLK_q, ALT | CTRL, {0, 0x10}},
    {"alt_1", SDLK_1, ALT, {0, 0x78}},
    {"alt_4", SDLK_4, ALT, {0, 0x7B}},
    {"alt_8", SDLK_8, ALT, {0, 0x7F}},
    {"alt_9", SDLK_9, ALT, {0, 0x80}},
    {"alt_0", SDLK_0, ALT, {0, 0x81}},
    // Function keys in their four forms; Alt over Ctrl over Shift.
    {"f1", SDLK_F1, NONE, {0, 0x3B}},
    {"f10", SDLK_F10, NONE, {0, 0x44}},
    {"f11", SDLK_F11, NONE, {0, 0x85}},
    {"f12", SDLK_F12, NONE, {0, 0x86}},
    {"shift_f1", SDLK_F1, SHIFT, {0, 0x54}},
    {"shift_f10", SDLK_F10, KMOD_RSHIFT, {0, 0x5D}},
    {"shift_f12", SDLK_F12, SHIFT, {0, 0x88}},
    {"ctrl_f1", SDLK_F1, CTRL, {0, 0x5E}},
    {"ctrl_f10", SDLK_F10, CTRL, {0, 0x67}},
    {"ctrl_f11", SDLK_F11, CTRL, {0, 0x89}},
    {"alt_f1", SDLK_F1, ALT, {0, 0x68}},
    {"alt_f4", SDLK_F4, ALT, {0, 0x6B}},
    {"alt_f10", SDLK_F10, ALT, {0, 0x71}},
    {"alt_f12", SDLK_F12, ALT, {0, 0x8C}},
    {"alt_shift_f2", SDLK_F2, ALT | SHIFT, {0, 0x69}},
    {"ctrl_shift_f3", SDLK_F3, CTRL | SHIFT, {0, 0x60}},
    {"altgr_f4", SDLK_F4, ALTGR, {0, 0x3E}}, // AltGr is no Alt
    // The cursor block, plain and with Ctrl; the keypad without Num Lock.
    {"up", SDLK_UP, NONE, {0, 0x48}},
    {"down", SDLK_DOWN, NONE, {0, 0x50}},
    {"left", SDLK_LEFT, NONE, {0, 0x4B}},
    {"right", SDLK_RIGHT, NONE, {0, 0x4D}},
    {"shift_up", SDLK_UP, SHIFT, {0, 0x48}},
    {"ctrl_up", SDLK_UP, CTRL, {0, 0x8D}},
    {"ctrl_down", SDLK_DOWN, CTRL, {0, 0x91}},
    {"ctrl_left", SDLK_LEFT, CTRL, {0, 0x73}},
    {"ctrl_right", SDLK_RIGHT, CTRL, {0, 0x74}},
    {"pgup", SDLK_PAGEUP, NONE, {0, 0x49}},
    {"pgdn", SDLK_PAGEDOWN, NONE, {0, 0x51}},
    {"home", SDLK_HOME, NONE, {0, 0x47}},
    {"end", SDLK_END, NONE, {0, 0x4F}},
    {"ins", SDLK_INSERT, NONE, {0, 0x52}},
    {"del", SDLK_DELETE, NONE, {0, 0x53}},
    {"ctrl_pgup", SDLK_PAGEUP, CTRL, {0, 0x84}},
    {"ctrl_pgdn", SDLK_PAGEDOWN, KMOD_RCTRL, {0, 0x76}},
    {"ctrl_home", SDLK_HOME, CTRL, {0, 0x77}},
    {"ctrl_end", SDLK_END, CTRL, {0, 0x75}},
    {"ctrl_ins", SDLK_INSERT, CTRL, {0, 0x92}},
    {"ctrl_del", SDLK_DELETE, CTRL, {0, 0x93}},
    {"keypad_up", SDLK_KP_8, NONE, {0, 0x48}},
    {"keypad_pgdn", SDLK_KP_3, NONE, {0, 0x51}},
    {"keypad_del", SDLK_KP_PERIOD, NONE, {0, 0x53}},
    {"keypad_ctrl_home", SDLK_KP_7, CTRL, {0, 0x77}},
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, WindowKey, ::testing::ValuesIn(KEY_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

struct TextCase {
    const char *name;
    const char *utf8;
    std::vector<int> codes;
};

class WindowText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WindowText, DeliversTheseCodes) {
    const TextCase &c = GetParam();
    uint8_t out[32];
    // Only the first n bytes of out are read, since the buffer starts uninitialised; 32 bytes
    // leave ample room for the longest row, which gives five codes.
    const int n = window_text_codes(c.utf8, out, static_cast<int>(sizeof out));
    EXPECT_EQ(std::vector<int>(out, out + n), c.codes);
}

// A literal is split where a hex escape meets a following letter: in "\xA9b" the b would be read
// as another hex digit. Characters without a usable code are dropped singly and the rest of the
// text survives, so a lead byte cut short by e still delivers the e.
const TextCase TEXT_CASES[] = {
    {"ascii", "aZ5 ~", {'a', 'Z', '5', ' ', '~'}},
    {"e_acute", "\xC3\xA9", {0x82}},
    {"u_umlaut", "\xC3\xBC", {0x81}},
    {"section_sign", "\xC2\xA7", {0x15}},
    {"pilcrow", "\xC2\xB6", {0x14}},
    {"micro_and_degree", "\xC2\xB5\xC2\xB0", {0xE6, 0xF8}},
    {"no_break_space", "\xC2\xA0", {0xFF}},
    {"three_byte", "\xE2\x96\x88\xE2\x99\xA5\xE2\x8C\x82", {0xDB, 0x03, 0x7F}}, // block heart house
    {"mixed",
     "a\xC3\xA9"
     "b",
     {'a', 0x82, 'b'}},
    {"not_in_the_set",
     "\xE2\x82\xAC"
     "x\xF0\x9F\x98\x80",
     {'x'}}, // euro sign, emoji
    // Glyphs at the codes of Backspace, Enter and Escape would act as those keys.
    {"key_code_glyphs",
     "\xE2\x97\x98\xE2\x99\xAA\xE2\x86\x90"
     "b",
     {'b'}},
    {"control_characters",
     "\x01\x7F"
     "c",
     {'c'}},
    {"stray_continuation",
     "\x80"
     "d",
     {'d'}},
    {"cut_short",
     "\xC3"
     "e",
     {'e'}},
    {"empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Text, WindowText, ::testing::ValuesIn(TEXT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// With room for two codes, the third character must be neither written nor counted; the last byte
// of out keeps its 0 to show that.
TEST(WindowText, StopsAtTheRoomGiven) {
    uint8_t out[3] = {0, 0, 0};
    EXPECT_EQ(window_text_codes("abc", out, 2), 2);
    EXPECT_EQ(out[2], 0);
}

} // namespace
