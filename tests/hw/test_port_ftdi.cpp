// The USB bridge backend on links of the tests' own: the one-byte lag of the samples and
// the printer port's inversion of the ADC line, the port log in the order of the accesses,
// a stuck line read as the printer port reads it, a chip that goes away, and what a user is
// told when the chip cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hw/adc.h"
#include "hw/port.h"
#include "hw/port_ftdi.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

// A chip whose ADBUS7 is wired to D0 (or held at a level): each sample is the pins as the
// bytes before it left them. It keeps every byte sent and fails when told to.
namespace loop {
std::vector<std::vector<uint8_t>> sent;
uint8_t pins = 0;
int stuck = -1; // ADBUS7 held low (0) or high (1); -1: wired to D0
bool unplugged = false;
int waiting = 0;

FtdiOpenFailure open(const FtdiLinkOptions &, char *, size_t) {
    sent.clear();
    pins = 0;
    waiting = 0;
    return FtdiOpenFailure::none;
}
void close() {}
bool start(const uint8_t *out, uint8_t *in, int n) {
    if (unplugged) return false;
    sent.emplace_back(out, out + n);
    for (int k = 0; k < n; k++) {
        const bool line = stuck >= 0 ? stuck == 1 : (pins & 0x01) != 0;
        in[k] = static_cast<uint8_t>((pins & FTDI_OUTPUT_PINS) | (line ? FTDI_ADC_PIN : 0));
        pins = out[k];
    }
    ++waiting;
    return true;
}
bool finish() {
    --waiting;
    return !unplugged;
}
const FtdiLink link = {"loop", open, close, start, finish};
} // namespace loop

class FtdiBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        loop::stuck = -1;
        loop::unplugged = false;
        hw_settings_for_tests().lpt_base = FTDI_PORT_BASE;
        hw_settings_for_tests().port_log_max_mb = 1;
        port_set_backend(&port_ftdi_backend);
        ASSERT_TRUE(ftdi_use_link(&loop::link, {"loop", 1000000, 0}));
    }
    void TearDown() override { port_close(); }
};

TEST_F(FtdiBridge, StatusReadsTakeTheSampleAfterTheirByteInvertedAsThePortDoes) {
    port_write(FTDI_PORT_BASE, 0x01);
    const PortTicket high = port_read_later(FTDI_PORT_BASE + 1);
    port_write(FTDI_PORT_BASE, 0x00);
    const PortTicket low = port_read_later(FTDI_PORT_BASE + 1);
    ASSERT_TRUE(port_flush());
    EXPECT_EQ(port_value(high), 0x7F); // the line high reads as bit 7 clear
    EXPECT_EQ(port_value(low), 0xFF);
    // The last read needed one more byte, which changes nothing.
    ASSERT_EQ(loop::sent.size(), 1u);
    EXPECT_EQ(loop::sent[0], (std::vector<uint8_t>{0x01, 0x00, 0x00}));
    // A read wanted now is one round trip of its own.
    port_write(FTDI_PORT_BASE, 0x01);
    EXPECT_EQ(port_read(FTDI_PORT_BASE + 1), 0x7F);
    EXPECT_EQ(loop::sent.size(), 2u);
}

// With the log on, the control write is kept after the read, yet puts no byte on the wire:
// the read still needs the byte after it.
TEST_F(FtdiBridge, AStatusReadBeforeAControlWriteStillGetsItsSample) {
    const TempDir tmp("trolmer_ftdi_log_");
    ASSERT_EQ(port_log_start((tmp / "port.log").string().c_str()), 0);
    port_write(FTDI_PORT_BASE, 0x01);
    const PortTicket high = port_read_later(FTDI_PORT_BASE + 1);
    port_write(FTDI_PORT_BASE + 2, 0x04);
    ASSERT_TRUE(port_flush());
    port_log_stop();
    EXPECT_EQ(port_value(high), 0x7F);
    ASSERT_EQ(loop::sent.size(), 1u);
    EXPECT_EQ(loop::sent[0], (std::vector<uint8_t>{0x01, 0x01}));
}

TEST_F(FtdiBridge, DataAndControlReadBackWhatWasWrittenWithoutARoundTrip) {
    port_write(FTDI_PORT_BASE, 0xA5); // D7 has no pin: the wire carries 0x25
    port_write(FTDI_PORT_BASE + 2, 0x04);
    EXPECT_EQ(port_read(FTDI_PORT_BASE), 0xA5);
    EXPECT_EQ(port_read(FTDI_PORT_BASE + 2), 0x04);
    EXPECT_EQ(port_read(0x278), PORT_ABSENT_READ);
    EXPECT_TRUE(loop::sent.empty());
    ASSERT_TRUE(port_flush());
    ASSERT_EQ(loop::sent.size(), 1u);
    EXPECT_EQ(loop::sent[0], std::vector<uint8_t>{0x25});
}

