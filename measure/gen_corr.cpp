#include "measure/gen_corr.h"

int gen_corr_table[GEN_CORR_ENTRIES];
int gencorr_loaded = 0;
