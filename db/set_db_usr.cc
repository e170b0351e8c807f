#include "db/set_db_usr.h"

#include "app/console.h"
#include "app/run_state.h"
#include "app/texts.h"
#include "db/data_module.h"
#include "ini/ini_file.h"
#include "odbc/mask.h"
#include "sys/input_file.h"
#include "sys/wipe.h"

namespace {

// Equal in the first n characters, where a shorter text counts whole.
bool StartsWith(const std::string& entry, const std::string& prefix) {
    return entry.substr(0, prefix.size()) == prefix;
}

std::string Lookup(sys::InputFile& file, const char* key) {
    FindIniEntry("", key, 0, file.Rewound());
    return EntryValue;
}

// A value line never shows the password: not when a lookup stopped on the
// password's record and so took it for another setting, nor where the
// password stands inside a value, by the rule that withholds a driver's text.
const char* Shown(const std::string& value, const std::string& password) {
    return odbc::HoldsSecret(value, password) ? "********" : value.c_str();
}

}  // namespace

void RewriteParams(TStrings& params, const std::string& user, const std::string& password,
                   const std::string& dataSource) {
    static const std::string kUser = "USER NAME=";
    static const std::string kPassword = "PASSWORD=";
    static const std::string kDataSource = "ODBC DSN=";
    for (int i = 0; i < params.Count(); ++i) {
        if (StartsWith(params.Strings(i), kUser))
            params.PutString(i, kUser + user);
        if (StartsWith(params.Strings(i), kPassword))
            params.PutString(i, kPassword + password);
        if (StartsWith(params.Strings(i), kDataSource))
            params.PutString(i, kDataSource + dataSource);
    }
}

int SetDbUsr() {
    if (DebugMode == 1)
        Print("%s\n", texts::kTraceSetDbUsr);
    // A pipe its caller holds open is read as a file: `gpg -d QV.INI.gpg |
    // norvalix /dev/stdin`, or the plugin's memory file as /dev/fd/N.
    sys::InputFile file(prmIni, sys::InputFile::Pipes::kTaken);
    if (!file.IsRegular()) {
        PrintHeader();
        Print("%s\n\n", texts::kSettingsNotFound);
        PrintUsage();
        return 97;
    }
    std::string DbUsr = Lookup(file, "LOGIN");
    std::string DbPwd = Lookup(file, "PASS");
    std::string DbName = Lookup(file, "DATABASE");
    DbSys = Lookup(file, "DB_SYSTEM");
    // The connection's parameters hold the password from here on.
    struct Wiped {
        std::string& text;
        ~Wiped() {
            sys::Wipe(text);
            sys::Wipe(EntryValue);
        }
    } wiped{DbPwd};

    Print("  DbUsr  = '%s'\n", Shown(DbUsr, DbPwd));
    // The password is never shown: a fixed mask stands in for it.
    if (DebugMode == 1)
        Print("  DbPwd  = '%s'\n", "********");
    Print("  DbName = '%s'\n", Shown(DbName, DbPwd));
    Print("  DbSys  = '%s'\n", Shown(DbSys, DbPwd));

    if (DbUsr.empty() || DbPwd.empty() || DbSys.empty() || DbName.empty()) {
        PrintHeader();
        Print("%s\n", texts::kSettingEmpty);
        Print("%s\n", texts::kSettingEmptySource);
        Print("\n");
        PrintUsage();
        return 5;
    }

    dm1->QUARVELLO.SetAliasName(DbName);
    RewriteParams(dm1->QUARVELLO.Params(), DbUsr, DbPwd, DbName);
    dm1->QUARVELLO.SetAliasName(DbName);
    if (DebugMode == 1)
        Print("%s\n", texts::kTraceSetDbUsrEnd);
    return 0;
}