TEST_F(FtdiBridge, LogsEveryAccessInOrderWithItsValueWhenTheBatchIsBack) {
    const TempDir tmp("trolmer_ftdi_log_");
    const std::string log = (tmp / "port.log").string();
    ASSERT_EQ(port_log_start(log.c_str()), 0);
    port_write(FTDI_PORT_BASE, 0x01);
    port_read_later(FTDI_PORT_BASE + 1);
    EXPECT_EQ(port_read(FTDI_PORT_BASE), 0x01);
    port_write(FTDI_PORT_BASE, 0x02);
    port_read_later(FTDI_PORT_BASE + 1);
    port_submit();
    EXPECT_EQ(port_batches_out(), 1);
    ASSERT_TRUE(port_collect());
    port_log_stop();
    EXPECT_EQ(read_file(log), "W 378 01\nR 379 7F\nR 378 01\nW 378 02\nR 379 FF\n");
}

// A line that never moves gives the counts the printer port gives with its BUSY stuck:
// every bit 1 with the line high, every bit 0 with it low.
TEST_F(FtdiBridge, AStuckLineReadsAsOnThePrinterPort) {
    loop::stuck = 1;
    EXPECT_EQ(read_AD(), 4095);
    loop::stuck = 0;
    EXPECT_EQ(read_AD(), 0);
}

TEST_F(FtdiBridge, AChipThatGoesAwayIsReportedOnceAndReadsAsAbsent) {
    port_write(FTDI_PORT_BASE, 0x01);
    const PortTicket t = port_read_later(FTDI_PORT_BASE + 1);
    loop::unplugged = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(port_flush());
    EXPECT_EQ(port_read(FTDI_PORT_BASE + 1), PORT_ABSENT_READ);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(port_lost());
    EXPECT_EQ(port_value(t), PORT_ABSENT_READ);
    EXPECT_EQ(said, "The instrument's port failed (the USB bridge is gone): the run ends, "
                    "settings and traces are saved.\n");
}

struct OpenFailureCase {
    const char *name;
    FtdiOpenFailure failure;
    bool printer_adapter; // an lp device in the folder of USB printers
    const char *console;
};

class FtdiOpenFailures : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(FtdiOpenFailures, SayWhatToDo) {
    const OpenFailureCase &c = GetParam();
    const TempDir usb("trolmer_usb_");
    if (c.printer_adapter) write_file(usb / "lp0", "");
    testing::internal::CaptureStdout();
    ftdi_report_open_failure(c.failure, "i:0x0403:0x6014: device not found", usb.path().c_str());
    std::string said = testing::internal::GetCapturedStdout();
    const std::string dir = usb.path().string();
    for (size_t at; (at = said.find(dir)) != std::string::npos;)
        said.replace(at, dir.size(), "USB");
    EXPECT_EQ(said, c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FtdiOpenFailures,
    ::testing::Values(
        OpenFailureCase{"no_library", FtdiOpenFailure::no_library, false,
                        "port_driver=ftdi: this trolmer was built without libftdi (install "
                        "libftdi1-dev and build it again); the port reads as absent.\n"},
        OpenFailureCase{"not_found", FtdiOpenFailure::not_found, false,
                        "No FTDI chip found (i:0x0403:0x6014: device not found): plug in the "
                        "FT232H or check ftdi_device; the port reads as absent.\n"},
        OpenFailureCase{"printer_adapter", FtdiOpenFailure::not_found, true,
                        "No FTDI chip found (i:0x0403:0x6014: device not found): plug in the "
                        "FT232H or check ftdi_device; the port reads as absent.\n"
                        "USB/lp0 is a USB printer adapter: it takes whole print jobs and "
                        "cannot set or read single pins. Wire an FT232H (or one channel of an "
                        "FT2232H) to the instrument instead.\n"},
        OpenFailureCase{"no_permission", FtdiOpenFailure::no_permission, false,
                        "No permission to use the FTDI chip (i:0x0403:0x6014: device not "
                        "found): install the udev rule 70-trolmer-usb-bridge.rules (see the "
                        "README) and plug the chip in again; the port reads as absent.\n"},
        OpenFailureCase{"other", FtdiOpenFailure::other, false,
                        "Cannot use the FTDI chip (i:0x0403:0x6014: device not found); the "
                        "port reads as absent.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
