// The SCPI parser: headers in long, short and mixed forms against the patterns, optional
// nodes and numeric suffixes, the path a relative header is taken under, and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/scpi_parser.h"

namespace {

// The capitals of a node are its short form, square brackets mark an optional node and <n> a
// numeric suffix. The tests name a pattern by its index here, so a new one belongs at the end or
// the expected rows must be changed.
const char *const PATTERNS[] = {
    "*IDN",
    "[SENSe:]FREQuency:CENTer",
    "[SENSe:]FREQuency:SPAN",
    "INITiate[:IMMediate]",
    "INITiate:CONTinuous",
    "CALCulate:MARKer<n>[:STATe]",
    "CALCulate:MARKer<n>:X",
};
constexpr int ROWS = sizeof PATTERNS / sizeof PATTERNS[0];
// The parser gets its patterns through this function, called with a row below ROWS, and not as an
// array.
const char *pattern_at(int row) {
    return PATTERNS[row];
}

struct Parsed {
    int status;
    ScpiUnit unit;
};
// The path is both read and updated: passing the same one again makes the next header follow this
// one, as for commands on one line.
Parsed parse(const std::string &text, ScpiPath *path) {
    Parsed p{};
    p.status = scpi_parse_unit(text.data(), text.size(), ROWS, pattern_at, path, &p.unit);
    return p;
}
// Starts from a new path, so the header is taken from the root whatever was parsed before.
Parsed parse(const std::string &text) {
    ScpiPath path;
    return parse(text, &path);
}

struct HeaderCase {
    const char *text;
    int row; // -1: undefined header
    bool query;
    int suffix;
};
// A header without a suffix reports 1, so "CALC:MARK:X?" means marker 1. "CALC:MARK4?" matches row
// 5 because the STATe node may be left out. Each node must be wholly short or wholly long, in any
// case of letters.
const HeaderCase HEADERS[] = {
    {"*IDN?", 0, true, 1},
    {"*idn?", 0, true, 1},
    {"SENSE:FREQUENCY:CENTER 1", 1, false, 1},
    {"sens:freq:cent?", 1, true, 1},
    {"FREQ:CENT?", 1, true, 1},
    {":FrEq:CeNtEr?", 1, true, 1},
    {"FREQU:CENT?", -1, false, 1}, // neither the short nor the long form
    {"FREQ:SPAN?", 2, true, 1},
    {"INIT", 3, false, 1},
    {"INIT:IMM", 3, false, 1},
    {"INITIATE:IMMEDIATE", 3, false, 1},
    {"INIT:CONT?", 4, true, 1},
    {"CALC:MARK:X?", 6, true, 1},
    {"CALC:MARK3:X?", 6, true, 3},
    {"CALC:MARK2:STAT?", 5, true, 2},
    {"CALC:MARK4?", 5, true, 4},
    {"CALC:MARK123:X?", -1, false, 1}, // a suffix beyond two digits
    {"FREQ2:CENT?", -1, false, 1},     // a suffix on a node without one
    {"FREQ:CENT:FOO?", -1, false, 1},
    {"FOO:FREQ:CENT?", -1, false, 1},
};

TEST(ScpiParser, HeadersMatchTheirPatterns) {
    for (const HeaderCase &c : HEADERS) {
        const Parsed p = parse(c.text);
        // For an undefined header only the status counts; the query and suffix of such a row are
        // not compared.
        if (c.row < 0) {
            EXPECT_EQ(p.status, SCPI_UNDEFINED_HEADER) << c.text;
            continue;
        }
        ASSERT_EQ(p.status, SCPI_OK) << c.text;
        EXPECT_EQ(p.unit.row, c.row) << c.text;
        EXPECT_EQ(p.unit.query, c.query) << c.text;
        EXPECT_EQ(p.unit.suffix, c.suffix) << c.text;
    }
}

TEST(ScpiParser, RelativeHeadersFollowThePreviousCommand) {
    ScpiPath path;
    ASSERT_EQ(parse("FREQ:CENT 1", &path).status, SCPI_OK);
    // After FREQ:CENT the path stands at FREQuency, the parent of the last node, so SPAN alone is
    // found as FREQ:SPAN in row 2.
    const Parsed span = parse("SPAN 2", &path);
    ASSERT_EQ(span.status, SCPI_OK);
    EXPECT_EQ(span.unit.row, 2);
    // A common command leaves the path as it was; a header from the root still matches.
    ASSERT_EQ(parse("*IDN?", &path).status, SCPI_OK);
    EXPECT_EQ(parse("CENT?", &path).unit.row, 1);
    EXPECT_EQ(parse(":INIT", &path).unit.row, 3);
    // The leading colon of ":INIT" took the path back to the root, and SPAN is no header there.
    EXPECT_EQ(parse("SPAN?", &path).status, SCPI_UNDEFINED_HEADER);
}

// Describes the first parameter only; count covers the rest. In rows with an error status the
// fields after it are fillers.
struct ParamCase {
    const char *text;
    int status;
    int count;
    ParamKind kind;
    double number;
    const char *word; // a mnemonic, a string's text or a number's suffix
};
// Numbers are not scaled by their unit: "10.7MHZ" gives 10.7 and the text "MHZ", in the case it
// was typed in. A doubled quote within a string stands for one. Four parameters are accepted and a
// fifth is refused, and 1e999 is beyond what a double can hold.
const ParamCase PARAMS[] = {
    {"FREQ:CENT 10.7MHZ", SCPI_OK, 1, ParamKind::number, 10.7, "MHZ"},
    {"FREQ:CENT 10.7 mhz", SCPI_OK, 1, ParamKind::number, 10.7, "mhz"},
    {"FREQ:CENT 1.5E6", SCPI_OK, 1, ParamKind::number, 1.5e6, ""},
    {"FREQ:CENT -2e-3", SCPI_OK, 1, ParamKind::number, -2e-3, ""},
    {"FREQ:CENT .5", SCPI_OK, 1, ParamKind::number, 0.5, ""},
    {"FREQ:CENT 1E", SCPI_OK, 1, ParamKind::number, 1, "E"}, // an E without digits is a unit
    {"INIT:CONT OFF", SCPI_OK, 1, ParamKind::mnemonic, 0, "OFF"},
    {"INIT:CONT 'a''b'", SCPI_OK, 1, ParamKind::string, 0, "a'b"},
    {"INIT:CONT ON,1,2,3", SCPI_OK, 4, ParamKind::mnemonic, 0, "ON"},
    {"INIT:CONT ON,1,2,3,4", SCPI_PARAMETER_NOT_ALLOWED, 0, ParamKind::number, 0, ""},
    {"INIT:CONT ON,", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"INIT:CONT ,ON", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"INIT:CONT #12ab", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"INIT:CONT 'open", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"FREQ:CENT 1e999", SCPI_DATA_OUT_OF_RANGE, 0, ParamKind::number, 0, ""},
    {"FREQ:CENT?x", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"FREQ::CENT?", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
    {"*", SCPI_SYNTAX_ERROR, 0, ParamKind::number, 0, ""},
};

TEST(ScpiParser, ParametersAreReadOrRefused) {
    for (const ParamCase &c : PARAMS) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.status, c.status) << c.text;
        // The unit is looked at only when the parse was both expected to work and did.
        if (c.status != SCPI_OK || p.status != SCPI_OK) continue;
        ASSERT_EQ(p.unit.param_count, c.count) << c.text;
        EXPECT_EQ(p.unit.params[0].kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(p.unit.params[0].number, c.number) << c.text;
        EXPECT_STREQ(p.unit.params[0].text, c.word) << c.text;
    }
}

TEST(ScpiParser, LongNodesAndTokensAreBounded) {
    EXPECT_EQ(parse(std::string(SCPI_MAX_NODE_LEN + 1, 'A') + "?").status, SCPI_UNDEFINED_HEADER);
    std::string deep;
    // The loop runs to SCPI_MAX_NODES inclusive, so the header has one node more than the limit.
    for (int i = 0; i <= SCPI_MAX_NODES; i++)
        deep += ":FREQ";
    EXPECT_EQ(parse(deep).status, SCPI_UNDEFINED_HEADER);
    // A mnemonic or number of exactly SCPI_MAX_TOKEN characters is already too long, and it is
    // refused, not cut short.
    EXPECT_EQ(parse("INIT:CONT " + std::string(SCPI_MAX_TOKEN, 'A')).status, SCPI_DATA_TYPE_ERROR);
    EXPECT_EQ(parse("FREQ:CENT " + std::string(SCPI_MAX_TOKEN, '1')).status, SCPI_DATA_TYPE_ERROR);
}

TEST(ScpiParser, UnitsEndAtSemicolonsOutsideStrings) {
    bool bad = false;
    const std::string line = "A 'x;y';B";
    // The semicolon at index 4 is within the quotes and does not count. The one at index 7 ends
    // the unit, and the length of 7 leaves it out.
    EXPECT_EQ(scpi_unit_length(line.data(), line.size(), &bad), 7u);
    EXPECT_FALSE(bad);
    const std::string open = "A 'x;y";
    // With the quote never closed, the semicolon counts as text, so the unit takes all six
    // characters and bad is set.
    EXPECT_EQ(scpi_unit_length(open.data(), open.size(), &bad), open.size());
    EXPECT_TRUE(bad);
}

} // namespace
