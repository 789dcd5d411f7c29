#include "display/screen_window.h"

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "display/window_keys.h"
#include "display/window_scale.h"

// The window lives on a thread of its own: everything SDL does (window, renderer, events)
// happens there, so the program's thread never waits for the display. The program hands it
// a copy of the surface at most about 60 times a second and takes the keys it collected.

namespace {

constexpr int FRAME_MS = 16;         // at most about 60 frames a second
constexpr int EVENT_WAIT_MS = 5;     // how long the window thread sleeps between looks
constexpr int KEY_RING = 256;        // a power of two: the counters wrap with it
constexpr double SCREEN_SHARE = 0.9; // the first window size leaves room around it
constexpr const char *WINDOW_TITLE = "trolmer";
constexpr const char *CONSOLE_VIDEO_DRIVER = "kmsdrm";
constexpr uint32_t OPAQUE = 0xFF000000u;

// Shared between the program's thread and the window thread, under `lock`.
std::mutex lock;
std::condition_variable changed; // a key came, the window closed, or it opened
uint8_t shared_frame[SCREEN_HEIGHT][SCREEN_WIDTH];
bool frame_ready = false;
bool stop = false;
bool started = false; // the window thread has finished opening (well or not)
bool open_ok = false;

std::thread window_thread;
bool running = false;

// Keys typed, as the bytes the program reads; the scan code follows its 0 prefix. One
// writer (the window thread) and one reader (the program), so the counters are enough.
uint8_t ring[KEY_RING];
std::atomic<unsigned> ring_head{0};
std::atomic<unsigned> ring_tail{0};
std::atomic<bool> close_requested{false};

// The program's thread: when it next looks at events and hands over a frame, on the coarse
// monotonic clock, which costs a few nanoseconds to read (the sweep asks after every point).
long long next_frame_ms = 0;

long long coarse_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- the window thread ----

SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
uint32_t argb[SCREEN_COLOURS];
uint8_t shown_frame[SCREEN_HEIGHT][SCREEN_WIDTH];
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
    int win_w = 0, win_h = 0, out_w = 0, out_h = 0;
    SDL_GetWindowSize(window, &win_w, &win_h);
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || win_w <= 0 || win_h <= 0)
        return;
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
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            close_requested.store(true);
        else
            *redraw = true; // exposed, resized, restored: show the picture again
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

void present() {
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < SCREEN_HEIGHT; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) +
                                                         static_cast<ptrdiff_t>(y) * pitch);
            const uint8_t *src = shown_frame[y];
            for (int x = 0; x < SCREEN_WIDTH; x++)
                row[x] = argb[src[x] & (SCREEN_COLOURS - 1)];
        }
        SDL_UnlockTexture(texture);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) == 0) {
        const PictureRect r = picture_rect(out_w, out_h);
        // Scaled down, neighbouring pixels are blended so that thin lines stay visible.
        SDL_SetTextureScaleMode(texture,
                                r.whole_scale ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        const SDL_Rect dest = {r.x, r.y, r.w, r.h};
        if (r.w > 0 && r.h > 0) SDL_RenderCopy(renderer, texture, nullptr, &dest);
    }
    SDL_RenderPresent(renderer);
}

// The largest whole scale at which the window fits on the display.
int initial_scale() {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 1;
    int scale = 1;
    while ((scale + 1) * SCREEN_WIDTH <= r.w * SCREEN_SHARE &&
           (scale + 1) * SCREEN_HEIGHT <= r.h * SCREEN_SHARE)
        scale++;
    return scale;
}

void destroy_window() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

bool fail(const char *what) {
    std::printf("Cannot open the screen window (%s: %s).\n"
                "Set DISPLAY to a running X display, start the program under xvfb-run, or run "
                "it scripted with TROLMER_KEYS=<key script>.\n",
                what, SDL_GetError());
    std::fflush(stdout);
    destroy_window();
    return false;
}

// Without a display SDL falls back to drivers that show nothing, where nobody could see the
// screen or type a key; those count only when the user asks for them by name.
bool real_display() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (std::getenv("SDL_VIDEODRIVER")) return true;
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool create_window() {
    // SIGINT and SIGTERM are the keyboard's; presentation never waits for the display.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // With neither an X nor a Wayland display named, only the console's own display can
    // work; trying the others would only add their complaints to ours.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, CONSOLE_VIDEO_DRIVER);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("no display");
    if (!real_display()) {
        SDL_SetError("only an invisible video driver is available");
        return fail("no display");
    }
    const int scale = initial_scale();
    window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window) return fail("window");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return fail("renderer");
    // Only now: a renderer may make the window anew, and the new one would not carry the
    // minimum size to the window manager.
    SDL_SetWindowMinimumSize(window, SCREEN_WIDTH, SCREEN_HEIGHT);
    SDL_ShowWindow(window);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!texture) return fail("texture");
    for (int i = 0; i < SCREEN_COLOURS; i++)
        argb[i] = OPAQUE | static_cast<uint32_t>(screen_palette[i].red) << 16 |
                  static_cast<uint32_t>(screen_palette[i].green) << 8 | screen_palette[i].blue;
    SDL_StartTextInput();
    return true;
}

void window_main() {
    const bool ok = create_window();
    {
        std::lock_guard<std::mutex> g(lock);
        started = true;
        open_ok = ok;
    }
    changed.notify_all();
    if (!ok) return;
    Uint32 last_present = 0;
    bool redraw = true;
    for (;;) {
        SDL_Event ev;
        const unsigned keys_before = ring_head.load(std::memory_order_relaxed);
        if (SDL_WaitEventTimeout(&ev, EVENT_WAIT_MS)) {
            handle(ev, &redraw);
            while (SDL_PollEvent(&ev))
                handle(ev, &redraw);
        }
        bool wake =
            ring_head.load(std::memory_order_relaxed) != keys_before || close_requested.load();
        {
            std::lock_guard<std::mutex> g(lock);
            if (stop) break;
            if (frame_ready) {
                std::memcpy(shown_frame, shared_frame, sizeof shown_frame);
                frame_ready = false;
                redraw = true;
            }
        }
        if (wake) changed.notify_all();
        const Uint32 now = SDL_GetTicks();
        if (redraw && now - last_present >= static_cast<Uint32>(FRAME_MS)) {
            present();
            last_present = now;
            redraw = false;
        }
    }
    destroy_window();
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

bool window_open() {
    if (running) return true;
    ring_head.store(0);
    ring_tail.store(0);
    close_requested.store(false);
    stop = false;
    started = false;
    open_ok = false;
    frame_ready = false;
    std::memcpy(shared_frame, screen_pixels, sizeof shared_frame);
    std::memcpy(shown_frame, screen_pixels, sizeof shown_frame);
    // The window thread takes no signals: they reach the program's own handlers.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    window_thread = std::thread(window_main);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    bool ok;
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [] { return started; });
        ok = open_ok;
    }
    if (!ok) {
        window_thread.join();
        return false;
    }
    running = true;
    screen_dirty = false;
    next_frame_ms = coarse_ms() + FRAME_MS;
    return true;
}

void window_close() {
    if (!running) return;
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
    }
    window_thread.join();
    running = false;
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
        auto slice = std::chrono::milliseconds(FRAME_MS);
        if (end - now < slice)
            slice = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, slice);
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

const ScreenProvider window_screen = {window_open, window_close, window_refresh, window_wait};
const KeyProvider window_keys = {keys_waiting, keys_take, keys_pass_ended};
