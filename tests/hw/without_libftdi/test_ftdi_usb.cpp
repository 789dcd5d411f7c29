// The USB link of a build without libftdi: it refuses to open, saying why, and carries
// nothing.
#include <gtest/gtest.h>

#include "hw/ftdi_link.h"

namespace {

TEST(FtdiUsbWithoutLibftdi, RefusesToOpenAndSaysWhy) {
    char why[128] = "";
    const FtdiLinkOptions options = {"", 1000000, 1000};
    EXPECT_EQ(ftdi_usb_link.open(options, why, sizeof why), FtdiOpenFailure::no_library);
    EXPECT_STREQ(why, "built without libftdi");
    uint8_t out[1] = {0}, in[1] = {0};
    EXPECT_FALSE(ftdi_usb_link.start(out, in, 1));
    EXPECT_FALSE(ftdi_usb_link.finish());
}

} // namespace
