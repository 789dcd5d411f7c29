// Writable settings for the fixtures of tests, benchmarks and fuzz targets, which set up a
// state directly where the program would reach it through the catalogue. Program code reads
// `settings` and `hw_settings` and changes them only through the catalogue's functions.
#pragma once

#include "setup/hw_settings.h"
#include "setup/settings.h"

Settings &settings_for_tests();
HwSettings &hw_settings_for_tests();
