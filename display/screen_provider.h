// The narrow interface between the surface and whatever shows it. gr_open chooses a provider
// once; the rest of the program draws on the surface and never knows which one runs.
#pragma once

struct ScreenProvider {
    bool (*open)(); // false, after a console message, when it cannot show anything
    void (*close)();
    void (*refresh)();    // cheap when called often: handles events and shows a frame when due
    void (*wait)(int ms); // keeps the screen alive for ms milliseconds (less when told to end)
};

// Set by every drawing operation; the provider clears it when it has shown the surface.
extern bool screen_dirty;

// The provider in use, or nothing (a headless run) until gr_open and after gr_close.
void screen_refresh();
void screen_wait(int ms);
bool screen_shown();
