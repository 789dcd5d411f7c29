// The help window beside the graticule.
#pragma once

constexpr const char *HELP_FNAME = "trolmvga.hlp";
// The window's left edge; it reaches the screen's right edge.
constexpr int HELP_WINDOW_LEFT = 480;

// One row of the built-in help text (nullptr: none): extra is the space above it beyond
// one line pitch.
struct HelpRow {
    const char *text = nullptr;
    int extra = 0;
};

// Shows the help window, or hides it when it is shown. It holds the help file when there
// is one, else the rows given (those of the current display mode).
void help(const HelpRow *rows, int count);

// The page of the additions in the same place (an addition itself), or hides it.
void additions_help(const HelpRow *rows, int count);

// True while the window shows either page.
bool help_shown();
