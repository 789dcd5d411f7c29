// One ADC conversion and the start-up port search, checked access by access.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "hw/adc.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "tests/hw/port_recorder.h"
#include "tests/settings_for_tests.h"
#include "tests/test_names.h"

namespace {

// Runs read_AD() and find_port() against the recording backend and judges them by the recorded
// port accesses as well as by the numbers they return. The Adc fixture installs a fresh recorder;
// a test then lets rec::status play the instrument, makes its call and reads rec::events back.
// AdcTail and FindPort build on the same fixture with their own parameters. Recorder and settings
// are globals that outlive a test, so whatever a test depends on must be set before its call.
constexpr int BASE = 0x378;

class Adc : public ::testing::Test {
  protected:
    // The recorder and lpt_base must name the same base, because rec::read gives back the
    // remembered data byte only at rec::base.
    void SetUp() override {
        rec::install(BASE);
        hw_settings_for_tests().lpt_base = BASE;
        settings_for_tests().wait_states = 0;
        hw_settings_for_tests().AD_idle_cycles = 75;
    }
    void TearDown() override { settings_for_tests().wait_states = 0; }
};

// A status line that presents count most significant bit first, one bit per status read
// (the port inverts the line into bit 7).
void present(int count) {
    // The lambda outlives this function and std::function may copy it; the shared pointer keeps
    // one queue for the copies, so no bit is handed out twice.
    auto bits = std::make_shared<std::deque<int>>();
    for (int i = 11; i >= 0; --i)
        bits->push_back((count >> i) & 1);
    rec::status = [bits](int) -> uint8_t {
        int b = 0;
        if (!bits->empty()) {
            b = bits->front();
            bits->pop_front();
        }
        // After the twelfth bit the queue is empty and b stays 0, so further reads give 0xFF, the
        // same as a responder that never pulls the line low.
        return b ? 0x7F : 0xFF;
    };
}

TEST_F(Adc, ReadsTheCountMsbFirstThroughTheInvertedLine) {
    // 0xA5A is 1010 0101 1010, or 2650; bit 7 carries the complement, 0101 1010 0101.
    present(0xA5A);
    EXPECT_EQ(read_AD(), 2650);
    std::vector<int> bit7;
    for (const PortEvent &e : rec::events)
        if (e.kind == 'R' && e.address == BASE + 1) bit7.push_back(e.value >> 7);
    EXPECT_EQ(bit7, (std::vector<int>{0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST_F(Adc, WriteSequence) {
    read_AD();
    // 0x10 is select alone, 0x12 select with the clock high. Two clock pulses come before the
    // twelve that carry bits, and four idle bytes close the conversion: 6 + 24 + 4 = 34 writes.
    std::vector<uint8_t> expected = {0x00, 0x10, 0x12, 0x10, 0x12, 0x10};
    for (int i = 0; i < 12; ++i) {
        expected.push_back(0x12);
        expected.push_back(0x10);
    }
    for (int i = 0; i < 4; ++i)
        expected.push_back(0x00);
    EXPECT_EQ(rec::writes_to(BASE), expected);
    EXPECT_EQ(rec::count('R', BASE), 1);
    EXPECT_EQ(rec::count('R', BASE + 1), 12);
    EXPECT_EQ(rec::events.size(), 1u + 34u + 12u);
    // The status is read with the clock high.
    for (size_t i = 1; i < rec::events.size(); ++i) {
        if (rec::events[i].kind == 'R') {
            EXPECT_EQ(rec::events[i - 1].value, 0x12);
        }
    }
}

// The inversion turns a line stuck high into 0 and one stuck low into full scale, the two readings
// a port without a working converter gives in FindPort.
TEST_F(Adc, ConstantLines) {
    rec::status = [](int) -> uint8_t { return 0xFF; };
    EXPECT_EQ(read_AD(), 0);
    rec::status = [](int) -> uint8_t { return 0x00; };
    EXPECT_EQ(read_AD(), 4095);
}

TEST_F(Adc, KeepsTheOtherLines) {
    rec::data = 0x6F; // both PLL enables, DDS lines and serial lines high
    read_AD();
    // The mask 0xEC leaves out select (0x10), clock (0x02) and bit 0, so 0x6F must show as 0x6C in
    // every byte written.
    std::vector<uint8_t> w = rec::writes_to(BASE);
    for (uint8_t b : w)
        EXPECT_EQ(b & 0xEC, 0x6C);
    EXPECT_EQ(w.back() & 0x13, 0); // select and clock low at the end
}

// Four idle writes are fixed, and wait_states other than 0 adds AD_idle_cycles more: 4 + 75 = 79.
// The size of wait_states does not matter (3000 with 2 cycles gives 6), and a negative cycle count
// adds nothing.
struct TailCase {
    int wait_states;
    int idle_cycles;
    size_t idle_writes; // writes of the idle byte at the end
};

class AdcTail : public Adc, public ::testing::WithParamInterface<TailCase> {};

TEST_P(AdcTail, IdleTailOnlyWithWaitStates) {
    settings_for_tests().wait_states = GetParam().wait_states;
    hw_settings_for_tests().AD_idle_cycles = GetParam().idle_cycles;
    read_AD();
    std::vector<uint8_t> w = rec::writes_to(BASE);
    EXPECT_EQ(w.size(), 30u + GetParam().idle_writes);
    // Counts back from the last write and stops at the first 0x10, so the 0x00 that opens the
    // conversion is not taken for part of the tail.
    size_t tail = 0;
    while (tail < w.size() && w[w.size() - 1 - tail] == 0x00)
        ++tail;
    EXPECT_EQ(tail, GetParam().idle_writes);
}

INSTANTIATE_TEST_SUITE_P(Tails, AdcTail,
                         ::testing::Values(TailCase{0, 75, 4}, TailCase{1, 75, 79},
                                           TailCase{3000, 2, 6}, TailCase{1, -5, 4}),
                         [](const auto &info) {
                             return case_name(info.index, "wait " + num(info.param.wait_states) +
                                                              " idle " +
                                                              num(info.param.idle_cycles));
                         });

// Port search: what answers at each candidate address.
enum class At { absent, stuck_low, live };

struct SearchCase {
    At at_3bc, at_378, at_278;
    int found;
    std::vector<int> probed;
};

class FindPort : public Adc, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FindPort, OrderAndFallback) {
    const SearchCase &c = GetParam();
    rec::base = -1; // every read goes to the responder
    rec::status = [c](int address) -> uint8_t {
        // The responder is asked by status address, base + 1. Reads of the data registers come
        // here too and fall through to absent, 0xFF.
        At at = address == 0x3BD   ? c.at_3bc
                : address == 0x379 ? c.at_378
                : address == 0x279 ? c.at_278
                                   : At::absent;
        // Static, so it runs on from case to case; only the change from one read to the next
        // matters, not the level it starts at.
        static int toggle = 0;
        switch (at) {
        case At::stuck_low:
            return 0x00;
        case At::live:
            return (++toggle & 1) ? 0x7F : 0xFF;
        case At::absent:
            break;
        }
        return 0xFF;
    };
    EXPECT_EQ(find_port(), c.found);
    EXPECT_EQ(hw_settings.lpt_base, c.found);
    std::vector<int> probed;
    for (const PortEvent &e : rec::events) // each conversion reads its data register once
        if (e.kind == 'R' && (e.address == 0x3BC || e.address == 0x378 || e.address == 0x278))
            probed.push_back(e.address);
    EXPECT_EQ(probed, c.probed);
}

// The all-absent case expects 0x278, the last candidate, as the fallback. A port stuck low is
// passed over like an absent one, and the search stops at the first live port.
INSTANTIATE_TEST_SUITE_P(
    Ports, FindPort,
    ::testing::Values(SearchCase{At::absent, At::live, At::absent, 0x378, {0x3BC, 0x378}},
                      SearchCase{At::absent, At::absent, At::absent, 0x278, {0x3BC, 0x378, 0x278}},
                      SearchCase{At::stuck_low, At::live, At::live, 0x378, {0x3BC, 0x378}},
                      SearchCase{At::live, At::live, At::absent, 0x3BC, {0x3BC}}),
    [](const auto &info) {
        return case_name(info.index, "found " + hex(static_cast<unsigned long>(info.param.found)));
    });

} // namespace
