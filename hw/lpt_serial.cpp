#include "hw/lpt_serial.h"

int lpt_image = 0;
