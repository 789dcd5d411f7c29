#include "display/graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/font.h"
#include "display/keyboard.h"
#include "display/screen_provider.h"
#include "display/screen_window.h"
#include "display/text_output.h"
#include "setup/messages.h"

uint8_t screen_pixels[SCREEN_HEIGHT][SCREEN_WIDTH];

const PaletteEntry screen_palette[SCREEN_COLOURS] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

bool screen_dirty = true;

namespace {

constexpr int MAX_X = SCREEN_WIDTH - 1;
constexpr int MAX_Y = SCREEN_HEIGHT - 1;
constexpr int WHITE = 15;
constexpr int COLOUR_MASK = SCREEN_COLOURS - 1;
constexpr uint8_t TOP_BIT = 0x80;

// The library state the drawing relies on; valid before gr_open too, so the surface can be
// drawn on without a screen.
int current_colour = WHITE;
int vp_left = 0, vp_top = 0, vp_right = MAX_X, vp_bottom = MAX_Y;
bool vp_clip = true;
int cp_x = 0, cp_y = 0;
bool is_open = false;
const ScreenProvider *provider = nullptr;
ScreenLoss closed_loss = ScreenLoss::none; // how the last screen closed

// The rectangle (absolute) that drawing may touch: the viewport when clipping, else the
// whole screen. Nothing is ever written outside the memory.
struct Bounds {
    int left, top, right, bottom;
};

// The rows drawing may touch besides, while a column is rebuilt in part (gr_limit_rows).
int rows_top = 0, rows_bottom = MAX_Y;

Bounds draw_bounds() {
    Bounds b = vp_clip ? Bounds{vp_left, vp_top, vp_right, vp_bottom} : Bounds{0, 0, MAX_X, MAX_Y};
    if (b.top < rows_top) b.top = rows_top;
    if (b.bottom > rows_bottom) b.bottom = rows_bottom;
    return b;
}

// The rows drawn in each column since it was last claimed; top > bottom is none. All of the
// screen is drawn until claimed.
int16_t dirt_top[SCREEN_WIDTH];
int16_t dirt_bottom[SCREEN_WIDTH];

void mark_all_dirty() {
    for (int x = 0; x < SCREEN_WIDTH; x++) {
        dirt_top[x] = 0;
        dirt_bottom[x] = MAX_Y;
    }
}

struct AllDirtyAtStart {
    AllDirtyAtStart() { mark_all_dirty(); }
} all_dirty_at_start;

inline void mark_dirty(long x, long top, long bottom) {
    if (top < dirt_top[x]) dirt_top[x] = static_cast<int16_t>(top);
    if (bottom > dirt_bottom[x]) dirt_bottom[x] = static_cast<int16_t>(bottom);
}

inline void plot_abs(const Bounds &b, long ax, long ay, int c) {
    if (ax < b.left || ax > b.right || ay < b.top || ay > b.bottom) return;
    screen_pixels[ay][ax] = static_cast<uint8_t>(c);
    mark_dirty(ax, ay, ay);
}

// floor(n / d) for d > 0.
inline long long floor_div(long long n, long long d) {
    long long q = n / d;
    if ((n % d != 0) && (n < 0)) q--;
    return q;
}

// Bresenham's line in closed form: the pixel of step i along the major axis is computed
// directly, so the steps can be limited to the visible range (a huge line costs no more
// than a short one) and the result does not depend on the order of the end points.
void line_abs(long long x1, long long y1, long long x2, long long y2, int c) {
    const Bounds b = draw_bounds();
    const bool steep = (y2 > y1 ? y2 - y1 : y1 - y2) > (x2 > x1 ? x2 - x1 : x1 - x2);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const long long dx = x2 - x1;
    const long long dy = y2 > y1 ? y2 - y1 : y1 - y2;
    const long long sy = y2 >= y1 ? 1 : -1;
    // The visible range of the major coordinate.
    long long lo = steep ? b.top : b.left;
    long long hi = steep ? b.bottom : b.right;
    if (lo < x1) lo = x1;
    if (hi > x2) hi = x2;
    if (dy == 0) {
        // Horizontal and vertical lines (every graticule column rebuild) need no stepping.
        const long long minor_lo = steep ? b.left : b.top;
        const long long minor_hi = steep ? b.right : b.bottom;
        if (y1 < minor_lo || y1 > minor_hi || lo > hi) return;
        if (steep) {
            for (long long major = lo; major <= hi; major++)
                screen_pixels[major][y1] = static_cast<uint8_t>(c);
            mark_dirty(y1, lo, hi);
        } else {
            std::memset(&screen_pixels[y1][lo], c, static_cast<size_t>(hi - lo + 1));
            for (long long x = lo; x <= hi; x++)
                mark_dirty(x, y1, y1);
        }
        screen_dirty = true;
        return;
    }
    for (long long major = lo; major <= hi; major++) {
        const long long i = major - x1;
        const long long minor = dx == 0 ? y1 : y1 + sy * floor_div(2 * i * dy + dx, 2 * dx);
        if (steep)
            plot_abs(b, minor, major, c);
        else
            plot_abs(b, major, minor, c);
    }
    screen_dirty = true;
}

void draw_text(int x, int y, const char *s) {
    const Bounds b = draw_bounds();
    long ax = static_cast<long>(vp_left) + x;
    const long ay = static_cast<long>(vp_top) + y;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        const uint8_t *glyph = font_8x8[*p];
        for (int row = 0; row < FONT_CELL; row++) {
            const uint8_t bits = glyph[row];
            if (bits == 0) continue;
            for (int col = 0; col < FONT_CELL; col++)
                if (bits & (TOP_BIT >> col)) plot_abs(b, ax + col, ay + row, current_colour);
        }
        ax += FONT_CELL;
    }
    screen_dirty = true;
}

