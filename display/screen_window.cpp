#include "display/screen_window.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "display/display_loss.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "display/window_keys.h"
#include "display/window_scale.h"

// The window lives on a thread of its own: everything SDL does (window, events, drawing)
// happens there, so the program's thread never waits for the display. The program hands it
// a copy of the surface at most about 60 times a second and takes the keys it collected.
// The window is drawn in software into its own surface (no renderer, no OpenGL driver), and
// only the part of the picture that changed since it was last shown.

namespace {

constexpr int FRAME_MS = 16;         // at most about 60 frames a second
constexpr int EVENT_WAIT_MS = 8;     // how long the window thread sleeps between looks
constexpr int KEY_RING = 256;        // a power of two: the counters wrap with it
constexpr double SCREEN_SHARE = 0.9; // the first window size leaves room around it
constexpr const char *WINDOW_TITLE = "trolmer";
constexpr const char *CONSOLE_VIDEO_DRIVER = "kmsdrm";
// The window thread takes none of these. SIGINT and SIGTERM reach the program's own
// handlers; SIGPIPE, raised by a write to an X server that has gone, would end the process
// there and then: blocked, it leaves the write an error, which Xlib reports as a lost display.
constexpr int WINDOW_THREAD_BLOCKED[] = {SIGINT, SIGTERM, SIGPIPE};

// Shared between the program's thread and the window thread, under `lock`.
std::mutex lock;
std::condition_variable changed; // a key came, the window closed, or it opened
uint8_t shared_frame[SCREEN_HEIGHT][SCREEN_WIDTH];
bool frame_ready = false;
bool stop = false;
bool started = false; // the window thread has finished opening (well or not)
bool open_ok = false;
bool finished = false; // the window thread has returned and can be joined
// The window thread could not open the window after the program had gone on without it.
std::atomic<bool> open_failed{false};

std::thread window_thread;
bool running = false;

// Keys typed, as the bytes the program reads; the scan code follows its 0 prefix. One
// writer (the window thread) and one reader (the program), so the counters are enough.
uint8_t ring[KEY_RING];
std::atomic<unsigned> ring_head{0};
std::atomic<unsigned> ring_tail{0};
std::atomic<bool> close_requested{false};
// The X display went away under the window; its thread is stopped for good.
std::atomic<bool> display_lost{false};
// The console has been told that no window could be opened: a display found gone after
// that, while the opening is wound up, no longer makes the run one that lost its window.
std::atomic<bool> said_no_window{false};

// The program's thread: when it next looks at events and hands over a frame, on the coarse
// monotonic clock, which costs a few nanoseconds to read (the sweep asks after every point).
long long next_frame_ms = 0;

long long coarse_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- the window thread ----

// SDL is loaded when a window is first wanted: a run without one never maps it and the few
// dozen libraries it brings, which would be most of its start-up time.
constexpr const char *SDL_LIBRARY = "libSDL2-2.0.so.0";
// clang-format off
#define SDL_CALLS(X) \
    X(CreateRGBSurfaceWithFormat) \
    X(CreateWindow) \
    X(DestroyWindow) \
    X(FillRect) \
    X(FreeSurface) \
    X(GetCurrentVideoDriver) \
    X(GetDisplayUsableBounds) \
    X(GetError) \
    X(GetTicks) \
    X(GetWindowSize) \
    X(GetWindowSurface) \
    X(Init) \
    X(LockSurface) \
    X(MapRGB) \
    X(PollEvent) \
    X(Quit) \
    X(SetError) \
    X(SetHint) \
    X(SetWindowMinimumSize) \
    X(ShowWindow) \
    X(SoftStretchLinear) \
    X(StartTextInput) \
    X(UnlockSurface) \
    X(UpdateWindowSurface) \
    X(UpdateWindowSurfaceRects) \
    X(WaitEventTimeout) \
    X(UpperBlitScaled)
// clang-format on
#define SDL_CALL_POINTER(name) decltype(&SDL_##name) name = nullptr;
struct SdlCalls {
    SDL_CALLS(SDL_CALL_POINTER)
};
#undef SDL_CALL_POINTER
SdlCalls sdl;
void *sdl_library = nullptr;

// False, with the reason in *why, when SDL cannot be loaded whole.
bool load_sdl(const char **why) {
    if (sdl_library) return true;
    void *lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        *why = dlerror();
        return false;
    }
    SdlCalls calls;
    bool complete = true;
#define SDL_CALL_RESOLVE(name)                                                                     \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(lib, "SDL_" #name));                 \
    complete = complete && calls.name != nullptr;
    SDL_CALLS(SDL_CALL_RESOLVE)
#undef SDL_CALL_RESOLVE
    if (!complete) {
        *why = "the SDL library lacks functions the window needs";
        dlclose(lib);
        return false;
    }
    sdl = calls;
    sdl_library = lib;
    return true;
}

