// The graphics surface: 640 x 480 pixels of colour numbers 0-15, with the drawing
// operations the program uses. All drawing goes to this in-memory surface; the window
// provider only shows it, and the BMP dump reads it back.
#pragma once

#include <cstdint>

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int SCREEN_COLOURS = 16;

// Colour numbers the program draws with.
enum : int {
    BLACK = 0,
    GREEN = 2,
    CYAN = 3,
    BROWN = 6,
    LIGHTGRAY = 7,
    LIGHTGREEN = 10,
    YELLOW = 14,
};

// The pixels, row by row; screen_pixels[y][x] is the colour number of pixel (x, y).
extern uint8_t screen_pixels[SCREEN_HEIGHT][SCREEN_WIDTH];

// RGB of the 16 colour numbers (the palette of the colour BMP dump).
struct PaletteEntry {
    uint8_t red, green, blue;
};
extern const PaletteEntry screen_palette[SCREEN_COLOURS];

// Opens the screen: the surface is cleared to black, the viewport is the whole screen with
// clipping on, colour 15 is current, and the provider chosen at start-up shows it.
// Returns false (after a console message) when no screen can be opened.
bool gr_open();
void gr_close();
bool gr_is_open();
// How the screen went away, if it did: the window never came up after all (the run ends as
// if it had not opened), or the display it was on has gone (the run ends as if the window had
// been closed). After gr_close, how the screen that was open went.
enum class ScreenLoss { none, not_opened, display_gone };
ScreenLoss gr_screen_loss();

void setcolor(int c);
int getcolor();
int getbkcolor();
void line(int x1, int y1, int x2, int y2);
void putpixel(int x, int y, int c);
int getpixel(int x, int y);

// Code that writes screen_pixels itself, past the operations here, says so with this: every
// column then counts as drawn on.
void gr_surface_changed();
// What has been drawn in a column (absolute x) since it was last claimed: false when
// nothing, else its top and bottom rows. A column rebuilt whole is claimed, so that the next
// rebuild need only go over what has been drawn on it since. Until claimed, all is drawn.
bool gr_column_dirt(int x, int *top, int *bottom);
void gr_column_claim(int x);
// Drawing touches only rows top to bottom (absolute) besides its other limits, until undone.
void gr_limit_rows(int top, int bottom);
void gr_unlimit_rows();
void rectangle(int left, int top, int right, int bottom);
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();
// Clears the screen rectangle (left, top)-(right, bottom), inclusive, and leaves the whole
// screen as the viewport. A rectangle reaching past the right edge (a text too long for the
// screen) is cleared only on the screen, since a viewport off it would be refused.
void clear_box(int left, int top, int right, int bottom);
void moveto(int x, int y);
// The current position, relative to the viewport.
int getx();
int gety();
void outtext(const char *s);
void outtextxy(int x, int y, const char *s);
int textwidth(const char *s);
int textheight(const char *s);
int getmaxx();
int getmaxy();
