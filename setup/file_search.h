// Where the setup file and the files it names (detector calibration, generator correction,
// limit mask) are found. The places, in this order:
// 1. the name as written: relative to the current directory, or the path given;
// 2. the program's directory (prefix);
// and for an installed program, one that has its data directory beside its bin/:
// 3. the user's configuration directory, $XDG_CONFIG_HOME/trolmer (~/.config/trolmer when
//    XDG_CONFIG_HOME is unset, empty or not an absolute path);
// 4. the installed data directory, which holds the read-only samples.
// A program run from its build has no data directory and looks only in the first two.
#pragma once

#include <cstddef>

enum class FoundIn { nowhere, as_named, program_dir, user_config, installed_data };

// The installed data directory, relative to the program's directory: the install puts the
// samples there, so a program installed under any prefix finds them.
constexpr const char *DATA_DIR_FROM_PROGRAM = "../share/trolmer";
// The program's directory within the user's configuration directory.
constexpr const char *CONFIG_DIR_NAME = "trolmer";

// dst = the installed data directory, absolute and with its trailing '/'. False, with dst
// emptied, when the program has none.
bool installed_data_dir(char *dst, size_t size);
// dst = the user's configuration directory of the program, with its trailing '/' (it need
// not exist). False, with dst emptied, when no home directory is known.
bool user_config_dir(char *dst, size_t size);

// Looks for name in the places in order, each candidate tested with opens. dst = the path
// found (as written for the first place), or emptied when it is nowhere.
FoundIn find_file(char *dst, size_t size, const char *name, bool (*opens)(const char *));

// The first start of an installed program, whose setup file name was found only among the
// installed samples: the setup file and the calibration of that name (when the samples hold
// it) are copied into the user's configuration directory, made when missing; a calibration
// already there is kept. On success dst = the setup file's copy, which is the user's to
// rewrite, and a console line says what was copied where. False when the copy cannot be
// made (a console line says why): dst stays as it was.
bool copy_samples_to_user_config(char *dst, size_t size, const char *name, const char *calibration);
