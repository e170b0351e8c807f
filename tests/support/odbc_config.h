// The one writer of the C++ tests' ODBC configuration, as scripts/lib.sh is
// the scripts': the sections of an odbcinst.ini (drivers) and of an odbc.ini
// (data sources), "key = value" lines each, with the entries every test
// source of a driver has. The drivers are named as the sources name them:
// NV SQLite3, NV PostgreSQL, NV MariaDB, NV Fault.
#pragma once

#include <strings.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace odbc_config {

using Entries = std::vector<std::pair<std::string, std::string>>;

// "[name]", its entries, an empty line. An entry of more replaces the one of
// entries with the same key, in any case, where it stands; the others follow.
inline std::string Section(const std::string& name, Entries entries, const Entries& more = {}) {
    for (const auto& [key, value] : more) {
        bool replaced = false;
        for (auto& entry : entries)
            if (strcasecmp(entry.first.c_str(), key.c_str()) == 0) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            entries.emplace_back(key, value);
    }
    std::string text = "[" + name + "]\n";
    for (const auto& [key, value] : entries)
        text += key + " = " + value + "\n";
    return text + "\n";
}

// The entries of lines "key = value", as a test writes a source's settings.
inline Entries FromLines(const std::string& lines) {
    Entries entries;
    size_t begin = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(begin, end - begin);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t") + 1);
                return s;
            };
            entries.emplace_back(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
        begin = end + 1;
    }
    return entries;
}

// The drivers' file: tracing and pooling off, then the drivers' sections.
inline std::string Drivers(const std::string& sections) {
    return Section("ODBC", {{"Trace", "No"}, {"Pooling", "No"}}) + sections;
}

// A driver's section. It stays loaded until the process ends, so that a
// leak report can name the driver's own functions.
inline std::string Driver(const std::string& name, const std::string& library, const Entries& more = {}) {
    return Section(name, {{"Driver", library}, {"DontDLClose", "1"}}, more);
}

// A source on the SQLite driver. NoCreat keeps the driver from silently
// creating a missing database file.
inline std::string SqliteSource(const std::string& name, const std::string& file, const Entries& more = {}) {
    return Section(name, {{"Driver", "NV SQLite3"}, {"Database", file}, {"NoCreat", "1"}, {"Timeout", "2000"}}, more);
}

// A source on a PostgreSQL server on 127.0.0.1.
inline std::string PgSource(const std::string& name, int port, const std::string& database = "qvdb",
                            const Entries& more = {}) {
    return Section(name,
                   {{"Driver", "NV PostgreSQL"},
                    {"Servername", "127.0.0.1"},
                    {"Port", std::to_string(port)},
                    {"Database", database},
                    {"SSLmode", "disable"},
                    {"CommLog", "0"},
                    {"Debug", "0"}},
                   more);
}

// A source on a MariaDB server on 127.0.0.1.
inline std::string MariaSource(const std::string& name, int port, const std::string& database = "qvsystem",
                               const Entries& more = {}) {
    return Section(
        name,
        {{"Driver", "NV MariaDB"}, {"SERVER", "127.0.0.1"}, {"PORT", std::to_string(port)}, {"DATABASE", database}},
        more);
}

// A source of the fault driver, whose name picks the fault.
inline std::string FaultSource(const std::string& name) {
    return Section(name, {{"Driver", "NV Fault"}});
}

inline void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace odbc_config
