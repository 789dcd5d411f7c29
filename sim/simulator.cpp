#include "sim/simulator.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "setup/setting_keys.h"
#include "setup/setup_file.h"
#include "sim/access_pacing.h"
#include "sim/sim_model.h"

namespace {

// Data register lines as the instrument is wired.
constexpr uint8_t LINE_D0 = 0x01; // serial data
constexpr uint8_t LINE_D1 = 0x02; // serial clock, ADC clock
constexpr uint8_t LINE_D2 = 0x04; // DDS load enable
constexpr uint8_t LINE_D3 = 0x08; // DDS transfer
constexpr uint8_t LINE_D4 = 0x10; // ADC select
constexpr uint8_t LINE_D5 = 0x20; // main PLL enable
constexpr uint8_t LINE_D6 = 0x40; // auxiliary PLL enable

constexpr uint8_t STATUS_LINE_LOW = 0xFF;  // status bit 7 is the inverted ADC line
constexpr uint8_t STATUS_LINE_HIGH = 0x7F; // bits 0-6 read 1
constexpr uint8_t ABSENT_READ = 0xFF;
constexpr int STATUS_OFFSET = 1;
constexpr int CONTROL_OFFSET = 2;

constexpr int ADC_BITS = 12;
constexpr int ADC_LEAD_IN = 2;
constexpr int ADC_MAX = 4095;

// PLL register layouts.
constexpr int C_BITS = 8;
constexpr int PLAIN_R_BITS = 15, PLAIN_N_BITS = 16;
constexpr int U_R_BITS = 16, U_N_BITS = 24;
constexpr int CAPTURE_LIMIT = 1 << 20; // more clocks than any register: the word is junk

constexpr int WORD_BITS = 32;
constexpr int DEFAULT_DDS_BITS = 24;
constexpr double DEFAULT_FREF = 50000.0;
constexpr double DEFAULT_DET_FLOOR = -75.0, DEFAULT_DET_TOP = 15.0;
constexpr double DEFAULT_ADC_MV = 1.0;
constexpr double DEFAULT_F0 = 10700.0;
constexpr double DEFAULT_ORDER = 3.0;

struct PllState {
    uint8_t line;         // its enable line in the data register
    uint8_t active_value; // that line's bits while a word is shifted in
    int u_type;
    uint64_t word;
    int count;
    long reg_C, reg_R, reg_N;
};

uint8_t data_reg = 0, control_reg = 0;
int base = 0x378;
long access_ns = 0;

uint32_t dds_shift = 0;
uint32_t dds_top_bit = 0; // where a bit enters in least-significant-first order
uint32_t dds_mask = 0;
int dds_bits = DEFAULT_DDS_BITS;
bool dds_msb_first = false;
double dds_scale = 0.0; // kHz per word step
double f_dds = 0.0;

PllState main_pll, aux_pll;

int adc_count = 0;
int adc_edges = 0;
uint8_t adc_line = 1;

// A read of the status register changes nothing in the model: the pacing measures its own
// cost on it, called through a pointer like every access the program makes.
void idle_access() {
    sim_port_read(base + STATUS_OFFSET);
}

void pll_reset(PllState &p, uint8_t line, int u_type, int inverted) {
    p.line = line;
    p.active_value = inverted != 0 ? 0 : line;
    p.u_type = u_type;
    p.word = 0;
    p.count = 0;
    p.reg_C = p.reg_R = p.reg_N = -1;
}

// The word shifted in while the enable line was active goes to the register its length
// and layout name; anything else is not a register load and is dropped.
void pll_latch(PllState &p) {
    uint64_t w = p.word;
    int n = p.count;
    if (n == C_BITS) {
        p.reg_C = static_cast<long>(w);
    } else if (p.u_type != 0) {
        if (n == U_R_BITS && (w >> 13) == 1)
            p.reg_R = static_cast<long>(w & 0x1FFF);
        else if (n == U_N_BITS && (w >> 20) == 3 && (w & 0xC0) == 0)
            p.reg_N = static_cast<long>((((w >> 8) & 0xFFF) << 6) | (w & 0x3F));
    } else {
        if (n == PLAIN_R_BITS)
            p.reg_R = static_cast<long>(w);
        else if (n == PLAIN_N_BITS)
            p.reg_N = static_cast<long>(w);
    }
}

void pll_enable_changed(PllState &p, uint8_t v) {
    if ((v & p.line) == p.active_value) {
        p.word = 0;
        p.count = 0;
    } else {
        pll_latch(p);
        p.count = 0;
    }
}

void pll_clock(PllState &p, uint8_t v) {
    if ((v & p.line) != p.active_value || p.count >= CAPTURE_LIMIT) return;
    p.word = (p.word << 1) | (v & LINE_D0);
    ++p.count;
}

double gen_freq() {
    if (sim_settings.do_PLL == 0) return f_dds;
    if (main_pll.reg_R <= 0 || main_pll.reg_N < 0) return -1.0;
    return static_cast<double>(main_pll.reg_N) * f_dds / static_cast<double>(main_pll.reg_R);
}

// One conversion's sample, taken when the ADC is selected.
int sample_count() {
    const SimSettings &s = sim_settings;
    double F = 0.0;
    double p = sim_model_level(s, gen_freq(), s.do_PLL != 0, &F);
    // Without a signal (no PLL output, or a device frequency at or below 0) there is nothing
    // for the noise to ride on: the detector reads its floor exactly.
    if (s.noise_db != 0.0 && F > 0.0) p += s.noise_db * sim_noise_gauss();
    double count = std::trunc(sim_detector_count(s, p, F));
    if (!(count >= 0.0)) return 0;
    return count > ADC_MAX ? ADC_MAX : static_cast<int>(count);
}

void adc_clock() {
    ++adc_edges;
    int bit_index = adc_edges - ADC_LEAD_IN; // 1 = most significant bit
    if (bit_index >= 1 && bit_index <= ADC_BITS)
        adc_line = static_cast<uint8_t>((adc_count >> (ADC_BITS - bit_index)) & 1);
    else if (bit_index > ADC_BITS)
        adc_line = 0; // the converter shifts out zeros after its word
}

void data_write(uint8_t v) {
    uint8_t changed = data_reg ^ v;
    data_reg = v;
    if (changed == 0) return;
    uint8_t rise = changed & v;
    if (changed & LINE_D5) pll_enable_changed(main_pll, v);
    if (changed & LINE_D6) pll_enable_changed(aux_pll, v);
    if (rise & LINE_D4) {
        adc_count = sample_count();
        adc_edges = 0;
    } else if (changed & LINE_D4) {
        adc_line = 1;
    }
    if (rise & LINE_D1) {
        if (v & LINE_D2) {
            uint32_t bit = v & LINE_D0;
            if (dds_msb_first)
                dds_shift = ((dds_shift << 1) | bit) & dds_mask;
            else
                dds_shift = (dds_shift >> 1) | (bit != 0 ? dds_top_bit : 0u);
        }
        pll_clock(main_pll, v);
        pll_clock(aux_pll, v);
        if (v & LINE_D4) adc_clock();
    }
    if (rise & LINE_D3) f_dds = static_cast<double>(dds_shift) * dds_scale;
}

uint8_t read_reg(int address) {
    int offset = address - base;
    if (offset == 0) return data_reg;
    if (offset == STATUS_OFFSET) return adc_line != 0 ? STATUS_LINE_HIGH : STATUS_LINE_LOW;
    if (offset == CONTROL_OFFSET) return control_reg;
    return ABSENT_READ;
}

void write_reg(int address, uint8_t value) {
    int offset = address - base;
    if (offset == 0)
        data_write(value);
    else if (offset == CONTROL_OFFSET)
        control_reg = value;
}

// The devices under test as sim_dut names them.
struct DutName {
    const char *name;
    SimDut dut;
};
constexpr DutName DUT_NAMES[] = {{"through", SimDut::through},
                                 {"bandpass", SimDut::bandpass},
                                 {"notch", SimDut::notch},
                                 {"lowpass", SimDut::lowpass},
                                 {"highpass", SimDut::highpass}};

void read_dut(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '=')
        ++text;
    for (const DutName &n : DUT_NAMES) {
        size_t len = std::strlen(n.name);
        if (strncasecmp(text, n.name, len) == 0 &&
            (text[len] == '\0' || text[len] == ' ' || text[len] == '\t' || text[len] == '\r'))
            sim_settings.dut = n.dut;
    }
}

