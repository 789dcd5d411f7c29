// Frequency setting: displayed and generator frequencies, the DDS tuning word, the PLL
// register loaders and one frequency step.
#pragma once

extern long oldN; // the N word last loaded into the main PLL

double DDS_freq(double f);
double real_freq(double DDS_f);
double LogDet_freq(double f);
long f_2_N(double f);
void set_freq(double kHz);

void load_C(long data);
void load_R(long data);
void load_N(long data);
void aux_load_C(long data);
void aux_load_R(long data);
void aux_load_N(long data);
