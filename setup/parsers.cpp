#include "setup/parsers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double MEGA = 1000.0;
constexpr double KILO = 1.0;
constexpr double UNIT = 0.001;
constexpr long long LOW16_MASK = 0xFFFF;
constexpr long long MAX_U32 = 0xFFFFFFFFLL;
constexpr long long MIN_S32 = INT32_MIN;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The lead-in: at most MAX_LEAD_IN characters that are not digits and not one of stops.
const char *skip_lead_in(const char *text, const char *stops) {
    int skipped = 0;
    while (*text != '\0' && skipped < MAX_LEAD_IN && !is_digit(*text) &&
           std::strchr(stops, *text) == nullptr) {
        ++text;
        ++skipped;
    }
    return text;
}

// A decimal integer as "%ld" reads it (white space, optional sign, digits). False when
// there are no digits or the value does not fit a long long.
bool scan_decimal(const char *p, long long *value) {
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    *value = v;
    return true;
}

// "0x" and hexadecimal digits, as "%lx" reads them; "0x" alone reads the zero.
bool scan_hex(const char *p, long long *value) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 16);
    if (end == p || errno == ERANGE || v > static_cast<unsigned long long>(MAX_U32)) return false;
    *value = static_cast<long long>(v);
    return true;
}

// The number of read_hex and read_hexl: hexadecimal after "0x", else decimal.
bool scan_hex_or_decimal(const char *text, long long *value) {
    const char *p = skip_lead_in(text, "");
    if (*p == '\0') return false;
    if (p[0] == '0' && p[1] == 'x') return scan_hex(p, value);
    return scan_decimal(p, value);
}

// Length of the decimal floating-point number at p as "%lf" would take it, restricted to
// plain decimal notation (no hexadecimal, infinity or NaN forms): white space, optional
// sign, digits with an optional point, an optional exponent. 0 when there is no number.
int float_length(const char *p) {
    int i = 0;
    while (std::isspace(static_cast<unsigned char>(p[i])))
        ++i;
    if (p[i] == '+' || p[i] == '-') ++i;
    int digits = 0;
    while (is_digit(p[i]))
        ++i, ++digits;
    if (p[i] == '.') {
        ++i;
        while (is_digit(p[i]))
            ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (p[i] == 'e' || p[i] == 'E') {
        int j = i + 1;
        if (p[j] == '+' || p[j] == '-') ++j;
        if (is_digit(p[j])) {
            while (is_digit(p[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// Replaces the unit letter of highest priority by '.' and returns its multiplier.
double take_unit_letter(char *p) {
    struct Unit {
        char letter;
        double multiplier;
    };
    static const Unit units[] = {{'M', MEGA}, {'m', MEGA}, {'K', KILO},
                                 {'k', KILO}, {'H', UNIT}, {'h', UNIT}};
    for (const Unit &u : units) {
        char *found = std::strchr(p, u.letter);
        if (found != nullptr) {
            *found = '.';
            return u.multiplier;
        }
    }
    return 1.0;
}

} // namespace

void read_i(int *target, const char *text) {
    const char *p = skip_lead_in(text, "-");
    long long v = 0;
    if (*p == '\0' || !scan_decimal(p, &v)) return;
    if (v < INT_MIN || v > INT_MAX) return;
    *target = static_cast<int>(v);
}

void read_hex(int *target, const char *text) {
    long long v = 0;
    if (!scan_hex_or_decimal(text, &v) || v < MIN_S32 || v > MAX_U32) return;
    *target = static_cast<int>(v & LOW16_MASK);
}

void read_hexl(long *target, const char *text) {
    long long v = 0;
    if (!scan_hex_or_decimal(text, &v) || v < MIN_S32 || v > MAX_U32) return;
    *target = static_cast<long>(v & MAX_U32);
}

int read_f(double *target, char *text) {
    char *p = const_cast<char *>(skip_lead_in(text, "-."));
    double multiplier = take_unit_letter(p);
    int length = float_length(p);
    if (length == 0) return 0;
    // strtod alone would also take hexadecimal and "inf" forms: end the text after the
    // decimal number for the conversion.
    char after = p[length];
    p[length] = '\0';
    double v = std::strtod(p, nullptr) * multiplier;
    p[length] = after;
    if (!std::isfinite(v)) return 0;
    *target = v;
    return 1;
}
