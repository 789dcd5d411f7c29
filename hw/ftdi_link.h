// The USB side of the bridge: a chip in synchronous bit-bang mode, which sets its eight
// pins from every byte it is sent and sends back, for each, the pins as it sampled them
// just before (so a byte's effect shows in the next byte's sample). Transfers go out in
// order and come back in order. Each link is a row: libftdi for real chips, the chip model
// in front of the simulator for tests and for users without a chip. The bridge backend
// owns the link in use.
#pragma once

#include <cstddef>
#include <cstdint>

// What a link is opened with.
struct FtdiLinkOptions {
    const char *device; // libftdi's description of the chip, "" for the first FT232H
    int clock_hz;       // bytes clocked a second
    int latency_us;     // the model's round trip of one transfer
};

// Why an open failed, for the console line and the advice after it.
enum class FtdiOpenFailure { none, no_library, not_found, no_permission, other };

struct FtdiLink {
    const char *name; // as the status line names it
    // Takes hold of the chip and puts it in synchronous bit-bang mode with D0-D6 as
    // outputs. On failure fills why (what libftdi said) and returns the kind of failure.
    FtdiOpenFailure (*open)(const FtdiLinkOptions &options, char *why, size_t size);
    void (*close)();
    // Starts a transfer of n bytes out whose n samples land in in. False when it could not
    // start (the device is gone).
    bool (*start)(const uint8_t *out, uint8_t *in, int n);
    // Waits for the oldest transfer started. False when it failed.
    bool (*finish)();
};

// The largest transfer a link takes, and how many may be under way at once.
constexpr int FTDI_TRANSFER_MAX = 4096;
constexpr int FTDI_TRANSFERS_OUT = 4;

extern const FtdiLink ftdi_usb_link;   // libftdi, when the program was built with it
extern const FtdiLink ftdi_model_link; // the chip model

// The chip model's buffers: like the chip's, 1 KiB each way.
constexpr int FTDI_MODEL_BUFFER = 1024;
// A test hook of the model: after this many more transfers the chip is gone, as if
// unplugged (negative: never). Only tests set it.
void ftdi_model_fail_after(int transfers);
// The transfers the model has carried out since it was opened, for the benchmarks.
long ftdi_model_transfers();
// The bytes the model has clocked since it was opened.
long ftdi_model_bytes();
