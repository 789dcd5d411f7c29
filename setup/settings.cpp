#include "setup/settings.h"

#include "setup/settings_catalogue.h"

// Every default is a row of the settings catalogue, set before the program starts.
double center;
double span;
double decades;
double ext_mult;
double fofs;
double fbreak_lo;
double fbreak_hi;

double refline;
double dBperdiv;
double ext_atten;
double f_if;
double emphasis_dB;
double emphasis_f0;
int do_emphasis;
int do_sinx;
int do_gencorr;
int gencorr_disable;
double gencorr_min_f;
double gencorr_max_f;
double AD_gain_trim;
double AD_offset_trim;
int ADC_mode;
int wait_states;
int frac_adc;

char title[TITLE_BUF];
char ref_label[REF_LABEL_BUF];
double Cpar;
int BW_min;
int wide_dots;
int trace_labels;
long bmp_xsize;
long bmp_ysize;
int color_bmp;

char det_cal_fname[PATH_BUF];
char gen_cal_fname[PATH_BUF];
char savetrace_fname[PATH_BUF];
char limit_fname[PATH_BUF];
int do_save_traces;

double freq_step;
int logsweep;
int linear;
int use_if;
double mVperdiv;
double mVoffset;

int skip_points;
int do_BW;

int classic;
int scpi_port;
char scpi_bind[SCPI_BIND_BUF];

int read_settings() {
    reset_settings();
    return load_settings();
}
