#include <cstdio>
#include <cstring>

#include "hw/ftdi_link.h"
#include "hw/port_ftdi.h"

// The real chip through libftdi: an FT232H, or channel A of an FT2232H, in synchronous
// bit-bang mode. Each transfer is a write of its bytes and a read of as many samples;
// libftdi's asynchronous transfers keep several writes under way, so the chip always has
// the next bytes. Built without libftdi, the link refuses to open and says why.

#if TROLMER_HAVE_LIBFTDI

#include <ftdi.h>

namespace {

// libftdi's results of an open (ftdi_usb_open_string).
constexpr int FTDI_NOT_FOUND = -3;
constexpr int FTDI_CANNOT_OPEN = -4; // libusb could not open it: nearly always permissions
constexpr int FTDI_NO_PERMISSION = -8;
constexpr const char *DEFAULT_DEVICE = "i:0x0403:0x6014"; // the first FT232H
// The chips a serial number alone ("s:SERIAL") is looked for among: FT232H, FT2232H.
constexpr const char *BRIDGE_CHIPS[] = {"0x0403:0x6014", "0x0403:0x6010"};
constexpr size_t DESCRIPTION_MAX = 160;
constexpr unsigned char LATENCY_MS = 1; // short packets of samples come back at once

ftdi_context *ctx = nullptr;
// A transfer under way: its write, and its read once it has been submitted. libftdi keeps
// one read buffer for the chip, so only one read is under way at a time: the oldest
// transfer's. The chip holds the samples of the next one in its buffer meanwhile.
struct UnderWay {
    ftdi_transfer_control *write;
    ftdi_transfer_control *read;
    uint8_t *in;
    int n;
};
UnderWay under_way[FTDI_TRANSFERS_OUT];
int first = 0, out_count = 0;

// Submits the read of the oldest transfer; false when it could not be.
bool submit_oldest_read() {
    UnderWay &u = under_way[first];
    u.read = ftdi_read_data_submit(ctx, u.in, u.n);
    return u.read != nullptr;
}

// Waits for the oldest transfer and hands the read on to the next. False when either of
// its halves failed or fewer samples came back than bytes went out.
bool finish_oldest() {
    UnderWay &u = under_way[first];
    const int read = u.read != nullptr ? ftdi_transfer_data_done(u.read) : -1;
    first = (first + 1) % FTDI_TRANSFERS_OUT;
    --out_count;
    const bool next_read = out_count == 0 || submit_oldest_read();
    const int written = ftdi_transfer_data_done(u.write);
    return next_read && written == u.n && read == u.n;
}

// Opens the chip device describes, as libftdi does, and a serial number given alone among
// the bridge's chips; libftdi's result.
int open_described(const char *device) {
    if (std::strncmp(device, "s:", 2) != 0 || std::strchr(device + 2, ':') != nullptr)
        return ftdi_usb_open_string(ctx, device);
    int opened = FTDI_NOT_FOUND;
    for (const char *chip : BRIDGE_CHIPS) {
        char full[DESCRIPTION_MAX];
        std::snprintf(full, sizeof full, "s:%s:%.*s", chip, 128, device + 2);
        opened = ftdi_usb_open_string(ctx, full);
        if (opened != FTDI_NOT_FOUND) break;
    }
    return opened;
}

FtdiOpenFailure failure_of(int code) {
    switch (code) {
    case FTDI_NOT_FOUND:
        return FtdiOpenFailure::not_found;
    case FTDI_CANNOT_OPEN:
    case FTDI_NO_PERMISSION:
        return FtdiOpenFailure::no_permission;
    default:
        return FtdiOpenFailure::other;
    }
}

void usb_close() {
    while (out_count > 0)
        (void)finish_oldest();
    if (ctx == nullptr) return;
    (void)ftdi_set_bitmode(ctx, 0, BITMODE_RESET);
    ftdi_usb_close(ctx);
    ftdi_free(ctx);
    ctx = nullptr;
}

// A step of the set-up that failed: what libftdi said, the chip given back.
FtdiOpenFailure set_up_failed(const char *step, char *why, size_t size) {
    std::snprintf(why, size, "%s: %s", step, ftdi_get_error_string(ctx));
    usb_close();
    return FtdiOpenFailure::other;
}

FtdiOpenFailure usb_open(const FtdiLinkOptions &options, char *why, size_t size) {
    usb_close();
    ctx = ftdi_new();
    if (ctx == nullptr) {
        std::snprintf(why, size, "libftdi could not start");
        return FtdiOpenFailure::other;
    }
    const char *device = options.device[0] != '\0' ? options.device : DEFAULT_DEVICE;
    if (ftdi_set_interface(ctx, INTERFACE_A) < 0) return set_up_failed("interface", why, size);
    const int opened = open_described(device);
    if (opened < 0) {
        std::snprintf(why, size, "%s: %s", device, ftdi_get_error_string(ctx));
        ftdi_free(ctx);
        ctx = nullptr;
        return failure_of(opened);
    }
    if (ftdi_set_latency_timer(ctx, LATENCY_MS) < 0)
        return set_up_failed("latency timer", why, size);
    if (ftdi_set_bitmode(ctx, 0, BITMODE_RESET) < 0 ||
        ftdi_set_bitmode(ctx, FTDI_OUTPUT_PINS, BITMODE_SYNCBB) < 0)
        return set_up_failed("synchronous bit-bang mode", why, size);
    // In bit-bang mode the chip clocks its bytes at the rate its baud generator is set to.
    if (ftdi_set_baudrate(ctx, options.clock_hz) < 0) return set_up_failed("byte clock", why, size);
    if (ftdi_tcioflush(ctx) < 0) return set_up_failed("buffers", why, size);
    return FtdiOpenFailure::none;
}

bool usb_start(const uint8_t *out, uint8_t *in, int n) {
    if (ctx == nullptr || out_count == FTDI_TRANSFERS_OUT) return false;
    UnderWay &u = under_way[(first + out_count) % FTDI_TRANSFERS_OUT];
    u.in = in;
    u.n = n;
    u.read = nullptr;
    // libftdi only reads the bytes it sends.
    u.write = ftdi_write_data_submit(ctx, const_cast<uint8_t *>(out), n);
    if (u.write == nullptr) return false;
    ++out_count;
    // The first transfer under way has its read submitted at once, before its samples come.
    if (out_count == 1 && !submit_oldest_read()) {
        (void)finish_oldest();
        return false;
    }
    return true;
}

bool usb_finish() {
    if (out_count == 0) return false;
    return finish_oldest();
}

} // namespace

#else

namespace {

FtdiOpenFailure usb_open(const FtdiLinkOptions &, char *why, size_t size) {
    std::snprintf(why, size, "built without libftdi");
    return FtdiOpenFailure::no_library;
}

void usb_close() {}

bool usb_start(const uint8_t *, uint8_t *, int) {
    return false;
}

bool usb_finish() {
    return false;
}

} // namespace

#endif

const FtdiLink ftdi_usb_link = {
    .name = "libftdi",
    .open = usb_open,
    .close = usb_close,
    .start = usb_start,
    .finish = usb_finish,
};
