// The USB bridge backend (port_driver=ftdi): the printer port's data and status registers
// carried over a chip in synchronous bit-bang mode, its accesses streamed in batches. It
// owns the link in use (hw/ftdi_link.h), the transfers under way and the program's copy of
// the registers the chip cannot read back. What a user is told when the chip cannot be
// used is here too, so that it can be checked without a chip.
#pragma once

#include <cstddef>

#include "hw/ftdi_link.h"

// The pins: D0-D6 of the data register on ADBUS0-6, the ADC's line (the printer port's
// BUSY) on ADBUS7, read back inverted as the printer port's status bit 7 is.
constexpr unsigned FTDI_OUTPUT_PINS = 0x7F;
constexpr unsigned FTDI_ADC_PIN = 0x80;

// Where the bridge answers: the base of the first printer port, LPT1.
constexpr int FTDI_PORT_BASE = 0x378;
// Points a batch carries and the batches handed over before the oldest is collected: enough
// that the chip never waits for the program at a round trip of about a batch's byte time.
constexpr int FTDI_BATCH_POINTS = 16;
constexpr int FTDI_BATCHES_AHEAD = 1;

// Where printer-class USB adapters show up, which users take for a way to the instrument.
constexpr const char *USB_PRINTER_DEVICES = "/dev/usb";
// The udev rule that gives the logged-in user the chip.
constexpr const char *FTDI_UDEV_RULE = "70-trolmer-usb-bridge.rules";

// Opens the bridge on a link (the backend's open chooses libftdi or the model by
// ftdi_device; tests put a link of their own in place). False, after the console line that
// says why, when the chip cannot be used: the port then reads as absent.
bool ftdi_use_link(const FtdiLink *link, const FtdiLinkOptions &options);

// Prints what a failed open of the chip means and what to do: why is what the link said,
// usb_printer_dir the folder where lp devices would show printer-class adapters.
void ftdi_report_open_failure(FtdiOpenFailure failure, const char *why,
                              const char *usb_printer_dir);

// The environment variable of the chip model's test hook: the chip is unplugged after this
// many transfers. Read only with ftdi_device=model.
constexpr const char *FTDI_MODEL_UNPLUG_ENV = "TROLMER_TEST_FTDI_UNPLUG_AFTER";
