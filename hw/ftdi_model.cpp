#include <cerrno>
#include <cstdio>
#include <ctime>

#include "hw/ftdi_link.h"
#include "hw/port_ftdi.h"
#include "sim/simulator.h"

// A model of the chip in synchronous bit-bang mode in front of the instrument simulator.
// Each byte sent is clocked out at the byte rate: the pins are sampled (D0-D6 as driven,
// ADBUS7 the ADC's line) and then set from the byte, so every sample lags its byte by one.
// A transfer reaches the chip half a round trip after it was started, is clocked in pieces
// of the chip's 1 KiB buffers as the chip gets to it (one transfer after the other), and
// its samples are back half a round trip after its last piece was clocked. The program
// waits for them as for the real chip: the model keeps the times, the wait sleeps.

namespace {

constexpr long NS_PER_S = 1000000000L;
constexpr long NS_PER_US = 1000L;
constexpr int STATUS_OFFSET = 1;
constexpr uint8_t STATUS_LINE = 0x80; // the simulator's status bit 7: the line, inverted

bool open_now = false;
int sim_base = 0;
long byte_ns = 0;
long half_trip_ns = 0;
long chip_free_at = 0; // when the chip has clocked every byte it was given
long back_at[FTDI_TRANSFERS_OUT];
int first = 0, out_count = 0;
uint8_t pins = 0;
int fail_after = -1;
long transfers = 0;
long bytes = 0;

long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * NS_PER_S + t.tv_nsec;
}

void sleep_until(long at) {
    timespec t{at / NS_PER_S, at % NS_PER_S};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// One byte clocked: the sample before it, then the pins it sets.
uint8_t clock_byte(uint8_t out) {
    const bool line_high = (sim_port_read(sim_base + STATUS_OFFSET) & STATUS_LINE) == 0;
    const uint8_t sample =
        static_cast<uint8_t>((pins & FTDI_OUTPUT_PINS) | (line_high ? FTDI_ADC_PIN : 0));
    pins = static_cast<uint8_t>(out & FTDI_OUTPUT_PINS);
    sim_port_write(sim_base, pins);
    return sample;
}

FtdiOpenFailure model_open(const FtdiLinkOptions &options, char *why, size_t size) {
    if (options.clock_hz <= 0) {
        std::snprintf(why, size, "the model needs a byte clock above 0 Hz");
        return FtdiOpenFailure::other;
    }
    sim_init();
    // The model keeps the chip's time: the simulator answers at once.
    sim_settings.access_ns = 0;
    sim_reset();
    sim_base = sim_settings.lpt_base;
    byte_ns = NS_PER_S / options.clock_hz;
    half_trip_ns = static_cast<long>(options.latency_us) * NS_PER_US / 2;
    chip_free_at = 0;
    first = out_count = 0;
    pins = 0;
    fail_after = -1;
    transfers = bytes = 0;
    open_now = true;
    return FtdiOpenFailure::none;
}

void model_close() {
    open_now = false;
}

bool model_start(const uint8_t *out, uint8_t *in, int n) {
    if (!open_now || n < 0 || n > FTDI_TRANSFER_MAX || out_count == FTDI_TRANSFERS_OUT)
        return false;
    if (fail_after == 0) {
        open_now = false; // unplugged
        return false;
    }
    if (fail_after > 0) --fail_after;
    // The pieces arrive together (the bus is far faster than the clock) and are clocked
    // one after the other, each as soon as the chip has room for it.
    long at = now_ns() + half_trip_ns;
    if (at < chip_free_at) at = chip_free_at;
    for (int done = 0; done < n; done += FTDI_MODEL_BUFFER) {
        const int piece = n - done < FTDI_MODEL_BUFFER ? n - done : FTDI_MODEL_BUFFER;
        for (int k = done; k < done + piece; k++)
            in[k] = clock_byte(out[k]);
        at += piece * byte_ns;
    }
    chip_free_at = at;
    back_at[(first + out_count) % FTDI_TRANSFERS_OUT] = at + half_trip_ns;
    ++out_count;
    ++transfers;
    bytes += n;
    return true;
}

bool model_finish() {
    if (out_count == 0) return false;
    const long at = back_at[first];
    first = (first + 1) % FTDI_TRANSFERS_OUT;
    --out_count;
    if (!open_now) return false;
    sleep_until(at);
    return true;
}

} // namespace

void ftdi_model_fail_after(int n) {
    fail_after = n;
}

long ftdi_model_transfers() {
    return transfers;
}

long ftdi_model_bytes() {
    return bytes;
}

const FtdiLink ftdi_model_link = {
    .name = "model",
    .open = model_open,
    .close = model_close,
    .start = model_start,
    .finish = model_finish,
};
