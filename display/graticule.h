// The graticule, drawn whole at start-up and rebuilt column by column during sweeps.
#pragma once

extern double next_decade_marker;
extern double next_subdecade_marker;

void draw_crt();
void restore_crt(int x);
void restore_log_crt(int x, double f);
void full_line(int x);
void erase_line(int x);
void hor_lines(int x);
void y_subgraticules(int x);
void x_subgraticules(int x);
double next_decade_f(double f);
double next_subdecade_f(double f);
void clear_labels();
void print_label(int x, double f);
