#include "setup/settings.h"

double center = 10000.0;
double span = 2000.0;
double decades = 0.0;
double ext_mult = 1.0;
double fofs = 0.0;
double fbreak_lo = 0.0;
double fbreak_hi = 0.425 * 50000.0;

double refline = -10.0;
double dBperdiv = 10.0;
double ext_atten = 0.0;
double f_if = 0.0;
double emphasis_dB = 0.0;
double emphasis_f0 = 1.0;
int do_emphasis = 0;
int do_sinx = 1;
int do_gencorr = 0;
int gencorr_disable = 0;
double gencorr_min_f = 50.0;
double gencorr_max_f = 25000.0;
double AD_gain_trim = 1.0;
double AD_offset_trim = 0.0;
int ADC_mode = 0;
int wait_states = 0;
int frac_adc = 1;

char title[TITLE_BUF] = "";
char ref_label[REF_LABEL_BUF] = "dBm";
double Cpar = 0.0;
int BW_min = 0;
int wide_dots = 0;
int trace_labels = 0;
long bmp_xsize = 640;
long bmp_ysize = 480;
int color_bmp = 0;

char det_cal_fname[PATH_BUF] = "trolmdet.cal";
char gen_cal_fname[PATH_BUF] = "trolmgen.zer";
char savetrace_fname[PATH_BUF] = "traces.sav";
int do_save_traces = 1;

double freq_step = 2000.0 * 10 / 100;
int logsweep = 0;
int linear = 0;
int use_if = 0;
double mVperdiv = 500.0;
double mVoffset = 0.0;

int skip_points = 0;
int do_BW = 0;
