// The formats of the files the keys export, one row each in one table: the screen dumps of
// the h key and the levels files of F9. The name typed chooses a format of its key's kind
// by its ending, in any case; a name without a "." gets the ending of the kind's first row,
// which is its default and also writes every name whose ending no row of the kind claims.
#pragma once

#include <cstddef>

enum class Export { screen, levels };

struct ExportFormat {
    Export kind;
    const char *ending; // with its dot
    bool added;         // an addition: with classic=1 its ending asks for the default
    // Writes the file through the one file writer: false, with errno telling why, when it
    // cannot (an older file of that name stays whole).
    bool (*write)(const char *fname);
};

// The file to write for the name typed, into name (of size bytes), and the format that
// writes it.
const ExportFormat &export_format(Export kind, const char *typed, char *name, size_t size);