SDL_Window *window = nullptr;
// The frame on show (or about to be) and the one just handed over.
uint8_t shown_frame[SCREEN_HEIGHT][SCREEN_WIDTH];
uint8_t incoming_frame[SCREEN_HEIGHT][SCREEN_WIDTH];
// What of shown_frame has not reached the window yet; the whole window after it was
// exposed or resized.
FrameRect pending = {0, 0, 0, 0};
bool full_redraw = true;
// The colours as pixels of the window surface's format.
uint32_t window_colour[SCREEN_COLOURS];
uint32_t colour_format = 0;
// The whole picture at its own size, for the window sizes and pixel formats that the whole
// scaling below does not serve; made when first needed.
SDL_Surface *picture = nullptr;
uint32_t picture_colour[SCREEN_COLOURS];
// A key handled from its key-down event may also come as text input: drop that text.
bool drop_text = false;

// Publishes n bytes at once, so the reader never sees a 0 prefix without its scan code.
void push_bytes(const uint8_t *bytes, unsigned n) {
    const unsigned head = ring_head.load(std::memory_order_relaxed);
    if (head - ring_tail.load(std::memory_order_acquire) + n > KEY_RING) return; // far ahead
    for (unsigned i = 0; i < n; i++)
        ring[(head + i) % KEY_RING] = bytes[i];
    ring_head.store(head + n, std::memory_order_release);
}

// Turns a key-down event into the bytes the program expects. Returns false for keys whose
// character comes as text input instead.
bool key_down(const SDL_Keysym &k) {
    const KeyBytes b = window_key_bytes(k.sym, k.mod);
    if (b.count == 0) return false;
    push_bytes(b.bytes, static_cast<unsigned>(b.count));
    return true;
}

// Text input arrives as UTF-8; each character the code page has becomes its code.
void text_input(const char *text) {
    uint8_t codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    const int n = window_text_codes(text, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    push_bytes(codes, static_cast<unsigned>(n));
}

// A left click inside the picture: its position in screen pixels, then the click key.
void mouse_click(int win_x, int win_y) {
    int win_w = 0, win_h = 0;
    sdl.GetWindowSize(window, &win_w, &win_h);
    // The window surface has the window's size in pixels.
    const SDL_Surface *s = sdl.GetWindowSurface(window);
    if (!s || win_w <= 0 || win_h <= 0) return;
    const int out_w = s->w, out_h = s->h;
    const PictureRect r = picture_rect(out_w, out_h);
    if (r.w <= 0 || r.h <= 0) return;
    // Window points to output pixels (they differ on a high-density display), then to the
    // picture's own pixels.
    const long long ox = static_cast<long long>(win_x) * out_w / win_w - r.x;
    const long long oy = static_cast<long long>(win_y) * out_h / win_h - r.y;
    if (ox < 0 || oy < 0 || ox >= r.w || oy >= r.h) return;
    kb_set_click_position(static_cast<int>(ox * SCREEN_WIDTH / r.w),
                          static_cast<int>(oy * SCREEN_HEIGHT / r.h));
    const uint8_t click[2] = {0, SCAN_CLICK};
    push_bytes(click, 2);
}

void mouse_wheel(const SDL_MouseWheelEvent &w) {
    int steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
    if (steps == 0) return;
    const uint8_t wheel[2] = {0, static_cast<uint8_t>(steps > 0 ? SCAN_WHEEL_UP : SCAN_WHEEL_DOWN)};
    push_bytes(wheel, 2);
}

void handle(const SDL_Event &ev, bool *redraw) {
    const bool after_key = drop_text;
    drop_text = false;
    switch (ev.type) {
    case SDL_QUIT:
        close_requested.store(true);
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close_requested.store(true);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            *redraw = true; // the window's contents are to be shown anew
            break;
        default:
            break; // focus, pointer and the like change nothing on show
        }
        break;
    case SDL_KEYDOWN:
        drop_text = key_down(ev.key.keysym);
        break;
    case SDL_TEXTINPUT:
        if (!after_key) text_input(ev.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT) mouse_click(ev.button.x, ev.button.y);
        break;
    case SDL_MOUSEWHEEL:
        mouse_wheel(ev.wheel);
        break;
    default:
        break;
    }
}

