// The pass streamed through the USB bridge on the chip model: the levels the simulator
// gives access by access, also when every conversion is averaged (the most reads a point
// has), in batches of the bridge's size; a key ends the pass after a batch, with the batch
// in flight waited for and not told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/keyboard.h"
#include "hw/ftdi_link.h"
#include "hw/port.h"
#include "hw/port_ftdi.h"
#include "setup/settings_catalogue.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/fake_instrument.h"

namespace fi = fake_instrument;

namespace {

const SweepPass &swept = sweep_pass();

// Fast enough that the biggest points stay quick; the stream's order is what is tested.
constexpr int MODEL_CLOCK_HZ = 30000000;

// The simulator's instrument in ADC mode: the levels are its counts.
void use_simulator_hardware() {
    fi::install();
    sim_set_defaults();
    sim_settings.access_ns = 0;
    sim_settings.lpt_base = FTDI_PORT_BASE;
    sim_reset();
    hw_settings_for_tests().lpt_base = FTDI_PORT_BASE;
    hw_settings_for_tests().fref = sim_settings.fref;
    hw_settings_for_tests().DDS_load_bits = sim_settings.DDS_load_bits;
    settings_for_tests().center = 10700;
    settings_for_tests().span = 2000;
    fi::use_script("<passes:1000>x");
}

void use_bridge() {
    port_set_backend(&port_ftdi_backend);
    ASSERT_TRUE(ftdi_use_link(&ftdi_model_link, {"model", MODEL_CLOCK_HZ, 0}));
}

// The levels of one pass of points, by the simulator itself or through the bridge.
std::vector<double> pass_levels(bool bridge, int points, int wait_states) {
    use_simulator_hardware();
    settings_for_tests().wait_states = wait_states;
    if (bridge)
        use_bridge();
    else
        port_set_backend(&port_sim_backend);
    const double incr = lin_sweep_begin(points);
    EXPECT_TRUE(lin_sweep_pass(points, incr));
    port_close();
    return std::vector<double>(swept.trace_r, swept.trace_r + points);
}

struct StreamCase {
    const char *name;
    int wait_states;
    int points;
};

class SweepStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SweepStream, GivesTheLevelsOfThePointByPointPass) {
    const StreamCase &c = GetParam();
    const std::vector<double> direct = pass_levels(false, c.points, c.wait_states);
    const std::vector<double> streamed = pass_levels(true, c.points, c.wait_states);
    settings_for_tests().wait_states = 0;
    EXPECT_EQ(direct, streamed);
    EXPECT_GT(direct[c.points / 2], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SweepStream,
                         ::testing::Values(StreamCase{"every_point", 0, SWEEP_POINTS},
                                           StreamCase{"averaged", 9, SWEEP_POINTS},
                                           StreamCase{"most_reads", MAX_WAIT_STATES, 40}),
                         [](const auto &info) { return std::string(info.param.name); });

// Points told in the pass under way, and the moment the remote side asks to end it.
int told = 0;
int end_after_told = 0;
void count_point(const SweepPass &, int, bool) {
    ++told;
}
bool end_requested() {
    return told >= end_after_told;
}

TEST(SweepStreamKeys, AKeyEndsThePassAfterABatchWithNothingLeftInFlight) {
    use_simulator_hardware();
    use_bridge();
    static const PassObserver counter[] = {{nullptr, count_point, nullptr, false}};
    observe_passes(counter, 1);
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    told = 0;
    end_after_told = 20; // within the second batch
    remote_handler = end_requested;
    const long transfers_before = ftdi_model_transfers();
    EXPECT_FALSE(lin_sweep_pass(SWEEP_POINTS, incr));
    remote_handler = nullptr;
    // Two batches told; the third, handed over before the second was back, is waited for.
    EXPECT_EQ(told, 2 * FTDI_BATCH_POINTS);
    EXPECT_EQ(ftdi_model_transfers() - transfers_before, 3);
    EXPECT_EQ(port_batches_out(), 0);
    port_close();
}

} // namespace
