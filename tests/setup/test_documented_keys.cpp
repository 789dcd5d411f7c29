// The man page documents every setup key the program reads, with its unit, and no key it
// does not read; a default it states is the one a reset gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "setup/settings_catalogue.h"
#include "tests/setup/settings_fixture.h"
#include "tests/test_files.h"

namespace {

struct Documented {
    std::string unit;
    std::string default_text; // "" when the page states none
};

// The keys of the page's SETUP FILE section: items ".TP" then ".BI key= unit", their
// text up to the next item or heading.
std::map<std::string, Documented> documented_keys(const std::string &page) {
    std::map<std::string, Documented> keys;
    std::istringstream in(page);
    const std::regex item(R"re(^\.BI ([A-Za-z_][A-Za-z0-9_]*)= (?:"([^"]+)"|(\S+))$)re");
    const std::regex stated_default(R"re(Default \\fB(.*)\\f[PR]\.)re");
    bool in_section = false;
    std::string current;
    for (std::string line, previous; std::getline(in, line); previous = line) {
        if (line.rfind(".SH ", 0) == 0) in_section = line == ".SH SETUP FILE";
        if (!in_section) continue;
        std::smatch m;
        if (previous == ".TP" && std::regex_match(line, m, item)) {
            current = m[1];
            keys[current].unit = m[2].matched ? m[2].str() : m[3].str();
        } else if (line == ".TP" || line.rfind(".SS ", 0) == 0) {
            current.clear();
        } else if (!current.empty() && std::regex_search(line, m, stated_default)) {
            keys[current].default_text = m[1];
        }
    }
    return keys;
}

// The keys of the sample setup: its key lines, and the keys its comments give as examples.
std::set<std::string> sample_keys(const std::string &setup) {
    std::set<std::string> keys;
    std::istringstream in(setup);
    const std::regex key_line(R"re(^(?:\* )?([A-Za-z_][A-Za-z0-9_]*)=.*)re");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, key_line)) keys.insert(m[1]);
    }
    return keys;
}

// A number as the page writes it: a minus is "\-".
double page_number(std::string text) {
    if (text.rfind("\\-", 0) == 0) text = "-" + text.substr(2);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return *end == '\0' ? v : NAN;
}

TEST(DocumentedKeys, ManPageHasEveryKeyWithItsUnitAndNoOther) {
    const auto documented = documented_keys(read_file(TROLMER_SOURCE_DIR "/doc/trolmer.1.in"));
    std::set<std::string> read = sample_keys(read_file(TROLMER_SOURCE_DIR "/examples/trolmer.set"));
    for (size_t r = 0; r < settings_catalogue_size; r++)
        if (settings_catalogue[r].key != nullptr) read.insert(settings_catalogue[r].key);
    // The page's items are read as they are written.
    ASSERT_EQ(documented.count("span"), 1u);
    EXPECT_EQ(documented.at("span").unit, "kHz per division");

    for (const std::string &key : read) {
        const auto it = documented.find(key);
        if (it == documented.end())
            ADD_FAILURE() << key << " is read but not in the man page's SETUP FILE section";
        else
            EXPECT_FALSE(it->second.unit.empty()) << key;
    }
    for (const auto &[key, doc] : documented)
        EXPECT_TRUE(read.count(key) == 1) << key << " is in the man page but no setup key";
}

TEST(DocumentedKeys, StatedDefaultsAreTheCatalogues) {
    const auto documented = documented_keys(read_file(TROLMER_SOURCE_DIR "/doc/trolmer.1.in"));
    reset_settings();
    int compared = 0;
    for (size_t r = 0; r < settings_catalogue_size; r++) {
        const Setting &row = settings_catalogue[r];
        if (row.key == nullptr) continue;
        const auto it = documented.find(row.key);
        if (it == documented.end() || it->second.default_text.empty()) continue;
        compared++;
        if (row.t != nullptr)
            EXPECT_EQ(it->second.default_text, row.t) << row.key;
        else
            EXPECT_EQ(page_number(it->second.default_text), value_of(row)) << row.key;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