constexpr SimSettings default_settings() {
    SimSettings s{};
    s.lpt_base = 0x378;
    s.access_ns = 1000;
    s.gen_dbm = -12.0;
    s.ripple_db = 0.5;
    s.ripple_khz = 7000.0;
    s.dut = SimDut::bandpass;
    s.f0 = DEFAULT_F0;
    s.q = 50.0;
    s.loss_db = 1.5;
    s.order = DEFAULT_ORDER;
    s.atten_db = 0.0;
    s.det_slope = 25.0;
    s.det_icept = -88.0;
    s.det_tilt = 0.02;
    s.det_floor = DEFAULT_DET_FLOOR;
    s.det_top = DEFAULT_DET_TOP;
    s.adc_mv = DEFAULT_ADC_MV;
    s.noise_db = 0.1;
    s.seed = 1;
    s.fref = DEFAULT_FREF;
    s.DDS_load_bits = DEFAULT_DDS_BITS;
    s.DDS_MSB_first = 0;
    s.do_PLL = 0;
    s.PLL_U_type = 0;
    s.aux_PLL_U_type = 0;
    s.PLL_invert_EN = 0;
    s.aux_PLL_invert_EN = 0;
    s.ext_mult = 1.0;
    s.fofs = 0.0;
    return s;
}

} // namespace

SimSettings sim_settings = default_settings();

void sim_set_defaults() {
    sim_settings = default_settings();
}

const char *sim_dut_name(SimDut dut) {
    for (const DutName &n : DUT_NAMES)
        if (n.dut == dut) return n.name;
    return "";
}