// The screen is shown by a window unless the keys come from a script (then only when
// TROLMER_VIDEO=window asks for one), or TROLMER_VIDEO=none asks for no screen at all.
bool window_wanted() {
    const char *video = std::getenv("TROLMER_VIDEO");
    if (video && std::strcmp(video, "window") == 0) return true;
    if (video && std::strcmp(video, "none") == 0) return false;
    const char *keys = std::getenv("TROLMER_KEYS");
    return !(keys && *keys) && !kb_scripted();
}

} // namespace

bool gr_open() {
    if (is_open) gr_close();
    std::memset(screen_pixels, BLACK, sizeof screen_pixels);
    mark_all_dirty();
    rows_top = 0;
    rows_bottom = MAX_Y;
    current_colour = WHITE;
    vp_left = 0;
    vp_top = 0;
    vp_right = MAX_X;
    vp_bottom = MAX_Y;
    vp_clip = true;
    cp_x = 0;
    cp_y = 0;
    screen_dirty = true;
    closed_loss = ScreenLoss::none;
    provider = window_wanted() ? &window_screen : nullptr;
    if (provider && !provider->open()) {
        provider = nullptr;
        return false;
    }
    is_open = true;
    set_message_line(timed_message, MSG_ROW_CHARS);
    set_screen_keeper(screen_refresh);
    return true;
}

void gr_close() {
    if (provider) provider->close();
    // Known for sure only now that the window is closed (an opening still under way has ended).
    closed_loss = gr_screen_loss();
    provider = nullptr;
    is_open = false;
    set_message_line(nullptr, 0);
    set_screen_keeper(nullptr);
}

bool gr_is_open() {
    return is_open;
}

ScreenLoss gr_screen_loss() {
    if (!provider) return closed_loss;
    if (provider != &window_screen) return ScreenLoss::none;
    if (window_open_failed()) return ScreenLoss::not_opened;
    return window_display_lost() ? ScreenLoss::display_gone : ScreenLoss::none;
}

