// Sizes of the program's text buffers.
#pragma once

// File names and paths: long enough for any Linux path; a longer name is refused, never cut.
constexpr int PATH_BUF = 4096;
// The screen title (80 characters) and the reference label (9 characters) are cut to fit
// the screen layout.
constexpr int TITLE_BUF = 81;
constexpr int REF_LABEL_BUF = 10;