void sim_init() {
    sim_set_defaults();
    SimSettings &s = sim_settings;
    load_port_address("sim_lpt_base", &s.lpt_base);
    load_i("sim_access_ns", &s.access_ns);
    load_f("sim_gen_dbm", &s.gen_dbm);
    load_f("sim_ripple_db", &s.ripple_db);
    load_f("sim_ripple_khz", &s.ripple_khz);
    read_dut(get_set_string("sim_dut"));
    load_f("sim_f0", &s.f0);
    load_f("sim_q", &s.q);
    load_f("sim_loss_db", &s.loss_db);
    load_f("sim_order", &s.order);
    load_f("sim_atten_db", &s.atten_db);
    load_f("sim_det_slope", &s.det_slope);
    load_f("sim_det_icept", &s.det_icept);
    load_f("sim_det_tilt", &s.det_tilt);
    load_f("sim_det_floor", &s.det_floor);
    load_f("sim_det_top", &s.det_top);
    load_f("sim_adc_mv", &s.adc_mv);
    load_f("sim_noise_db", &s.noise_db);
    load_i("sim_seed", &s.seed);

    load_f("fref", &s.fref);
    load_i("DDS_load_bits", &s.DDS_load_bits);
    load_i("DDS_MSB_first", &s.DDS_MSB_first);
    load_i("do_PLL", &s.do_PLL);
    load_i("PLL_U_type", &s.PLL_U_type);
    load_i("aux_PLL_U_type", &s.aux_PLL_U_type);
    load_i("PLL_invert_EN", &s.PLL_invert_EN);
    load_i("aux_PLL_invert_EN", &s.aux_PLL_invert_EN);
    load_f("ext_mult", &s.ext_mult);
    load_f("fofs", &s.fofs);
    sim_reset();
}

void sim_reset() {
    SimSettings &s = sim_settings;
    // The same limits as the program's own loader, so both see the same hardware; and
    // none of the model's divisions may meet a zero.
    if (!(s.fref > 0.0)) s.fref = DEFAULT_FREF;
    if (s.DDS_load_bits < 1 || s.DDS_load_bits > WORD_BITS) s.DDS_load_bits = DEFAULT_DDS_BITS;
    if (!(s.ext_mult >= 1.0)) s.ext_mult = 1.0;
    if (!(s.det_floor < s.det_top)) {
        s.det_floor = DEFAULT_DET_FLOOR;
        s.det_top = DEFAULT_DET_TOP;
    }
    if (!(s.adc_mv > 0.0)) s.adc_mv = DEFAULT_ADC_MV;
    if (!(s.f0 > 0.0)) s.f0 = DEFAULT_F0;
    if (!(s.order > 0.0)) s.order = DEFAULT_ORDER;
    if (s.access_ns < 0) s.access_ns = 0;

    base = s.lpt_base;
    access_ns = s.access_ns;
    data_reg = 0;
    control_reg = 0;

    dds_bits = s.DDS_load_bits;
    dds_msb_first = s.DDS_MSB_first != 0;
    dds_mask = dds_bits == WORD_BITS ? 0xFFFFFFFFu : (1u << dds_bits) - 1u;
    dds_top_bit = 1u << (dds_bits - 1);
    dds_scale = s.fref / std::ldexp(1.0, dds_bits);
    dds_shift = 0;
    f_dds = 0.0;

    pll_reset(main_pll, LINE_D5, s.PLL_U_type, s.PLL_invert_EN);
    pll_reset(aux_pll, LINE_D6, s.aux_PLL_U_type, s.aux_PLL_invert_EN);

    adc_count = 0;
    adc_edges = 0;
    adc_line = 1;
    sim_noise_seed(static_cast<uint64_t>(static_cast<int64_t>(s.seed)));
    pacing_start(access_ns, idle_access);
}

// Like an ISA printer port, an access takes its time; the register's effect happens within
// it.
uint8_t sim_port_read(int address) {
    if (access_ns == 0) return read_reg(address);
    const long end = pacing_enter();
    const uint8_t v = read_reg(address);
    pacing_leave(end);
    return v;
}

void sim_port_write(int address, uint8_t value) {
    if (access_ns == 0) {
        write_reg(address, value);
        return;
    }
    const long end = pacing_enter();
    write_reg(address, value);
    pacing_leave(end);
}

double sim_det_count(double p_dbm, double f_khz) {
    return sim_detector_count(sim_settings, p_dbm, f_khz);
}

long sim_pll_register(int aux, char reg) {
    const PllState &p = aux != 0 ? aux_pll : main_pll;
    switch (reg) {
    case 'C':
        return p.reg_C;
    case 'R':
        return p.reg_R;
    case 'N':
        return p.reg_N;
    default:
        return -1;
    }
}

double sim_dds_freq() {
    return f_dds;
}

double sim_gen_freq() {
    return gen_freq();
}

double sim_level_dbm() {
    double F = 0.0;
    return sim_model_level(sim_settings, gen_freq(), sim_settings.do_PLL != 0, &F);
}
