// The text-file piece readers: where a piece ends, what it keeps and which line end it had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "setup/text_pieces.h"

namespace {

// A text with NUL bytes in it.
template <size_t N> std::string bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

struct Piece {
    std::string text;
    LineEnd end;
};

struct PieceCase {
    const char *name;
    std::string file;
    int limit;
    std::vector<Piece> pieces; // then the file has nothing left
};

// A temporary file holding contents, positioned at its start.
FILE *file_with(const std::string &contents) {
    FILE *f = std::tmpfile();
    if (f == nullptr) return nullptr;
    if (std::fwrite(contents.data(), 1, contents.size(), f) != contents.size() ||
        std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

class ReadTextPiece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ReadTextPiece, SplitsTheFile) {
    const PieceCase &c = GetParam();
    FILE *f = file_with(c.file);
    ASSERT_NE(f, nullptr);
    std::vector<char> buf(static_cast<size_t>(c.limit));
    for (const Piece &expected : c.pieces) {
        LineEnd end = LineEnd::none;
        const int n = read_text_piece(f, buf.data(), c.limit, &end);
        ASSERT_GE(n, 0) << "missing piece " << expected.text;
        EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), expected.text);
        EXPECT_EQ(end, expected.end) << expected.text;
    }
    LineEnd end = LineEnd::lf;
    EXPECT_EQ(read_text_piece(f, buf.data(), c.limit, &end), -1);
    EXPECT_EQ(end, LineEnd::none);
    EXPECT_EQ(std::fclose(f), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextPiece,
    ::testing::Values(
        PieceCase{"EmptyFile", "", 5, {}},
        PieceCase{
            "Lf", "ab\n\ncd\n", 5, {{"ab", LineEnd::lf}, {"", LineEnd::lf}, {"cd", LineEnd::lf}}},
        // CR LF is one character: four and CR LF make a piece of five.
        PieceCase{
            "CrLfCountsAsOne", "abcd\r\nx\r\n", 5, {{"abcd", LineEnd::crlf}, {"x", LineEnd::crlf}}},
        PieceCase{"LoneCrAndNulKept",
                  bytes("a\rb\0c\n\r"),
                  5,
                  {{bytes("a\rb\0c"), LineEnd::none}, {"", LineEnd::lf}, {"\r", LineEnd::none}}},
        // A full piece leaves its line end for the next read.
        PieceCase{"FullPiece",
                  "abcdefg\n12345\n",
                  5,
                  {{"abcde", LineEnd::none},
                   {"fg", LineEnd::lf},
                   {"12345", LineEnd::none},
                   {"", LineEnd::lf}}},
        PieceCase{
            "CrLfSplitByTheLimit", "abcd\r\n", 4, {{"abcd", LineEnd::none}, {"", LineEnd::crlf}}},
        PieceCase{"EofWithoutLineEnd", "ab\ncd", 5, {{"ab", LineEnd::lf}, {"cd", LineEnd::none}}}),
    [](const ::testing::TestParamInfo<PieceCase> &info) { return std::string(info.param.name); });

TEST(ReadStringPiece, DropsLoneCrsWithoutCountingThem) {
    FILE *f = file_with("a\rbcdef\r\n\r\rxy\r\r\n\r");
    ASSERT_NE(f, nullptr);
    // Each piece is terminated; a piece of lone CRs alone is read as an empty piece.
    const char *expected[] = {"abcde", "f", "xy", ""};
    char buf[6];
    for (const char *e : expected) {
        ASSERT_EQ(read_string_piece(f, buf, 5), static_cast<int>(std::string(e).size())) << e;
        EXPECT_STREQ(buf, e);
    }
    EXPECT_EQ(read_string_piece(f, buf, 5), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(std::fclose(f), 0);
}

} // namespace

namespace {

struct BudgetCase {
    const char *name;
    std::string file;
    long budget;
    int pieces;    // read before the file reads as ended
    bool exceeded; // the file held more than the budget
};

class ReadBudgetCase : public ::testing::TestWithParam<BudgetCase> {};

// A budget counts every byte taken, line ends and dropped CRs included; a file that ends
// exactly at the budget is not exceeded, one byte more is.
TEST_P(ReadBudgetCase, EndsTheFileWhereItRunsOut) {
    const BudgetCase &c = GetParam();
    FILE *f = file_with(c.file);
    ASSERT_NE(f, nullptr);
    ReadBudget budget = {c.budget};
    char buf[6];
    int pieces = 0;
    while (read_string_piece(f, buf, 5, &budget) >= 0)
        ++pieces;
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(budget.exceeded, c.exceeded);
    EXPECT_EQ(std::fclose(f), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBudgetCase,
    ::testing::Values(BudgetCase{"FitsExactly", "ab\ncd\n", 6, 2, false},
                      BudgetCase{"OneByteMore", "ab\ncd\nx", 6, 2, true},
                      BudgetCase{"CrLfCountsTwoBytes", "ab\r\ncd\r\n", 7, 2, true},
                      // Dropped CRs fill no piece: only the budget ends them.
                      BudgetCase{"CrsThatNeverEnd", std::string(10000, '\r'), 100, 1, true},
                      BudgetCase{"NoBudgetLeft", "a", 0, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
