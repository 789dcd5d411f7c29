// The SDL2 window that shows the surface and delivers the keys typed into it.
#pragma once

#include "display/key_provider.h"
#include "display/screen_provider.h"

extern const ScreenProvider window_screen;
