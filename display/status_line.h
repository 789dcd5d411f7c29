// The status line below the centre/span line (an addition): the limit mask's verdict, how
// the instrument is reached, whether it was found, the hold trace, the markers' search
// band, a pause, the corrections and frequency conversions in force, and the passes per
// second. It owns its band: two rows of the graticule's width, filled in that order; what
// does not fit leaves out the least important parts first.
#pragma once

// Counts a pass; complete passes give the rate, measured over at least a second.
void status_pass_ended(bool complete);
// The same for a complete pass that ended at the given time in seconds (tests).
void status_pass_ended_at(double seconds);
// The pause of the space key begins or ends.
void status_set_paused(bool paused);
// The line's text as drawn, its rows separated by a line feed, in STATUS_BUF bytes.
constexpr int STATUS_BUF = 128;
void status_text(char *text);
// Draws the line; without force only when its text changed.
void draw_status_line(bool force);
// The last measured rate in complete passes per second; 0 while none is known (before a
// second of passes has been measured since the sweep call began or the pause ended).
double status_pass_rate();
// Starts the rate measurement afresh (a new sweep call, a test): the rate is unknown until
// a second of passes has been measured.
void status_reset_rate();
// The limit mask's verdict, shown first on the line: none (no mask checked), waiting for
// a complete pass, a pass the mask covered no reading of, or PASS / FAIL with the worst
// margin (dB) and its frequency (kHz).
enum class MaskStatus { none, waiting, no_points, pass, fail };
void status_set_mask(MaskStatus status, double worst_margin, double worst_f);
// The average over passes: AVG k/N while count (N) is above 1, k the complete passes its
// mean holds.
void status_set_average(int passes, int count);
// The markers' search band is in force (Home, End and the peak tracking search within it).
void status_set_band(bool in_force);
