// The numeric field parsers: what they read, what they skip, and what leaves the target alone.
#include <gtest/gtest.h>

#include <string>

#include "setup/parsers.h"
#include "tests/test_names.h"

namespace {

// Put in the target before each call. No case expects it as a parsed number, so a field that was
// left alone cannot be confused with one that was read as 0.
constexpr int UNCHANGED = -4242;
// The fraction is a half, which a double holds exactly, so an untouched target compares equal
// without rounding.
constexpr double UNCHANGED_F = -4242.5;

// Leading characters for the parsers to skip. The cases put the limit between 30, after which the
// number is still read, and 31, after which the target stays as it was.
std::string letters(int n) {
    return std::string(static_cast<size_t>(n), 'a');
}

// Shared by the decimal and the hexadecimal tests. The text is a std::string because some cases
// are built with letters().
struct IntCase {
    std::string text;
    int expected;
};

class ReadI : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadI, Reads) {
    int v = UNCHANGED;
    read_i(&v, GetParam().text.c_str());
    EXPECT_EQ(v, GetParam().expected) << "text: " << GetParam().text;
}

// Skipping ends at a sign: "=-5" gives -5, but "- 5" gives nothing rather than 5, since no digit
// follows the sign directly. Reading ends at the first character that does not fit, so "3.9" gives
// 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadI,
    ::testing::Values(IntCase{"12", 12}, IntCase{"x=12", 12}, IntCase{"+7", 7}, IntCase{"-5", -5},
                      IntCase{"=-5", -5}, IntCase{"- 5", UNCHANGED}, IntCase{"", UNCHANGED},
                      IntCase{"abc", UNCHANGED}, IntCase{"12abc", 12}, IntCase{"3.9", 3},
                      IntCase{letters(30) + "5", 5}, IntCase{letters(31) + "5", UNCHANGED},
                      // After 30 skipped characters the number is read as "%d" would.
                      IntCase{letters(30) + " +5", 5}, IntCase{"2147483647", 2147483647},
                      IntCase{"-2147483648", -2147483647 - 1},
                      // Too big for an int: not a number for this target.
                      IntCase{"2147483648", UNCHANGED},
                      IntCase{"99999999999999999999999", UNCHANGED}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

class ReadHex : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadHex, Reads) {
    int v = UNCHANGED;
    read_hex(&v, GetParam().text.c_str());
    EXPECT_EQ(v, GetParam().expected) << "text: " << GetParam().text;
}

// Only a lower-case 0x selects base 16: "378" is decimal, and "0X378" gives 0 because reading ends
// at the X. A minus sign is skipped like any other character, so "-5" gives 5. 65536 is 0x10000,
// whose low 16 bits are 0, while 0x100000000 needs 33 bits and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ReadHex,
                         ::testing::Values(IntCase{"0x378", 0x378}, IntCase{"378", 378},
                                           IntCase{"0X378", 0}, IntCase{"-5", 5},
                                           IntCase{"=0x0f", 0x0F}, IntCase{"0x", 0},
                                           IntCase{"", UNCHANGED}, IntCase{"zz", UNCHANGED},
                                           // The low 16 bits of a 32-bit value, as 0 to 65535.
                                           IntCase{"0x12345", 0x2345},
                                           IntCase{"0xFFFFFFFF", 0xFFFF}, IntCase{"65536", 0},
                                           IntCase{"0x100000000", UNCHANGED},
                                           IntCase{letters(30) + "0x10", 0x10},
                                           IntCase{letters(31) + "0x10", UNCHANGED}),
                         [](const auto &info) { return case_name(info.index, info.param.text); });

// Expected values go up to 0xFFFFFFFF as positive numbers, which takes a long of more than 32
// bits.
struct LongCase {
    std::string text;
    long expected;
};

class ReadHexl : public ::testing::TestWithParam<LongCase> {};

TEST_P(ReadHexl, Reads) {
    long v = UNCHANGED;
    read_hexl(&v, GetParam().text.c_str());
    EXPECT_EQ(v, GetParam().expected) << "text: " << GetParam().text;
}

