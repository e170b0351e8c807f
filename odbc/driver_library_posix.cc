#include "odbc/driver_library_posix.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <optional>

#include "odbc/driver_info.h"
#include "odbc/odbc_api.h"

namespace odbc {

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileId> IdOf(const char* path) {
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// The file of the driver the driver manager loaded for dbc. unixODBC loads
// drivers through libltdl and gives out libltdl's handle as
// SQL_DRIVER_HLIB; libltdl keeps the path it opened the library from.
// Empty where that cannot be told: where libltdl left the search to the
// loader, it keeps the bare name.
std::string LoadedDriver(const DbcHandle& dbc) {
    void* library = DriverLibraryHandle(dbc);
    // The first member of libltdl's lt_dlinfo.
    struct ModuleInfo {
        const char* filename;
    };
    using GetInfo = const ModuleInfo* (*)(void*);
    auto info = library != nullptr ? reinterpret_cast<GetInfo>(dlsym(RTLD_DEFAULT, "lt_dlgetinfo")) : nullptr;
    const ModuleInfo* module = info != nullptr ? info(library) : nullptr;
    if (module == nullptr || module->filename == nullptr || module->filename[0] != '/')
        return std::string();
    return module->filename;
}

// Whether a file is one of the objects loaded into this process.
bool IsLoaded(const FileId& wanted) {
    struct Looking {
        FileId wanted;
        bool found;
    } looking{wanted, false};
    dl_iterate_phdr(
        [](struct dl_phdr_info* object, size_t, void* data) {
            auto* l = static_cast<Looking*>(data);
            std::optional<FileId> id = IdOf(object->dlpi_name);
            l->found = id && *id == l->wanted;
            return l->found ? 1 : 0;
        },
        &looking);
    return looking.found;
}

}  // namespace

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FoundLibrary(const std::string& name) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&SQLConnect), &info) != 0 && info.dli_fname != nullptr) {
        std::string manager = info.dli_fname;
        std::string path = manager.substr(0, manager.rfind('/') + 1) + "odbc/" + name;
        if (IsFile(path))
            return path;
    }
    // Left loaded: the driver manager is about to load the same library.
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    struct link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    return map->l_name;
}

bool Identifiable(const std::string& path) {
    return IdOf(path.c_str()).has_value();
}

bool LoadedIs(const DbcHandle& dbc, const std::string& path, std::string& loaded) {
    const std::optional<FileId> wanted = IdOf(path.c_str());
    loaded = LoadedDriver(dbc);
    // Where the driver manager's handle does not tell the file, the library
    // must at least be one of the objects loaded.
    return loaded.empty() ? IsLoaded(*wanted) : IdOf(loaded.c_str()) == wanted;
}

}  // namespace odbc
