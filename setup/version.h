// The program's name and version, for the screen's title, the usage text and the version
// line. The build reads TROLMER_VERSION from here for the package it makes.
#pragma once

#define TROLMER_VERSION "3.22"

constexpr const char *PROGRAM_NAME = "trolmer";
constexpr const char *PROGRAM_VERSION = TROLMER_VERSION;
