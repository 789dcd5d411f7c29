// The CSV files of whole-program runs read back: the header's column names and each row's
// cells, the comment lines left out.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

inline CsvTable parse_csv(const std::string &text) {
    CsvTable t;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream cs(line);
        while (std::getline(cs, cell, ','))
            cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.push_back("");
        if (t.header.empty())
            t.header = cells;
        else
            t.rows.push_back(cells);
    }
    return t;
}
