// The logarithmic sweep.
#pragma once

void log_sweep(int points);
