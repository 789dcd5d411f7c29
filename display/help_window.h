// The help window beside the graticule.
#pragma once

constexpr const char *HELP_FNAME = "trolmvga.hlp";

void help();
