// The keyboard and the millisecond wait. Keys arrive as the PC delivers them: printable
// characters as their codes, Enter 13, Escape 27, Backspace 8, and the extended keys as 0
// followed by the PC scan code on the next read.
#pragma once

constexpr int KEY_ESC = 27;
constexpr int KEY_ENTER = 13;
constexpr int KEY_BACKSPACE = 8;

// Chooses the keyboard provider (the key script named by TROLMER_KEYS, else the window)
// and, for a script, reads and checks it. Returns 0, or EXIT_USAGE when the script
// is refused (after a console message naming the bad token and its line).
int kb_open();
// Uses the key script in the file path (tests call it directly). Same result as kb_open().
int kb_open_script(const char *path);

int getch(); // waits for a key
// What getch_unless returns when woken before a key came.
constexpr int KEY_WOKEN = -3;
// Waits for a key as getch does, unless woken() turns true first (it is asked between the
// slices of the wait); then returns KEY_WOKEN, and a key typed meanwhile stays waiting.
int getch_unless(bool (*woken)());
// Puts a key back in front of the waiting ones: the next getch returns it (the last put
// back first). For a reader that looked at a key meant for somebody else.
void kb_unget(int key);
// Where the last click landed, in screen pixels; the click itself arrives as 0 and
// SCAN_CLICK. The providers record the position as they deliver the click.
void kb_set_click_position(int x, int y);
void kb_click_position(int *x, int *y);
int kbhit(); // non-zero when a key is waiting; it stays waiting for getch()
// While getch waits for a key, wait(ms) spends each slice of the wait in place of the
// screen's plain wait (the remote server serves its clients there); nullptr: the plain wait.
void kb_set_wait(void (*wait)(int ms));
void delay(int ms);

// Called by the sweeps at the end of every pass (complete says whether the pass ran to its
// last point): scripted runs count complete passes with it and the window presents a frame.
void end_of_pass(bool complete);

// True once the program is to end as if Escape were pressed (script ended, window closed,
// SIGINT, SIGTERM or SIGHUP): every key read returns Escape from then on.
bool kb_quit_requested();
// Marks the program's start-up (on) and its end (!on). While it starts, SIGINT, SIGTERM and
// SIGHUP end the program at once, by the signal, since there is nothing to save yet; one
// that came before is taken at once.
void kb_starting(bool on);
// Makes the program end as if Escape were pressed (the window was closed).
void kb_request_quit();
// True when the keys come from a key script.
bool kb_scripted();
