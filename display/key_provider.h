// The narrow interface between the keyboard calls and where the keys come from (a key
// script or the window). kb_open chooses one provider for the whole run.
#pragma once

constexpr int KEY_NONE = -1; // nothing typed yet
constexpr int KEY_END = -2;  // no key will ever come again

struct KeyProvider {
    bool (*waiting)(); // a key is there for kbhit to see
    int (*take)();     // the next byte at once, or KEY_NONE / KEY_END
    void (*pass_ended)(bool complete);
};

// Keys typed into the window (screen_window.cpp).
extern const KeyProvider window_keys;

// Keys read from a key script (key_script.cpp). script_load reads and checks the whole file;
// it returns 0, or EXIT_USAGE after a console message naming a bad token and its line.
extern const KeyProvider script_keys;
int script_load(const char *path);
