#include <deque>
#include <vector>

#include "odbc/config_files.h"
#include "odbc/data_source.h"
#include "odbc/driver_info.h"
#include "odbc/driver_library_posix.h"
#include "odbc/odbc_ini.h"
#include "odbc/served_files.h"

namespace odbc {

namespace {

using ini::Reading;
using ini::Section;

const std::set<std::string> kDriverKeys = {"driver", "driver64"};

// A section as the driver manager finds it in one file: a missing file it
// creates, empty; one it cannot open has no entries, and ends the lookup.
Section Find(const ConfigFile& file, const std::string& name, Reading reading) {
    Section section;
    switch (file.state()) {
    case ConfigFile::State::kMissing:
        section.usable = true;
        return section;
    case ConfigFile::State::kRead:
        return ini::Find(file.text(), name, reading, kDriverKeys);
    default:
        return section;
    }
}

// The files a run of the driver manager reads, each read and checked once,
// before it is asked anything: the files of sources only where ODBCSEARCH
// lets it read them. Every one of the four is served to the driver manager
// as read, so that it reads what was checked; one it does not read is
// served as missing if it is no file.
class Configuration {
public:
    explicit Configuration(std::string_view secret) : search_(SearchFromEnvironment()) {
        const ConfigPaths where = LocateConfigFiles();
        drivers_ = &Open(where.drivers, true, secret);
        userDrivers_ = &Open(where.userDrivers, true, secret);
        userSources_ = &Open(where.userSources, search_ != Search::System, secret);
        systemSources_ = &Open(where.systemSources, search_ != Search::User, secret);
    }

    // The Driver entry of dsn's source, as unixODBC looks it up: first in
    // the user's file, then in the system's, unless ODBCSEARCH makes both
    // lookups read the same.
    std::string DriverEntry(const std::string& dsn) const {
        std::string entry = LookUp(search_.value_or(Search::User), dsn);
        if (entry.empty() && !search_)
            entry = LookUp(Search::System, dsn);
        return entry;
    }

    // The section of a registered driver: the system's odbcinst.ini, with
    // the user's .odbcinst.ini appended. Where the system's cannot be used,
    // the driver manager finds no driver at all.
    Section Driver(const std::string& driver) const {
        Section section = Find(*drivers_, driver, Reading::First);
        if (!section.usable || section.present)
            return section;
        return Find(*userDrivers_, driver, Reading::Appended);
    }

    std::shared_ptr<void> Serve() const {
        return std::make_shared<ServedFiles>(std::vector<ConfigFile>(files_.begin(), files_.end()));
    }

private:
    // A file of the driver manager's that is no regular file, or too large
    // to be a configuration, would keep it waiting or reading without end.
    const ConfigFile& Open(const std::string& path, bool read, std::string_view secret) {
        const ConfigFile* file = nullptr;
        for (const ConfigFile& opened : files_)
            if (opened.path() == path)
                file = &opened;
        if (file == nullptr)
            file = &files_.emplace_back(path);
        if (read && file->state() == ConfigFile::State::kNoFile)
            Refuse("HY000", "The ODBC configuration file '" + path + "' is not a regular file", secret);
        if (read && file->state() == ConfigFile::State::kTooLarge)
            Refuse("HY000", "The ODBC configuration file '" + path + "' is larger than 1 MiB", secret);
        return *file;
    }

    std::string LookUp(Search search, const std::string& dsn) const {
        switch (search) {
        case Search::User:
            return ini::Entry(Find(*userSources_, dsn, Reading::First), "driver");
        case Search::System:
            return ini::Entry(Find(*systemSources_, dsn, Reading::First), "driver");
        case Search::Both:
            // A source of the user's hides the system's of that name; the
            // driver manager counts the user's file only where it may
            // append to it, or create it.
            if (userSources_->writable()) {
                Section user = Find(*userSources_, dsn, Reading::First);
                if (user.usable)
                    return ini::Entry(user.present ? user : Find(*systemSources_, dsn, Reading::Appended), "driver");
            }
            return ini::Entry(Find(*systemSources_, dsn, Reading::First), "driver");
        }
        return std::string();
    }

    std::optional<Search> search_;
    std::deque<ConfigFile> files_;
    const ConfigFile* drivers_ = nullptr;
    const ConfigFile* userDrivers_ = nullptr;
    const ConfigFile* userSources_ = nullptr;
    const ConfigFile* systemSources_ = nullptr;
};

}  // namespace

// As unixODBC resolves it: a Driver entry that starts with "/" is the
// library; any other names a section of odbcinst.ini, whose Driver64 or
// Driver entry gives the library, as a path or a name to look for.
ResolvedDriver ResolveDataSource(const std::string& dsn, std::string_view secret) {
    const Configuration configuration(secret);
    ResolvedDriver driver;
    driver.entry = configuration.DriverEntry(dsn);
    if (driver.entry.empty())
        NotFound(dsn, secret);
    const std::string named =
        "Specified driver could not be loaded: data source '" + dsn + "' names Driver '" + driver.entry + "'";
    if (driver.entry[0] == '/') {
        driver.library = driver.file = driver.entry;
        if (!IsFile(driver.library))
            Refuse("IM003", named + ", and no such library exists", secret);
    } else {
        const Section registered = configuration.Driver(driver.entry);
        if (sizeof(void*) == 8)
            driver.library = ini::Entry(registered, "driver64");
        if (driver.library.empty())
            driver.library = ini::Entry(registered, "driver");
        if (driver.library.empty())
            Refuse("IM003", named + ", which is no driver registered in odbcinst.ini", secret);
        driver.file =
            driver.library[0] == '/' ? (IsFile(driver.library) ? driver.library : "") : FoundLibrary(driver.library);
        if (driver.file.empty())
            Refuse("IM003", named + ", whose library '" + driver.library + "' does not exist", secret);
    }
    driver.served = configuration.Serve();
    return driver;
}

// The library is recognised as a file, by device and inode: a hard link or
// a copy of a driver under another name is that driver, whatever name it
// gives itself.
void ConfirmDriver(const DbcHandle& dbc, const std::string& dsn, const ResolvedDriver& driver,
                   std::string_view secret) {
    if (!Identifiable(driver.file))
        return;
    std::string loaded;
    if (LoadedIs(dbc, driver.file, loaded))
        return;
    OtherDriver(dsn, loaded.empty() ? DriverName(dbc) : loaded, driver, secret);
}

}  // namespace odbc
