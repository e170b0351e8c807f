#pragma once

#include <vector>

#include "odbc/config_files.h"

// unixODBC, and the drivers through its configuration library, open their
// configuration files by path, again and again, long after the tool checked
// them: a file swapped for a FIFO in between would keep the open waiting for
// ever. While a ServedFiles lives, every open of one of its paths in this
// process is answered from the text the tool read and checked, in a sealed
// memory file: a missing file stays missing, one that could not be read
// stays so, and one opened to be written to (unixODBC creates a missing
// file, and opens the user's to see whether it may append) goes nowhere.
// Other paths are opened as ever.
namespace odbc {

class ServedFiles {
public:
    ServedFiles() = default;
    // Serves these files from now on, in place of any served before.
    explicit ServedFiles(const std::vector<ConfigFile>& files);
    ~ServedFiles();
    ServedFiles(ServedFiles&& other) noexcept;
    ServedFiles& operator=(ServedFiles&& other) noexcept;
    ServedFiles(const ServedFiles&) = delete;
    ServedFiles& operator=(const ServedFiles&) = delete;

private:
    void Stop() noexcept;
    bool serving_ = false;
    unsigned long generation_ = 0;
};

}  // namespace odbc
