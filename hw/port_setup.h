// What the instrument gets from start-up before the first sweep, once the port is known.
#pragma once

// The control lines as lpt_control gives them: the only write to the control register.
void write_control_lines();
// The PLLs' fixed registers: C and R of each PLL in use, and the auxiliary N unless it
// tracks the main one.
void load_fixed_pll_words();