void screen_refresh() {
    if (provider) provider->refresh();
}

void screen_wait(int ms) {
    if (provider) provider->wait(ms);
}

bool screen_shown() {
    return provider != nullptr;
}

void setcolor(int c) {
    current_colour = c & COLOUR_MASK;
}
int getcolor() {
    return current_colour;
}
int getbkcolor() {
    return BLACK;
}

void line(int x1, int y1, int x2, int y2) {
    line_abs(static_cast<long long>(vp_left) + x1, static_cast<long long>(vp_top) + y1,
             static_cast<long long>(vp_left) + x2, static_cast<long long>(vp_top) + y2,
             current_colour);
}

void putpixel(int x, int y, int c) {
    plot_abs(draw_bounds(), static_cast<long>(vp_left) + x, static_cast<long>(vp_top) + y,
             c & COLOUR_MASK);
    screen_dirty = true;
}

void clear_box(int left, int top, int right, int bottom) {
    if (right > getmaxx()) right = getmaxx();
    if (left > right) return;
    setviewport(left, top, right, bottom, 1);
    clearviewport();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

void gr_surface_changed() {
    mark_all_dirty();
}

bool gr_column_dirt(int x, int *top, int *bottom) {
    if (x < 0 || x > MAX_X || dirt_top[x] > dirt_bottom[x]) return false;
    *top = dirt_top[x];
    *bottom = dirt_bottom[x];
    return true;
}

void gr_column_claim(int x) {
    if (x < 0 || x > MAX_X) return;
    dirt_top[x] = MAX_Y;
    dirt_bottom[x] = 0;
}

void gr_limit_rows(int top, int bottom) {
    rows_top = top;
    rows_bottom = bottom;
}

void gr_unlimit_rows() {
    rows_top = 0;
    rows_bottom = MAX_Y;
}

int getpixel(int x, int y) {
    const long ax = static_cast<long>(vp_left) + x;
    const long ay = static_cast<long>(vp_top) + y;
    if (ax < 0 || ax > MAX_X || ay < 0 || ay > MAX_Y) return BLACK;
    return screen_pixels[ay][ax];
}

void rectangle(int left, int top, int right, int bottom) {
    line(left, top, right, top);
    line(right, top, right, bottom);
    line(right, bottom, left, bottom);
    line(left, bottom, left, top);
}

void setviewport(int left, int top, int right, int bottom, int clip) {
    // A rectangle that is not on the screen is refused and the old viewport stays.
    if (left < 0 || top < 0 || right > MAX_X || bottom > MAX_Y || left > right || top > bottom)
        return;
    vp_left = left;
    vp_top = top;
    vp_right = right;
    vp_bottom = bottom;
    vp_clip = clip != 0;
    cp_x = 0;
    cp_y = 0;
}

void clearviewport() {
    for (int y = vp_top; y <= vp_bottom; y++)
        std::memset(&screen_pixels[y][vp_left], BLACK, static_cast<size_t>(vp_right - vp_left + 1));
    for (int x = vp_left; x <= vp_right; x++)
        mark_dirty(x, vp_top, vp_bottom);
    cp_x = 0;
    cp_y = 0;
    screen_dirty = true;
}

void moveto(int x, int y) {
    cp_x = x;
    cp_y = y;
}

void outtext(const char *s) {
    draw_text(cp_x, cp_y, s);
    cp_x += textwidth(s);
}

void outtextxy(int x, int y, const char *s) {
    draw_text(x, y, s);
}

int textwidth(const char *s) {
    return FONT_CELL * static_cast<int>(std::strlen(s));
}
int textheight(const char *) {
    return FONT_CELL;
}
int getmaxx() {
    return MAX_X;
}
int getmaxy() {
    return MAX_Y;
}
int getx() {
    return cp_x;
}
int gety() {
    return cp_y;
}
