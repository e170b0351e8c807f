#pragma once

#include <functional>
#include <string>

namespace plugin {

// Whether a file can be opened for reading.
struct FileAccess {
    bool missing = false;  // no such file
    std::string problem;   // why it cannot be read, in the system's words; empty when it can
};

// What the plugin finds out for itself, as the account that runs both the
// check and the tool: causes that the tool's own text cannot name. A
// function left empty cannot tell.
struct Surroundings {
    std::function<std::string()> user;  // the account's name
    std::function<FileAccess(const std::string& path)> access;
    // Where that user's driver manager looks for data sources, as a phrase.
    std::function<std::string(const std::string& user)> dataSources;
    // A trace of the driver manager that is switched on, which writes what
    // the check does into a file, as a phrase; "" where none is.
    std::function<std::string()> trace;
};

// The plugin's own account, files and environment.
Surroundings Here();

}  // namespace plugin