// A minus sign is normally skipped, so "-128" gives 128. After 30 skipped characters the sign is
// read with the number, and -1 becomes 0xFFFFFFFF in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadHexl,
    ::testing::Values(LongCase{"0x12345", 0x12345L}, LongCase{"7500", 7500L},
                      LongCase{"-128", 128L}, LongCase{"2147483647", 2147483647L},
                      LongCase{"0x7FFFFFFF", 0x7FFFFFFFL},
                      // All 32 bits, as an unsigned value.
                      LongCase{"0x80000000", 0x80000000L}, LongCase{"0x8000012C", 0x8000012CL},
                      LongCase{"0xFFFFFFFF", 0xFFFFFFFFL}, LongCase{"4294967295", 0xFFFFFFFFL},
                      LongCase{letters(30) + "-1", 0xFFFFFFFFL},
                      // Beyond 32 bits: refused.
                      LongCase{"0x100000000", UNCHANGED}, LongCase{"4294967296", UNCHANGED},
                      LongCase{"nothing", UNCHANGED}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

// The result is 1 when a number was taken and 0 when not. With 0 the expected value is the
// untouched sentinel.
struct FloatCase {
    std::string text;
    int result;
    double expected;
};

class ReadF : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ReadF, Reads) {
    double v = UNCHANGED_F;
    // read_f writes into its text, so it gets a copy. The case itself is const and is still needed
    // for the failure message.
    std::string text = GetParam().text;
    EXPECT_EQ(read_f(&v, text.data()), GetParam().result) << "text: " << GetParam().text;
    EXPECT_DOUBLE_EQ(v, GetParam().expected) << "text: " << GetParam().text;
}

// The unit letter serves as decimal point and scale: "1M5" is 1.5 times 1000, k scales by 1 and h
// by 0.001. In "1m2M3" the M is replaced, so reading ends at the m with 1, and the scale of M
// makes it 1000. An upper or lower case m counts alike, hence -3000 for "-3dBm". "1e306M" is
// refused because scaling takes it beyond a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadF,
    ::testing::Values(
        FloatCase{"10.7M", 1, 10700.0}, FloatCase{"1M5", 1, 1500.0}, FloatCase{"455h", 1, 0.455},
        FloatCase{"10k", 1, 10.0}, FloatCase{"10", 1, 10.0}, FloatCase{"2.5M", 1, 2500.0},
        FloatCase{"=5000", 1, 5000.0}, FloatCase{"M10", 1, 10.0}, FloatCase{"-3dBm", 1, -3000.0},
        FloatCase{"-.5", 1, -0.5}, FloatCase{".5k", 1, 0.5}, FloatCase{"1e3", 1, 1000.0},
        FloatCase{"2.5E-1", 1, 0.25}, FloatCase{"7e", 1, 7.0},
        // Only the letter of highest priority is replaced: M before an earlier m, K before H.
        FloatCase{"1m2M3", 1, 1000.0}, FloatCase{"5K3h", 1, 5.3}, FloatCase{"", 0, UNCHANGED_F},
        FloatCase{"abc", 0, UNCHANGED_F}, FloatCase{"-", 0, UNCHANGED_F},
        FloatCase{".", 0, UNCHANGED_F},
        // Only plain decimal numbers: no hexadecimal, infinity or overflow.
        FloatCase{"0x10", 1, 0.0}, FloatCase{"-inf", 0, UNCHANGED_F},
        FloatCase{"1e999", 0, UNCHANGED_F}, FloatCase{"1e306M", 0, UNCHANGED_F},
        FloatCase{letters(30) + "5", 1, 5.0}, FloatCase{letters(31) + "5", 0, UNCHANGED_F}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

// The side effect is part of the contract: after the call the M is a point, so a caller cannot
// parse or show the same text again and expect the unit. The text must be a writable array, not a
// literal.
TEST(ReadF, ReplacesTheUnitLetterInTheText) {
    char text[] = "10.7M";
    double v = 0;
    read_f(&v, text);
    EXPECT_STREQ(text, "10.7.");
}

} // namespace
