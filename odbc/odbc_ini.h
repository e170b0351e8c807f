#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

// unixODBC's ini files (odbc.ini, odbcinst.ini) read as its own reader
// reads them, on their text: what the tool takes from them is what the
// driver manager will take.
namespace odbc::ini {

// How the lines of a file are taken. The first file of a lookup is read
// whole (unixODBC's iniOpen); a second one is appended to it (iniAppend),
// which takes a section only from a line that starts with "[" and an entry
// only from one that starts with a letter or a digit, and skips a section
// the first file has.
enum class Reading { First, Appended };

struct Section {
    // The driver manager can use the file: only blank lines and comments
    // come before its first section, whose "[" starts the line.
    bool usable = false;
    bool present = false;
    // The entries asked for, by their key in lower case; the first entry of
    // a key counts.
    std::map<std::string, std::string> entries;
};

// The first section called name (letter case aside) in text: "[name]" begins
// it, "key = value" lines follow, each trimmed, the value everything after
// the first "=". Only the keys asked for, in lower case, are kept.
Section Find(std::string_view text, std::string_view name, Reading reading, const std::set<std::string>& keys);

// The value of key in section, or "".
std::string Entry(const Section& section, const std::string& key);

}  // namespace odbc::ini