void make_colours(uint32_t *colour, const SDL_PixelFormat *format) {
    for (int i = 0; i < SCREEN_COLOURS; i++)
        colour[i] = sdl.MapRGB(format, screen_palette[i].red, screen_palette[i].green,
                               screen_palette[i].blue);
}

FrameRect rect_union(FrameRect a, FrameRect b) {
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

constexpr FrameRect WHOLE_FRAME = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Scaled down, or in a window surface of another pixel size: the whole picture is drawn at
// its own size and stretched into place (blended when scaled down, so that thin lines stay
// visible). Returns the part of the window drawn.
SDL_Rect draw_stretched(SDL_Surface *s, const PictureRect &r) {
    const bool same_format = s->format->BytesPerPixel == 4;
    const uint32_t format =
        same_format ? s->format->format : static_cast<uint32_t>(SDL_PIXELFORMAT_ARGB8888);
    if (picture && picture->format->format != format) {
        sdl.FreeSurface(picture);
        picture = nullptr;
    }
    if (!picture) {
        picture = sdl.CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32, format);
        if (!picture) return {0, 0, 0, 0};
        make_colours(picture_colour, picture->format);
    }
    scale_frame_rect(shown_frame, WHOLE_FRAME, 1, picture_colour,
                     static_cast<uint8_t *>(picture->pixels), picture->pitch);
    SDL_Rect dest = {r.x, r.y, r.w, r.h};
    if (same_format && !r.whole_scale)
        sdl.SoftStretchLinear(picture, nullptr, s, &dest);
    else
        sdl.UpperBlitScaled(picture, nullptr, s, &dest);
    return {r.x, r.y, r.w, r.h};
}

// Shows what changed of the picture (all of it after an expose or a resize). False when the
// window surface could not be had; the next look tries again, in full.
bool present() {
    SDL_Surface *s = sdl.GetWindowSurface(window);
    if (!s) return false;
    if (s->format->format != colour_format) {
        make_colours(window_colour, s->format);
        colour_format = s->format->format;
        full_redraw = true;
    }
    const PictureRect r = picture_rect(s->w, s->h);
    if (full_redraw) {
        sdl.FillRect(s, nullptr, window_colour[BLACK]);
        pending = WHOLE_FRAME;
    }
    SDL_Rect dest = {0, 0, 0, 0};
    if (r.w > 0 && r.h > 0 && pending.w > 0 && pending.h > 0) {
        if (r.whole_scale && s->format->BytesPerPixel == 4) {
            const int scale = r.w / SCREEN_WIDTH;
            const bool locked = SDL_MUSTLOCK(s) && sdl.LockSurface(s) == 0;
            if (!SDL_MUSTLOCK(s) || locked) {
                uint8_t *origin = static_cast<uint8_t *>(s->pixels) +
                                  static_cast<ptrdiff_t>(r.y) * s->pitch +
                                  static_cast<ptrdiff_t>(r.x) * 4;
                scale_frame_rect(shown_frame, pending, scale, window_colour, origin, s->pitch);
                dest = {r.x + pending.x * scale, r.y + pending.y * scale, pending.w * scale,
                        pending.h * scale};
            }
            if (locked) sdl.UnlockSurface(s);
        } else {
            dest = draw_stretched(s, r);
        }
        // Nothing could be drawn (the surface would not lock, no memory): all of it next time.
        if (dest.w <= 0) {
            full_redraw = true;
            return false;
        }
    }
    const int shown = full_redraw ? sdl.UpdateWindowSurface(window)
                                  : sdl.UpdateWindowSurfaceRects(window, &dest, 1);
    if (shown != 0) {
        full_redraw = true;
        return false;
    }
    full_redraw = false;
    pending = {0, 0, 0, 0};
    return true;
}

