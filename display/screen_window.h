// The SDL2 window that shows the surface and delivers the keys typed into it.
#pragma once

#include "display/key_provider.h"
#include "display/screen_provider.h"

extern const ScreenProvider window_screen;

// The X display went away under the window (server ended, connection dropped).
bool window_display_lost();
// The window could not be opened after all, once the program had gone on without waiting.
bool window_open_failed();
