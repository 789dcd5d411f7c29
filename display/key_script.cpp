#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/key_provider.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "setup/exit_status.h"
#include "setup/text_pieces.h"

namespace {

constexpr int DEFAULT_PASSES = 1;
constexpr long MAX_PASSES = 1000000000L; // more passes than any run will sweep
constexpr int MAX_CODE = 255;
constexpr int NO_CLICK = -1;
constexpr long MAX_CLICK_COORD = 9999;

// A key of the script: its byte and the complete passes that must have ended since the
// previous key was read before kbhit may see it.
struct ScriptKey {
    uint8_t code;
    long passes;
    int click_x = NO_CLICK, click_y = NO_CLICK; // where a click lands (its scan code's key)
};

std::vector<ScriptKey> script;
size_t next_key = 0;
// The end-of-script Escape is held like any key, by the passes in force at the end.
long end_passes = DEFAULT_PASSES;
long passes_done = 0;

struct NamedKey {
    const char *name;
    int code;
    bool extended; // delivered as 0 and then code as the scan code
};

constexpr NamedKey NAMED_KEYS[] = {
    {"Esc", KEY_ESC, false},
    {"Enter", KEY_ENTER, false},
    {"Bksp", KEY_BACKSPACE, false},
    {"Tab", 9, false},
    {"Space", 32, false},
    {"lt", '<', false},
    {"Up", SCAN_UP, true},
    {"Down", SCAN_DOWN, true},
    {"Left", SCAN_LEFT, true},
    {"Right", SCAN_RIGHT, true},
    {"PgUp", SCAN_PGUP, true},
    {"PgDn", SCAN_PGDN, true},
    {"Home", SCAN_HOME, true},
    {"End", SCAN_END, true},
    {"Ins", SCAN_INS, true},
    {"Del", SCAN_DEL, true},
    {"F11", SCAN_F11, true},
    {"F12", SCAN_F12, true},
    {"C-PgUp", SCAN_CTRL_PGUP, true},
    {"C-PgDn", SCAN_CTRL_PGDN, true},
    {"WheelUp", SCAN_WHEEL_UP, true},
    {"WheelDown", SCAN_WHEEL_DOWN, true},
};

// Scan codes of function keys 1-10: plain, with Shift, Ctrl and Alt.
struct FunctionKeys {
    const char *prefix;
    int first_scan;
};
constexpr FunctionKeys FUNCTION_KEYS[] = {
    {"F", SCAN_F1}, {"S-F", SCAN_SHIFT_F1}, {"C-F", SCAN_CTRL_F1}, {"A-F", SCAN_ALT_F1}};

// A decimal number of digits only, at most max; false for anything else.
bool parse_number(const char *s, size_t len, long max, long *out) {
    if (len == 0) return false;
    long v = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

bool starts_with(const char *s, size_t len, const char *prefix, size_t *rest) {
    const size_t n = std::strlen(prefix);
    if (len < n || std::strncmp(s, prefix, n) != 0) return false;
    *rest = n;
    return true;
}

bool equals(const char *s, size_t len, const char *name) {
    return std::strlen(name) == len && std::strncmp(s, name, len) == 0;
}

void add_key(int code, long passes) {
    script.push_back({static_cast<uint8_t>(code), passes, NO_CLICK, NO_CLICK});
}

void add_extended(int scan, long passes) {
    add_key(0, passes);
    add_key(scan, 0); // the scan code belongs to the same key and follows at once
}

// Adds the key(s) of the token s[0..len) (the text between '<' and '>'), or changes the
// passes in force. False when the token is unknown.
bool add_token(const char *s, size_t len, long *passes) {
    size_t rest = 0;
    long n = 0;
    if (starts_with(s, len, "passes:", &rest))
        return parse_number(s + rest, len - rest, MAX_PASSES, passes);
    if (starts_with(s, len, "click:", &rest)) {
        // <click:X,Y>: a left click at screen pixel (X, Y).
        const char *comma = static_cast<const char *>(std::memchr(s + rest, ',', len - rest));
        if (comma == nullptr) return false;
        const size_t x_len = static_cast<size_t>(comma - (s + rest));
        long x = 0, y = 0;
        if (!parse_number(s + rest, x_len, MAX_CLICK_COORD, &x) ||
            !parse_number(comma + 1, len - rest - x_len - 1, MAX_CLICK_COORD, &y))
            return false;
        add_extended(SCAN_CLICK, *passes);
        script.back().click_x = static_cast<int>(x);
        script.back().click_y = static_cast<int>(y);
        return true;
    }
    if (starts_with(s, len, "code:", &rest)) {
        if (!parse_number(s + rest, len - rest, MAX_CODE, &n)) return false;
        add_key(static_cast<int>(n), *passes);
        return true;
    }
    for (const NamedKey &k : NAMED_KEYS) {
        if (!equals(s, len, k.name)) continue;
        if (k.extended)
            add_extended(k.code, *passes);
        else
            add_key(k.code, *passes);
        return true;
    }
    for (const FunctionKeys &f : FUNCTION_KEYS) {
        if (!starts_with(s, len, f.prefix, &rest)) continue;
        if (rest < len && s[rest] == '0') continue; // "F01" is no key
        if (parse_number(s + rest, len - rest, FUNCTION_KEYS_LOW, &n) && n >= 1) {
            add_extended(f.first_scan + static_cast<int>(n) - 1, *passes);
            return true;
        }
    }
    if (len == 3 && s[0] == 'A' && s[1] == '-' && s[2] >= 'a' && s[2] <= 'z') {
        add_extended(SCAN_ALT_LETTER[s[2] - 'a'], *passes);
        return true;
    }
    if (len == 3 && s[0] == 'A' && s[1] == '-' && s[2] >= '0' && s[2] <= '9') {
        add_extended(scan_alt_digit(s[2] - '0'), *passes);
        return true;
    }
    return false;
}

void report_bad_token(const char *path, int line, const char *s, size_t len, bool closed) {
    std::printf("Key script %s, line %d: unknown token \"<%.*s%s\"\n", path, line,
                static_cast<int>(len), s, closed ? ">" : "");
    std::fflush(stdout);
}

// Reads the whole file into text; false after a console message when it cannot.
bool read_file(const char *path, std::vector<char> &text) {
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::printf("Cannot read key script %s!\n", path);
        std::fflush(stdout);
        return false;
    }
    char buf[4096];
    size_t got;
    bool fits = true;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // A script larger than any real one (a device that never ends) is refused before
        // it fills the memory.
        if (text.size() + got > static_cast<size_t>(MAX_KEY_SCRIPT_BYTES)) {
            fits = false;
            break;
        }
        text.insert(text.end(), buf, buf + got);
    }
    const bool ok = !std::ferror(f);
    if (!fits) {
        std::fclose(f);
        std::printf("Key script %s is too long: a script holds at most %ld bytes.\n", path,
                    MAX_KEY_SCRIPT_BYTES);
        std::fflush(stdout);
        return false;
    }
    if (std::fclose(f) != 0 || !ok) {
        std::printf("Cannot read key script %s!\n", path);
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool parse(const char *path, const std::vector<char> &text) {
    long passes = DEFAULT_PASSES;
    int line = 1;
    bool line_start = true;
    const size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (c == '\n') {
            line++;
            line_start = true;
            continue;
        }
        if (c == '\r' && (i + 1 == n || text[i + 1] == '\n')) continue;
        if (line_start && c == '#') {
            while (i + 1 < n && text[i + 1] != '\n')
                i++;
            continue;
        }
        line_start = false;
        if (c != '<') {
            add_key(static_cast<unsigned char>(c), passes);
            continue;
        }
        // A token ends at the next '>'; one that reaches the line end is not closed.
        size_t end = i + 1;
        while (end < n && text[end] != '>' && text[end] != '\n')
            end++;
        const char *tok = text.data() + i + 1;
        size_t len = end - i - 1;
        if (end == n || text[end] != '>') {
            if (len > 0 && tok[len - 1] == '\r') len--;
            report_bad_token(path, line, tok, len, false);
            return false;
        }
        if (!add_token(tok, len, &passes)) {
            report_bad_token(path, line, tok, len, true);
            return false;
        }
        i = end;
    }
    end_passes = passes;
    return true;
}

bool script_waiting() {
    const long needed = next_key < script.size() ? script[next_key].passes : end_passes;
    return passes_done >= needed;
}

int script_take() {
    if (next_key >= script.size()) return KEY_END;
    passes_done = 0;
    const ScriptKey &k = script[next_key++];
    if (k.click_x != NO_CLICK) kb_set_click_position(k.click_x, k.click_y);
    return k.code;
}

void script_pass_ended(bool complete) {
    if (complete && passes_done < MAX_PASSES) passes_done++;
}

} // namespace

const KeyProvider script_keys = {script_waiting, script_take, script_pass_ended};

int script_load(const char *path) {
    std::vector<char> text;
    script.clear();
    next_key = 0;
    passes_done = 0;
    end_passes = DEFAULT_PASSES;
    if (!read_file(path, text) || !parse(path, text)) {
        script.clear();
        return EXIT_USAGE;
    }
    return 0;
}