// The largest whole scale at which the window fits on the display.
int initial_scale() {
    SDL_Rect r;
    if (sdl.GetDisplayUsableBounds(0, &r) != 0) return 1;
    int scale = 1;
    while ((scale + 1) * SCREEN_WIDTH <= r.w * SCREEN_SHARE &&
           (scale + 1) * SCREEN_HEIGHT <= r.h * SCREEN_SHARE)
        scale++;
    return scale;
}

void destroy_window() {
    if (picture) sdl.FreeSurface(picture);
    if (window) sdl.DestroyWindow(window);
    picture = nullptr;
    window = nullptr;
    colour_format = 0;
    sdl.Quit();
}

// The X display went away under the window: the program sees the window closed.
void note_display_lost() {
    display_lost.store(true);
    if (said_no_window.load()) open_failed.store(true);
    close_requested.store(true);
    {
        std::lock_guard<std::mutex> g(lock);
        started = true; // an opening that was under way has failed
    }
    changed.notify_all();
}

void say_no_window(const char *what, const char *reason) {
    std::printf("Cannot open the screen window (%s: %s).\n"
                "Set DISPLAY to a running X display, start the program under xvfb-run, or run "
                "it scripted with TROLMER_KEYS=<key script>.\n",
                what, reason);
    std::fflush(stdout);
}

// An opening cut short by the display going away ends the run as a lost display does.
bool fail(const char *what) {
    if (display_loss_seen()) {
        note_display_lost();
    } else {
        said_no_window.store(true);
        say_no_window(what, sdl.GetError());
        display_loss_watch_end();
    }
    destroy_window();
    return false;
}

// Without a display SDL falls back to drivers that show nothing, where nobody could see the
// screen or type a key; those count only when the user asks for them by name.
bool real_display() {
    const char *driver = sdl.GetCurrentVideoDriver();
    if (std::getenv("SDL_VIDEODRIVER")) return true;
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool display_named() {
    return std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") ||
           std::getenv("WAYLAND_DISPLAY");
}

bool create_window() {
    const char *why = nullptr;
    if (!load_sdl(&why)) {
        say_no_window("no SDL", why);
        return false;
    }
    // SIGINT and SIGTERM are the keyboard's. The window surface is drawn in software: asked
    // for nothing else, SDL would back it with an OpenGL renderer.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With neither an X nor a Wayland display named, only the console's own display can
    // work; trying the others would only add their complaints to ours.
    if (!display_named()) sdl.SetHint(SDL_HINT_VIDEODRIVER, CONSOLE_VIDEO_DRIVER);
    display_loss_watch(note_display_lost);
    if (sdl.Init(SDL_INIT_VIDEO) != 0) return fail("no display");
    if (!real_display()) {
        sdl.SetError("only an invisible video driver is available");
        return fail("no display");
    }
    const int scale = initial_scale();
    window = sdl.CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) return fail("window");
    // Shown only with its minimum size set, so that the window manager has it from the start.
    sdl.SetWindowMinimumSize(window, SCREEN_WIDTH, SCREEN_HEIGHT);
    sdl.ShowWindow(window);
    if (!sdl.GetWindowSurface(window)) return fail("window surface");
    full_redraw = true;
    pending = {0, 0, 0, 0};
    sdl.StartTextInput();
    display_loss_watch_end();
    return true;
}

void show_window() {
    Uint32 last_present = 0;
    for (;;) {
        SDL_Event ev;
        const unsigned keys_before = ring_head.load(std::memory_order_relaxed);
        bool redraw = false;
        if (sdl.WaitEventTimeout(&ev, EVENT_WAIT_MS)) {
            handle(ev, &redraw);
            while (sdl.PollEvent(&ev))
                handle(ev, &redraw);
        }
        if (redraw) full_redraw = true;
        const bool wake =
            ring_head.load(std::memory_order_relaxed) != keys_before || close_requested.load();
        bool new_frame = false;
        {
            std::lock_guard<std::mutex> g(lock);
            if (stop) break;
            if (frame_ready) {
                std::memcpy(incoming_frame, shared_frame, sizeof incoming_frame);
                frame_ready = false;
                new_frame = true;
            }
        }
        if (wake) changed.notify_all();
        if (new_frame) {
            const FrameRect change = frame_changes(shown_frame, incoming_frame);
            if (change.w > 0) {
                pending = rect_union(pending, change);
                std::memcpy(shown_frame, incoming_frame, sizeof shown_frame);
            }
        }
        const bool due = full_redraw || pending.w > 0;
        const Uint32 now = sdl.GetTicks();
        if (due && now - last_present >= static_cast<Uint32>(FRAME_MS)) {
            present();
            last_present = now;
        }
    }
}

