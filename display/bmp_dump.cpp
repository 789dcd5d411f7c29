#include "display/bmp_dump.h"

char bmp_fname[PATH_BUF] = "";
