/*
 * Checks the two-colour and sixteen-colour screen dumps to BMP by painting screen_pixels, dumping,
 * and comparing the bytes read back with expected ones. The fixture points the global bmp_fname
 * into a temporary directory and sets the dump to the full screen; many tests then shrink that
 * size so the expected rows can be worked out by hand. Screen, settings and file name are globals
 * shared by the tests, so the fixture sets them afresh before each one. The last tests check what
 * is left in the directory after a dump succeeds or fails.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display/bmp_dump.h"
#include "display/graphics.h"
#include "setup/settings.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty result, the same as an empty file, so callers
// compare the size or the contents.
Bytes read_file(const std::string &path) {
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    // An int, because EOF must stay distinct from the data byte 0xFF.
    int c;
    while ((c = getc(f)) != EOF)
        b.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return b;
}

// The helper returns void because the ASSERT macros need that; a failed one leaves only this
// helper, and the calling test runs on.
void write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
    ASSERT_EQ(fclose(f), 0);
}

// Names come in readdir's order, which is unspecified: sort them before comparing more than one. A
// missing directory gives an empty list.
std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Paints from x = 0 and leaves the rest of the row as it was. Nothing checks the bounds, so y and
// the number of colours must fit the screen.
void set_row(int y, std::initializer_list<int> colours) {
    int x = 0;
    for (int c : colours)
        screen_pixels[y][x++] = static_cast<uint8_t>(c);
}

class BmpDump : public ::testing::Test {
  protected:
    // Tests change these globals freely and do not restore them; a setting that a new test changes
    // and that matters to the others has to be reset here too.
    void SetUp() override {
        file = dir + "/x.bmp";
        snprintf(bmp_fname, sizeof bmp_fname, "%s", file.c_str());
        setviewport(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 1);
        memset(screen_pixels, 0, sizeof screen_pixels);
        settings_for_tests().logsweep = 0;
        settings_for_tests().bmp_xsize = SCREEN_WIDTH;
        settings_for_tests().bmp_ysize = SCREEN_HEIGHT;
    }
    // The first byte of screen row y in a file of rows of `scanlen` bytes.
    uint8_t row_byte(const Bytes &b, long offbits, long scanlen, int y, int i = 0) {
        // BMP rows are stored bottom up. With a height of 3, offbits 62 and scanlen 4, screen row
        // 0 is at 62 + 2 * 4 = 70. A file that is too short makes at() throw rather than read past
        // the end.
        return b.at(offbits + (settings.bmp_ysize - 1 - y) * scanlen + i);
    }
    // Must be declared before dir, whose initializer calls tmp.path(): members are initialized in
    // order of declaration.
    TempDir tmp{"bmpdump"};
    const std::string dir = tmp.path();
    std::string file;
};

// Ten pixels need two bytes, padded to four, so the file is 62 + 2 * 4 = 70 bytes. In row 0, black
// and the green pixels at odd x + y become 1 bits: pixels 0, 1, 3, 6 and 7 give 0xD3, and pixel 9
// gives 0x40.
TEST_F(BmpDump, MonoFileByteForByte) {
    settings_for_tests().bmp_xsize = 10;
    settings_for_tests().bmp_ysize = 2;
    set_row(0, {0, 2, 2, 2, 3, 7, 0, 2, 14, 0});
    set_row(1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    screendump_bmp();
    Bytes want = {
        'B',  'M',  70, 0, 0,    0,    0,    0, 0, 0, 62, 0, 0, 0, // file header
        40,   0,    0,  0, 10,   0,    0,    0, 2, 0, 0,  0, 1, 0, 1, 0, 0, 0, 0, 0,
        0,    0,    0,  0, 0,    0,    0,    0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, // info header
        0,    0,    0,  0, 0xFF, 0xFF, 0xFF, 0,                                      // palette
        0xAA, 0x80, 0,  0, // row 1: green checkerboard
        0xD3, 0x40, 0,  0, // row 0: black -> white, others black
    };
    EXPECT_EQ(read_file(file), want);
}

// Two pixels share a byte, the left one in the high half. Five pixels fill two and a half bytes,
// so the low half of the third is 0 and a fourth byte pads the row: 15, 14, 13, 12, 11 becomes FE
// DC B0 00.
TEST_F(BmpDump, ColorFileByteForByteWithOddWidth) {
    settings_for_tests().bmp_xsize = 5;
    settings_for_tests().bmp_ysize = 2;
    set_row(0, {1, 2, 3, 4, 15});
    set_row(1, {15, 14, 13, 12, 11});
    screendump_bmp_color();
    Bytes want = {
        'B', 'M', 126, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0,  0, // file header
        40,  0,   0,   0, 5, 0, 0, 0, 2, 0, 0,   0, 1,  0, 4, 0, 0,  0, 0, 0,
        0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,   0, 16, 0, 0, 0, 16, 0, 0, 0, // info header
    };
    // Palette, red green blue per colour number; stored blue green red 0.
    const uint8_t rgb[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
                                {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    for (const auto &c : rgb)
        want.insert(want.end(), {c[2], c[1], c[0], 0});
    // Row 1 comes first, as the file runs from the bottom row up.
    want.insert(want.end(), {0xFE, 0xDC, 0xB0, 0, 0x12, 0x34, 0xF0, 0});
    EXPECT_EQ(read_file(file), want);
}

// Mono rows take 640 / 8 = 80 bytes, so 62 + 80 * 480 = 38462; colour rows take 320, so 118 + 320
// * 480 = 153718.
TEST_F(BmpDump, FullScreenSizes) {
    screendump_bmp();
    EXPECT_EQ(read_file(file).size(), 38462u);
    screendump_bmp_color();
    EXPECT_EQ(read_file(file).size(), 153718u);
}

TEST_F(BmpDump, WidthOneGivesFourByteRows) {
    settings_for_tests().bmp_xsize = 1;
    settings_for_tests().bmp_ysize = 3;
    screen_pixels[0][0] = 9;
    screendump_bmp();
    Bytes mono = read_file(file);
    ASSERT_EQ(mono.size(), 62u + 4 * 3);
    EXPECT_EQ(row_byte(mono, 62, 4, 0), 0x00); // colour 9 prints black
    EXPECT_EQ(row_byte(mono, 62, 4, 1), 0x80); // the background prints white
    screendump_bmp_color();
    Bytes colour = read_file(file);
    ASSERT_EQ(colour.size(), 118u + 4 * 3);
    EXPECT_EQ(row_byte(colour, 118, 4, 0), 0x90);
}

// In row 51 of a log sweep, pixels 0 and 6 each start a green run and stay black although x + y is
// odd. Pixels 2 and 4 are white by the checkerboard and pixel 5 because it is black on screen,
// which gives 0010 1100, or 0x2C.
TEST_F(BmpDump, LogSweepHalfTonesOnlyGreenRunsOffTheEdges) {
    settings_for_tests().bmp_xsize = 8;
    // Just tall enough to include row 370, the lowest row tested.
    settings_for_tests().bmp_ysize = 371;
    set_row(51, {2, 2, 2, 2, 2, 0, 2, 2});
    for (int y : {50, 370, 53})
        set_row(y, {2, 2, 2, 2, 2, 2, 2, 2});
    struct {
        int log;
        int y;
        uint8_t bits;
    } cases[] = {
        {1, 51, 0x2C},  // a run's first pixel stays black; the black pixel prints white
        {0, 51, 0xAE},  // linear: every green pixel on an odd x + y is white
        {1, 50, 0x00},  // top edge solid
        {1, 370, 0x00}, // bottom edge solid
        {0, 50, 0x55},  {1, 53, 0x2A}, // other rows dotted
    };
    for (const auto &c : cases) {
        settings_for_tests().logsweep = c.log;
        screendump_bmp();
        Bytes b = read_file(file);
        ASSERT_EQ(b.size(), 62u + 4 * 371);
        EXPECT_EQ(row_byte(b, 62, 4, c.y), c.bits) << "log " << c.log << " row " << c.y;
    }
}

TEST_F(BmpDump, RewriteReplacesTheOldFile) {
    write_file(file, "old");
    settings_for_tests().bmp_xsize = 4;
    settings_for_tests().bmp_ysize = 1;
    screendump_bmp();
    EXPECT_EQ(read_file(file).size(), 66u);
    // The single entry also shows that no temporary file stays behind.
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"x.bmp"});
}

// One name lies in a directory that does not exist, the other is itself a directory. The listings
// after each attempt show that nothing was created and that the file inside sub is still there.
TEST_F(BmpDump, UnwritableNamesReportAndChangeNothing) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    write_file(dir + "/sub/keep", "kept");
    const std::pair<std::string, const char *> cases[] = {
        {dir + "/missing/x.bmp", "No such file or directory"}, {dir + "/sub", "Is a directory"}};
    for (const auto &[name, reason] : cases) {
        snprintf(bmp_fname, sizeof bmp_fname, "%s", name.c_str());
        testing::internal::CaptureStdout();
        screendump_bmp();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "cannot write hardcopy file! " + name + ": " + reason + "\n");
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"sub"}) << name;
        EXPECT_EQ(dir_entries(dir + "/sub"), std::vector<std::string>{"keep"}) << name;
    }
}

TEST_F(BmpDump, FailureWhileWritingKeepsTheOldFile) {
    write_file(file, "old contents");
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A file size limit makes the writes fail part way through the dump.
        signal(SIGXFSZ, SIG_IGN);
        // A full colour dump needs 153718 bytes, so it fails after some rows are written. Ignoring
        // SIGXFSZ turns the fatal signal into a failed write with the error "File too large". The
        // limit applies to the child alone, which is why the dump runs there.
        rlimit lim{10000, 10000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // The message goes to a file for the parent to read. Exit code 3 tells a failed redirect
        // from a finished dump.
        if (!freopen((dir + "/out").c_str(), "w", stdout)) _exit(3);
        screendump_bmp_color();
        // _exit does not flush stdio, so the message must have left the buffer before this point
        // to be found in the file.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string old = "old contents";
    EXPECT_EQ(read_file(file), Bytes(old.begin(), old.end()));
    Bytes out = read_file(dir + "/out");
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "cannot write hardcopy file! " + file + ": File too large\n");
    std::vector<std::string> names = dir_entries(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out", "x.bmp"}));
}

} // namespace
