#include "hw/frequency.h"

long oldN = 0;