void window_main() {
    const bool ok = create_window();
    {
        std::lock_guard<std::mutex> g(lock);
        started = true;
        open_ok = ok;
    }
    if (!ok && (said_no_window.load() || !display_lost.load())) {
        // The program may be sweeping already: it ends as for a window that never opened.
        open_failed.store(true);
        close_requested.store(true);
    }
    changed.notify_all();
    if (ok) {
        show_window();
        destroy_window();
    }
    {
        std::lock_guard<std::mutex> g(lock);
        finished = true;
    }
    changed.notify_all();
}

// ---- the program's thread ----

void hand_over_frame() {
    {
        std::lock_guard<std::mutex> g(lock);
        std::memcpy(shared_frame, screen_pixels, sizeof shared_frame);
        frame_ready = true;
    }
    screen_dirty = false;
    next_frame_ms = coarse_ms() + FRAME_MS;
}

void note_close() {
    if (close_requested.load(std::memory_order_relaxed)) kb_request_quit();
}

// Waits for the window thread to return. Without its display it never does, whenever the
// display went (even while the thread was closing the window): the process ends without it.
void end_window_thread() {
    bool returned;
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [] { return finished || display_lost.load(); });
        returned = finished;
    }
    if (returned)
        window_thread.join();
    else
        window_thread.detach();
}

bool window_open() {
    if (running) return true;
    ring_head.store(0);
    ring_tail.store(0);
    close_requested.store(false);
    open_failed.store(false);
    said_no_window.store(false);
    stop = false;
    started = false;
    open_ok = false;
    finished = false;
    frame_ready = false;
    std::memcpy(shared_frame, screen_pixels, sizeof shared_frame);
    std::memcpy(shown_frame, screen_pixels, sizeof shown_frame);
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : WINDOW_THREAD_BLOCKED)
        sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    window_thread = std::thread(window_main);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    running = true;
    screen_dirty = false;
    next_frame_ms = coarse_ms() + FRAME_MS;
    // A named display: the window comes up while the program starts sweeping (a display that
    // turns out not to work ends the run). With none named, only the console's display can
    // answer, and at once.
    if (display_named()) return true;
    bool ok;
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [] { return started; });
        ok = open_ok;
    }
    if (!ok) {
        running = false;
        open_failed.store(false);
        end_window_thread();
        return false;
    }
    return true;
}

void window_close() {
    if (!running) return;
    running = false;
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
    }
    end_window_thread();
}

void window_refresh() {
    const long long now = coarse_ms();
    if (now < next_frame_ms) return;
    note_close();
    if (screen_dirty)
        hand_over_frame();
    else
        next_frame_ms = now + FRAME_MS;
}

// Sleeps in slices, handing over frames, until ms have passed or the program is to end.
void window_wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        note_close();
        if (screen_dirty) hand_over_frame();
        if (kb_quit_requested()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        // Waits to the moment itself: a wait cut to whole milliseconds would spin through
        // the last one.
        const auto until = std::min(end, now + std::chrono::milliseconds(FRAME_MS));
        std::unique_lock<std::mutex> g(lock);
        changed.wait_until(g, until);
    }
}

bool keys_waiting() {
    return ring_head.load(std::memory_order_acquire) != ring_tail.load(std::memory_order_relaxed);
}

int keys_take() {
    const unsigned tail = ring_tail.load(std::memory_order_relaxed);
    if (ring_head.load(std::memory_order_acquire) != tail) {
        const int key = ring[tail % KEY_RING];
        ring_tail.store(tail + 1, std::memory_order_release);
        return key;
    }
    return running ? KEY_NONE : KEY_END;
}

void keys_pass_ended(bool) {}

} // namespace

bool window_display_lost() {
    return display_lost.load();
}

bool window_open_failed() {
    return open_failed.load();
}

const ScreenProvider window_screen = {window_open, window_close, window_refresh, window_wait};
const KeyProvider window_keys = {keys_waiting, keys_take, keys_pass_ended};
