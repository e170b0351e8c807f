#pragma once

#include <optional>
#include <string>

// The configuration files of unixODBC's driver manager: where it keeps
// them, and each as it stood when the tool read it.
namespace odbc {

// Which files a lookup of a data source reads. ODBCSEARCH, where it names
// one of the three modes, overrides the mode the driver manager sets for
// each lookup.
enum class Search { User, System, Both };

std::optional<Search> SearchFromEnvironment();

// The name ODBCSEARCH gives a mode ("ODBC_SYSTEM_DSN").
const char* SearchName(Search search);

struct ConfigPaths {
    std::string userSources;    // $ODBCINI, or .odbc.ini in the home of the user's passwd entry
    bool userSourcesNamed = false;  // by ODBCINI
    std::string systemSources;  // odbc.ini in $ODBCSYSINI, or the system's folder
    bool systemFolderNamed = false;  // by ODBCSYSINI
    std::string drivers;        // odbcinst.ini (or $ODBCINSTINI) there
    std::string userDrivers;    // .odbcinst.ini in $HOME
};

// Where the driver manager looks, asked of unixODBC's own configuration
// library, which is opened on its own (RTLD_LOCAL) rather than linked: a
// linked library joins the global scope that every later symbol lookup, the
// driver's included, has to search. Throws EDatabaseError when that library
// cannot be loaded.
ConfigPaths LocateConfigFiles();

// No configuration comes near this size. A file beyond it would keep the
// driver manager reading for as long as it is large, each time it looks
// something up.
constexpr size_t kLargestConfigFile = 1 << 20;

// One of the driver manager's files as the tool read it, once: its text, or
// why there is none.
class ConfigFile {
public:
    enum class State {
        kMissing,     // the path names nothing: the driver manager would make it, empty
        kUnreadable,  // it cannot be opened, for want of a right on it or on a folder above it
        kRead,        // text() is the whole file
        kNoFile,      // it is no regular file: a FIFO, a device, a folder, a kernel file
        kTooLarge,    // larger than kLargestConfigFile
    };

    explicit ConfigFile(std::string path);

    const std::string& path() const { return path_; }
    State state() const { return state_; }
    const std::string& text() const { return text_; }
    // The errno of an open that failed.
    int error() const { return error_; }
    // Whether the driver manager may append to it, or create it: it counts
    // the user's file only then.
    bool writable() const { return writable_; }
    // The driver manager can read it, or make it: missing, unreadable and
    // read files are what unixODBC copes with by itself.
    bool Usable() const { return state_ == State::kMissing || state_ == State::kUnreadable || state_ == State::kRead; }

private:
    std::string path_;
    State state_ = State::kMissing;
    std::string text_;
    int error_ = 0;
    bool writable_ = false;
};

}  // namespace odbc
