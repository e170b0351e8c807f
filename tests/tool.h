// Running the built tool as a process, shared by the black-box suites.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/databases.h"
#include "tests/process.h"

namespace tool {

namespace fs = std::filesystem;

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// NORVALIX_CMD names another build to test, with its launcher, as words
// separated by blanks (say "wine64 /path/norvalix.exe"); NORVALIX_CRLF=1
// says that build ends its lines in CR LF, as a Windows console program does.
inline std::vector<std::string> ToolCommand() {
    std::istringstream words(Env("NORVALIX_CMD"));
    std::vector<std::string> command;
    for (std::string word; words >> word;)
        command.push_back(word);
    if (command.empty())
        command.push_back(NORVALIX_BINARY);
    return command;
}

inline bool Launched() {
    return ToolCommand().size() > 1;
}

inline std::string Lines(std::string text) {
    if (Env("NORVALIX_CRLF") != "1")
        return text;
    std::string mapped;
    for (char c : text) {
        if (c == '\n')
            mapped += '\r';
        mapped += c;
    }
    return mapped;
}

inline const std::string kHeader =
    "\n"
    "*******************************************************\n"
    "** Projekt      : QUARVELLO                          **\n"
    "** Tool         : NORVALIX                           **\n"
    "** Beschreibung : Prueft den Connect auf die in      **\n"
    "**                der QUARVELLO.INI hinterlegten     **\n"
    "**                Datenbank, und giebt nach          **\n"
    "**                erfolgreichem Test den Returncode  **\n"
    "**                an das aufrufende Rrogramm zurueck **\n"
    "*******************************************************\n"
    "\n";

inline const std::string kUsage =
    "Befehlsformat: \n"
    "NORVALIX.EXE INI-Dateiname \n"
    "\n"
    "INI-Dateiname = Dateiname der Entschluesselten QUARVELLO-INI \n"
    "\n"
    "Beispiel:\n"
    "NORVALIX.EXE  .\\FILES\\QV.INI \n"
    "\n";

inline const std::string kNotFound = kHeader + "QUARVELLO Ini-Datei nicht gefunden\n\n" + kUsage;
inline const std::string kConnectFailure = "Exception bei DB QUARVELLO Open\n[";
inline const std::string kSettingEmpty = kHeader +
                                  "Fehler beim Ermitteln des DB-Usr/DB-Pwd/Db-Name\n"
                                  "Quelle: '..\\..\\FILES\\QUARVELLO.INI'\n"
                                  "\n" +
                                  kUsage;

struct Settings {
    std::string user = "qvuser";
    std::string password = "Pw-never-shown-7";
    std::string database = "QV_SQLITE";
    std::string system = "ACCESS";
};

// A settings file as the decrypting tool writes it: head lines with a head
// field, numbered entry lines, CR LF line ends. An empty key leaves its
// record out.
inline std::string SettingsText(const Settings& s, const std::set<std::string>& omit = {}) {
    std::string text;
    int n = 0;
    auto record = [&](const std::string& key, const std::string& value) {
        ++n;
        if (omit.count(key) != 0)
            return;
        text += std::to_string(n) + ";s" + std::to_string(n) + ";\r\n";
        text += std::to_string(n) + ";" + key + ";" + value + "\r\n";
    };
    record("LOGIN", s.user);
    record("PASS", s.password);
    record("DATABASE", s.database);
    record("DB_SYSTEM", s.system);
    return text;
}

inline std::string ValueLines(const Settings& s, bool debug) {
    return "  DbUsr  = '" + s.user + "'\n" + (debug ? "  DbPwd  = '********'\n" : "") + "  DbName = '" +
           s.database + "'\n" + "  DbSys  = '" + s.system + "'\n";
}

inline std::string Statement(const Settings& s) {
    return s.system == "ACCESS" ? "select count(*) from qvs112mnd" : "select count(*) from qvsystem.qvs112mnd";
}

// Names of the regular files below dir, with their contents.
inline std::map<std::string, std::string> FilesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->file_size(ec) < (1u << 20)) {
            std::ifstream in(it->path(), std::ios::binary);
            files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// Each test runs the tool in a folder of its own, with a private temp dir.
// Whatever the case, nothing may go to standard error, no password may be
// printed, and the tool writes no file: its folder and TMPDIR stay as they
// were, and no new file in /tmp holds a password.
class Blackbox : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvalix-bb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        dir_ = base_ + "/work";
        tmp_ = base_ + "/tmp";
        fs::create_directory(dir_);
        fs::create_directory(tmp_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(base_, ignored);
    }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    }

    std::string WriteSettings(const Settings& s, const std::set<std::string>& omit = {}) {
        secrets_.insert(s.password);
        Write("qv.ini", SettingsText(s, omit));
        return "qv.ini";
    }

    std::vector<std::string> Argv(const std::vector<std::string>& args, const std::string& argv0 = "") const {
        std::vector<std::string> argv = ToolCommand();
        if (!argv0.empty())
            argv[0] = argv0;
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    RunResult Run(const std::vector<std::string>& args, const std::string& argv0 = "") {
        return RunWith(args, {}, 60, argv0);
    }

    RunResult RunWith(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                      double timeoutSeconds, const std::string& argv0 = "") {
        // A launcher keeps its own state in TMPDIR (wine its server socket).
        if (!Launched())
            env.emplace("TMPDIR", tmp_);
        auto before = FilesBelow(dir_);
        auto start = fs::file_time_type::clock::now();
        RunResult r = RunProcess(ToolCommand()[0], Argv(args, argv0), dir_, env, timeoutSeconds);
        EXPECT_EQ(r.signal, r.timedOut ? 9 : 0);
        EXPECT_EQ(r.err, "");
        for (const std::string& secret : secrets_)
            EXPECT_EQ(r.out.find(secret), std::string::npos) << "password in the output:\n" << r.out;
        EXPECT_EQ(FilesBelow(dir_), before) << "the tool changed its folder";
        EXPECT_TRUE(fs::is_empty(tmp_)) << "the tool wrote into TMPDIR";
        CheckNewFilesInTmp(start);
        return r;
    }

    // Drivers write their logs straight into /tmp (psqlODBC's CommLog, for
    // one); no new file there may hold a password.
    void CheckNewFilesInTmp(fs::file_time_type since) {
        std::error_code ec;
        for (fs::directory_iterator it("/tmp", ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e;
            if (!it->is_regular_file(e) || fs::last_write_time(it->path(), e) < since || e)
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::string content(std::istreambuf_iterator<char>(in), {});
            for (const std::string& secret : secrets_)
                EXPECT_EQ(content.find(secret), std::string::npos) << "password in " << it->path();
        }
    }

    std::string base_;
    std::string dir_;
    std::string tmp_;
    std::set<std::string> secrets_;
};

// The data-source cases run against real drivers and servers.
class DataSource : public Blackbox {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASES();
        Blackbox::SetUp();
    }

    static Settings Pg(const std::string& dsn = "QV_PG") { return {Env("QV_USER"), Env("QV_PASS"), dsn, "POSTGRES"}; }
    static Settings Maria(const std::string& dsn = "QV_MARIA") {
        return {Env("QV_USER"), Env("QV_PASS"), dsn, "MYSQL"};
    }
    static Settings Lite(const std::string& dsn = "QV_SQLITE") { return {"qvuser", "Lite-pw-9", dsn, "ACCESS"}; }
};

}  // namespace tool
