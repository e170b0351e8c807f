// The data source the tool checks is the one unixODBC connects: looked up in
// the files unixODBC reads, by its rules, and its driver recognised by the
// file that was loaded. Each test writes its own ODBC configuration into its
// temp dir; the real driver manager, and unixODBC's own configuration
// library, are the reference.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/odbc_config.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tool;

class Configuration : public SQLiteSource {
protected:
    void SetUp() override {
        SQLiteSource::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        odbc_ = UseOwnOdbcConfiguration();
    }

    static Settings Probe(const std::string& dsn) { return {"qvuser", FreshSecret("Config-pw-"), dsn, "ACCESS"}; }

    static std::string Database(const char* name) { return local_odbc::Dir() + "/" + name + ".db"; }

    static std::string Source(const std::string& name, const std::string& driver, const char* database) {
        return odbc_config::SqliteSource(name, Database(database), {{"Driver", driver}});
    }

    // odbcinst.ini with the SQLite driver, and the fault driver, which
    // answers for no name these tests use: where it answers, [Default]
    // stood in.
    void WriteDrivers(const std::string& folder) {
        WriteAt(folder + "/odbcinst.ini",
                odbc_config::Drivers(odbc_config::Driver("NV SQLite3", local_odbc::SqliteDriver()) +
                                     odbc_config::Driver("NV Fault", NVFAULT_DRIVER)));
    }

    // A user's file and a system's file, with a source in each, one in both
    // on different databases (QV_SQLITE's three rows, or none), and one whose
    // user's section has no Driver.
    void WriteSources() {
        WriteDrivers(odbc_);
        WriteAt(odbc_ + "/odbc.ini",
                // Deliberately present: it stands in for every name the driver
                // manager cannot find.
                odbc_config::Section("Default", {{"Driver", "NV Fault"}}) +
                    Source("QV_SYSTEM_ONLY", "NV SQLite3", "empty") + Source("QV_BOTH", "NV SQLite3", "empty") +
                    Source("QV_USER_NO_DRIVER", "NV SQLite3", "qv"));
        WriteAt(odbc_ + "/user.ini",
                Source("QV_USER_ONLY", "NV SQLite3", "qv") + Source("QV_BOTH", "NV SQLite3", "qv") +
                    odbc_config::Section("QV_USER_NO_DRIVER", {{"Database", Database("empty")}, {"NoCreat", "1"}}));
    }

    // What the driver manager does on its own with a name: the value it
    // reads, "IM002" when it finds nothing, "[Default]" when [Default]'s
    // driver stood in.
    std::string ThroughTheDriverManager(const std::string& dsn, const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> env = extra;
        env.insert(env_.begin(), env_.end());
        RunResult r = RunProcess(
            ODBC_FLOOR, {ODBC_FLOOR, dsn, "qvuser", "Floor-pw-3", "select count(*) from qvs112mnd"}, dir_, env, 60);
        if (r.exitCode == 0)
            return r.out.substr(0, r.out.find('\n'));
        if (r.err.find("fault driver: unknown data source") != std::string::npos)
            return "[Default]";
        if (r.err.find("[IM002]") != std::string::npos)
            return "IM002";
        return "failed: " + r.err;
    }

    std::string odbc_;
};

// A table of files and names, each read by the tool and by libodbcinst's
// SQLGetPrivateProfileString, in a process of its own: the Driver entry and
// its library must come out the same, however odd the file. The files are
// written out as text here, not through odbc_config: their text is what is
// tried.
TEST_F(Configuration, EntriesAreReadAsUnixOdbcReadsThem) {
    const std::string lib = odbc_ + "/lib.so";
    WriteAt(lib, "");
    const std::string piece(999 - std::strlen("Comment="), 'x');
    struct {
        const char* name;
        std::string user;         // the user's odbc.ini
        std::string system;       // the system's odbc.ini
        std::string drivers;      // odbcinst.ini
        std::string userDrivers;  // $HOME/.odbcinst.ini
        const char* search;       // ODBCSEARCH
        std::string found;        // "entry|library", as unixODBC reads them
    } cases[] = {
        {"plain", "[QV_X]\nDriver = " + lib + "\n", "", "", "", "", lib + "|" + lib},
        {"a line before the first section makes the file unusable", "junk\n[QV_X]\nDriver=" + lib + "\n", "", "", "",
         "", "|"},
        {"comments and blank lines before it do not", "# c\n; c\n\n \t\n[QV_X]\nDriver=" + lib + "\n", "", "", "", "",
         lib + "|" + lib},
        {"the first section must start its line", "  [QV_X]\nDriver=" + lib + "\n", "", "", "", "", "|"},
        {"a later one need not", "[OTHER]\n  [QV_X]\n   Driver \t=  " + lib + "  \t\n", "", "", "", "",
         lib + "|" + lib},
        {"names in any case, blanks in the brackets", "[ qv_x ]\ndRiVeR=" + lib + "\n", "", "", "", "",
         lib + "|" + lib},
        {"no closing bracket, or text after it", "[QV_X\nDriver=" + lib + "\n[QV_Y] x\r\nDriver=/y\r\n", "", "", "", "",
         lib + "|" + lib},
        {"CR LF line ends", "[QV_X]\r\nDriver=" + lib + "\r\n", "", "", "", "", lib + "|" + lib},
        {"the first Driver counts, even without a value", "[QV_X]\nDriver\nDriver=" + lib + "\n", "", "", "", "", "|"},
        {"an empty one too", "[QV_X]\nDriver=\nDriver=" + lib + "\n", "", "", "", "", "|"},
        {"the first section of a name counts", "[QV_X]\nDatabase=x\n[QV_X]\nDriver=" + lib + "\n", "", "", "", "", "|"},
        {"comments are no entries", "[QV_X]\n#Driver=" + lib + "\n;Driver=" + lib + "\n", "", "", "", "", "|"},
        {"a NUL ends the text of its line", "[QV_X]\nDriver=" + lib + std::string(1, '\0') + "junk\n", "", "", "", "",
         lib + "|" + lib},
        // fgets reads 999 bytes at a time: a longer line is read as pieces.
        {"a long line's next piece is a line of its own", "[QV_X]\nComment=" + piece + "Driver=" + lib + "\n", "", "",
         "", "", lib + "|" + lib},
        {"one byte further the piece is another key", "[QV_X]\nComment=" + piece + "xDriver=" + lib + "\n", "", "", "",
         "", "|"},
        {"a long comment before the first section makes the file unusable",
         "# " + std::string(2000, 'c') + "\n[QV_X]\nDriver=" + lib + "\n", "", "", "", "", "|"},
        {"an empty file", "", "", "", "", "", "|"},
        // Without ODBCSEARCH, the user's file, then the system's, each on its own.
        {"the system's Driver where the user's section has none", "[QV_X]\nDatabase=y\n",
         "[QV_X]\nDriver=" + lib + "\n", "", "", "", lib + "|" + lib},
        {"only the system's file", "", "[QV_X]\nDriver=" + lib + "\n", "", "", "ODBC_SYSTEM_DSN", lib + "|" + lib},
        {"the user's file is not read then", "[QV_X]\nDriver=" + lib + "\n", "", "", "", "ODBC_SYSTEM_DSN", "|"},
        {"only the user's file", "", "[QV_X]\nDriver=" + lib + "\n", "", "", "ODBC_USER_DSN", "|"},
        // ODBC_BOTH_DSN: the system's file appended to the user's.
        {"both: a user's section hides the system's", "[QV_X]\nDatabase=y\n", "[QV_X]\nDriver=" + lib + "\n", "", "",
         "ODBC_BOTH_DSN", "|"},
        {"both: the system's section where the user has none", "[A]\n", "[QV_X]\nDriver=" + lib + "\n", "", "",
         "ODBC_BOTH_DSN", lib + "|" + lib},
        {"both: an appended file takes no indented entry", "[A]\n", "[QV_X]\n  Driver=" + lib + "\n", "", "",
         "ODBC_BOTH_DSN", "|"},
        {"both: a user's file that cannot be used leaves the system's read whole", "junk\n",
         "[QV_X]\n  Driver=" + lib + "\n", "", "", "ODBC_BOTH_DSN", lib + "|" + lib},
        {"both: an appended file whose first section is indented adds nothing", "[A]\n",
         " [QV_X]\nDriver=" + lib + "\n", "", "", "ODBC_BOTH_DSN", "|"},
        // A registered driver: odbcinst.ini, with the user's .odbcinst.ini appended.
        {"a registered driver", "[QV_X]\nDriver = NV\n", "", "[NV]\nDriver = " + lib + "\n", "", "", "NV|" + lib},
        {"Driver64 first", "[QV_X]\nDriver = NV\n", "", "[NV]\nDriver = /nonexistent\nDriver64 = " + lib + "\n", "", "",
         "NV|" + lib},
        {"a driver of the user's", "[QV_X]\nDriver = NV\n", "", "[OTHER]\n", "[NV]\nDriver = " + lib + "\n", "",
         "NV|" + lib},
        {"the system's section of a driver hides the user's", "[QV_X]\nDriver = NV\n", "", "[NV]\nDescription = x\n",
         "[NV]\nDriver = " + lib + "\n", "", "NV|"},
        {"an unusable odbcinst.ini hides the user's", "[QV_X]\nDriver = NV\n", "", "junk\n[NV]\n",
         "[NV]\nDriver = " + lib + "\n", "", "NV|"},
        {"the user's file is appended: no indented entry", "[QV_X]\nDriver = NV\n", "", "",
         "[NV]\n Driver = " + lib + "\n", "", "NV|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sys = odbc_ + "/sys";
        const std::string home = odbc_ + "/home";
        fs::remove_all(sys);
        fs::remove_all(home);
        fs::create_directories(sys);
        fs::create_directories(home);
        WriteAt(odbc_ + "/user.ini", c.user);
        WriteAt(sys + "/odbc.ini", c.system);
        WriteAt(sys + "/odbcinst.ini", c.drivers);
        if (!c.userDrivers.empty())
            WriteAt(home + "/.odbcinst.ini", c.userDrivers);
        std::map<std::string, std::string> env = {
            {"ODBCSYSINI", sys}, {"ODBCINI", odbc_ + "/user.ini"}, {"HOME", home}, {"ODBCSEARCH", c.search}};
        RunResult r = RunProcess(RESOLVE_PROBE, {RESOLVE_PROBE, "QV_X"}, dir_, env, 30);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string ours = r.out.substr(0, r.out.find('\n'));
        std::string theirs = r.out.substr(ours.size() + 1);
        theirs = theirs.substr(0, theirs.find('\n'));
        EXPECT_EQ(theirs, c.found) << "unixODBC reads this otherwise than the table says";
        const bool noSource = c.found == "|";
        const bool noLibrary = c.found.back() == '|';
        EXPECT_EQ(ours, noSource ? "IM002" : noLibrary ? "IM003" : c.found);
    }
}

// Through the real driver manager, for every ODBCSEARCH: where the tool
// connects, the driver manager on its own reads the same value; where the
// tool refuses, the driver manager would have found nothing, or [Default]'s
// driver would have stood in. The Windows build under wine asks wine's
// driver manager, which hands the lookups to the same unixODBC.
TEST_F(Configuration, TheSourceCheckedIsTheSourceTheDriverManagerConnects) {
    WriteSources();
    const std::string three = "Check DB-Connect OK (Value: 3)\n";
    const std::string none = "Check DB-Connect OK (Value: 0)\n";
    auto notFound = [](const std::string& dsn) {
        return kConnectFailure + "IM002] Data source name not found: '" + dsn + "'\n\n";
    };
    struct {
        const char* search;
        const char* dsn;
        std::string tail;   // what the tool prints after the value lines
        const char* floor;  // what the driver manager does on its own
    } cases[] = {
        {"", "QV_USER_ONLY", three, "3"},
        {"", "QV_SYSTEM_ONLY", none, "0"},
        {"", "QV_BOTH", three, "3"},
        // The Driver comes from the system's section, the driver's settings
        // from the user's, which hides the system's.
        {"", "QV_USER_NO_DRIVER", none, "0"},
        {"", "QV_NOWHERE", notFound("QV_NOWHERE"), "[Default]"},
        {"ODBC_SYSTEM_DSN", "QV_USER_ONLY", notFound("QV_USER_ONLY"), "[Default]"},
        {"ODBC_SYSTEM_DSN", "QV_SYSTEM_ONLY", none, "0"},
        {"ODBC_SYSTEM_DSN", "QV_BOTH", none, "0"},
        {"ODBC_SYSTEM_DSN", "QV_USER_NO_DRIVER", three, "3"},
        {"ODBC_USER_DSN", "QV_USER_ONLY", three, "3"},
        {"ODBC_USER_DSN", "QV_SYSTEM_ONLY", notFound("QV_SYSTEM_ONLY"), "IM002"},
        {"ODBC_USER_DSN", "QV_BOTH", three, "3"},
        {"ODBC_USER_DSN", "QV_USER_NO_DRIVER", notFound("QV_USER_NO_DRIVER"), "IM002"},
        {"ODBC_BOTH_DSN", "QV_USER_ONLY", three, "3"},
        {"ODBC_BOTH_DSN", "QV_SYSTEM_ONLY", none, "0"},
        {"ODBC_BOTH_DSN", "QV_BOTH", three, "3"},
        {"ODBC_BOTH_DSN", "QV_USER_NO_DRIVER", notFound("QV_USER_NO_DRIVER"), "[Default]"},
        // Only the three names count, spelt so.
        {"odbc_system_dsn", "QV_USER_ONLY", three, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + " " + c.dsn);
        const std::map<std::string, std::string> search = {{"ODBCSEARCH", c.search}};
        EXPECT_EQ(ThroughTheDriverManager(c.dsn, search), c.floor);
        Settings s = Probe(c.dsn);
        RunResult r = RunWith({WriteSettings(s)}, search, 60);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
        EXPECT_EQ(r.exitCode, c.tail == three || c.tail == none ? 100 : 99);
    }
}

// unixODBC reads its files line by line until they end: /dev/zero, a FIFO or
// a huge file would keep it reading, or waiting, for ever. Every file it
// would read is checked before it is asked anything, and the run ends at
// once with the file's name.
TEST_F(Configuration, AConfigurationFileThatIsNoRegularFileIsRefusedBeforeTheDriverManagerReadsIt) {
    if (Launched())
        GTEST_SKIP() << "a Windows build leaves the host's unixODBC files to wine's driver manager";
    WriteSources();
    const std::string fifo = odbc_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = odbc_ + "/huge.ini";
    {
        // 2 MiB and not one line feed.
        std::ofstream out(huge, std::ios::binary);
        out << std::string(2 << 20, 'x');
    }
    // Exactly at the limit, and usable: the source first, then long comments.
    const std::string large = odbc_ + "/large.ini";
    {
        std::string text = Source("QV_USER_ONLY", "NV SQLite3", "qv");
        const std::string comment = "# " + std::string(4000, 'c') + "\n";
        while (text.size() + comment.size() <= (1u << 20))
            text += comment;
        text += std::string((1u << 20) - text.size(), '\n');
        WriteAt(large, text);
    }
    // Folders whose odbcinst.ini, or odbc.ini, is no regular file.
    const std::string zeroDrivers = odbc_ + "/zero-drivers";
    fs::create_directory(zeroDrivers);
    fs::create_symlink("/dev/zero", zeroDrivers + "/odbcinst.ini");
    const std::string fifoSources = odbc_ + "/fifo-sources";
    fs::create_directory(fifoSources);
    WriteDrivers(fifoSources);
    ASSERT_EQ(mkfifo((fifoSources + "/odbc.ini").c_str(), 0600), 0);
    const std::string home = odbc_ + "/home";
    fs::create_directory(home);
    fs::create_symlink("/dev/zero", home + "/.odbcinst.ini");
    ASSERT_EQ(mkfifo((odbc_ + "/drivers.fifo").c_str(), 0600), 0);

    auto refused = [](const std::string& path, const char* why) {
        return kConnectFailure + "HY000] The ODBC configuration file '" + path + "' " + why + "\n\n";
    };
    const char* const notRegular = "is not a regular file";
    struct {
        const char* name;
        const char* dsn;
        std::map<std::string, std::string> env;
        std::string tail;
    } cases[] = {
        {"ODBCINI /dev/zero", "QV_SYSTEM_ONLY", {{"ODBCINI", "/dev/zero"}}, refused("/dev/zero", notRegular)},
        {"ODBCINI a FIFO", "QV_SYSTEM_ONLY", {{"ODBCINI", fifo}}, refused(fifo, notRegular)},
        {"ODBCINI a folder", "QV_SYSTEM_ONLY", {{"ODBCINI", odbc_}}, refused(odbc_, notRegular)},
        {"ODBCINI 2 MiB without a line feed",
         "QV_SYSTEM_ONLY",
         {{"ODBCINI", huge}},
         refused(huge, "is larger than 1 MiB")},
        {"odbcinst.ini /dev/zero",
         "QV_USER_ONLY",
         {{"ODBCSYSINI", zeroDrivers}},
         refused(zeroDrivers + "/odbcinst.ini", notRegular)},
        {"ODBCINSTINI a FIFO",
         "QV_USER_ONLY",
         {{"ODBCINSTINI", "drivers.fifo"}},
         refused(odbc_ + "/drivers.fifo", notRegular)},
        {"the user's .odbcinst.ini /dev/zero",
         "QV_USER_ONLY",
         {{"HOME", home}},
         refused(home + "/.odbcinst.ini", notRegular)},
        // The source is the user's, but the driver manager reads the
        // system's file too.
        {"the system's odbc.ini a FIFO",
         "QV_USER_ONLY",
         {{"ODBCSYSINI", fifoSources}},
         refused(fifoSources + "/odbc.ini", notRegular)},
        // A file that cannot be opened, even by root (write-only), has no
        // entries for the driver manager, and none for the check: the
        // user's file beside another user's HOME is such a one.
        {"ODBCINI that cannot be opened",
         "QV_SYSTEM_ONLY",
         {{"ODBCINI", "/proc/sys/vm/compact_memory"}},
         "Check DB-Connect OK (Value: 0)\n"},
        // Files the driver manager does not read do not matter.
        {"ODBCINI /dev/zero, unread",
         "QV_SYSTEM_ONLY",
         {{"ODBCINI", "/dev/zero"}, {"ODBCSEARCH", "ODBC_SYSTEM_DSN"}},
         "Check DB-Connect OK (Value: 0)\n"},
        {"ODBCINI 1 MiB", "QV_USER_ONLY", {{"ODBCINI", large}}, "Check DB-Connect OK (Value: 3)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = Probe(c.dsn);
        // The refusal reads nothing: whatever the load, it is done long
        // before the run would be killed.
        RunResult r = RunWith({WriteSettings(s)}, c.env, 20);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
        EXPECT_EQ(r.exitCode, c.tail.rfind("Check", 0) == 0 ? 100 : 99);
    }
}

// The driver manager, and the drivers through its configuration library,
// open the files again and again by path, long after the tool read them:
// what they read is what the tool checked, whatever the path names by then.
// No real driver swaps a file in the middle of its connect; the fault
// driver does, as another process could at that moment, then reads its own
// Driver entry as a driver reads its settings. Before, that read waited on
// the FIFO for ever.
TEST_F(Configuration, TheDriverManagerReadsWhatTheToolChecked) {
    if (Launched())
        GTEST_SKIP() << "a Windows build leaves the host's unixODBC files to wine's driver manager";
    WriteDrivers(odbc_);
    WriteAt(odbc_ + "/odbc.ini", "");
    WriteAt(odbc_ + "/user.ini", odbc_config::FaultSource("FAULT_SWAP_CONFIG"));
    Settings s = Fault("SWAP_CONFIG");
    RunResult r = RunWith({WriteSettings(s)}, {}, 30);
    EXPECT_FALSE(r.timedOut) << "the driver's read of its settings waited on the FIFO";
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_EQ(r.out, Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 7)\n"));
    struct stat swapped;
    ASSERT_EQ(stat((odbc_ + "/user.ini").c_str(), &swapped), 0);
    EXPECT_TRUE(S_ISFIFO(swapped.st_mode)) << "the driver did not swap the file, so this proves nothing";
}

// A symlink that another process flips between a regular file and a FIFO
// every few milliseconds: each run reads the file, or refuses the FIFO at
// once, and none waits. Before, 7 runs in 60 waited for ever in the driver
// manager's open of the FIFO.
TEST_F(Configuration, AFileFlippedToAFifoAndBackNeverKeepsARunWaiting) {
    if (Launched())
        GTEST_SKIP() << "a Windows build leaves the host's unixODBC files to wine's driver manager";
    WriteDrivers(odbc_);
    WriteAt(odbc_ + "/odbc.ini", "");
    const std::string file = odbc_ + "/sources.ini";
    const std::string fifo = odbc_ + "/sources.fifo";
    const std::string link = odbc_ + "/user.ini";
    WriteAt(file, Source("QV_USER_ONLY", "NV SQLite3", "qv"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(file, link);
    std::atomic<bool> flipping{true};
    std::atomic<long> flips{0};
    std::thread flipper([&] {
        for (bool toFifo = true; flipping; toFifo = !toFifo) {
            const std::string next = link + ".next";
            std::error_code ignored;
            fs::remove(next, ignored);
            fs::create_symlink(toFifo ? fifo : file, next, ignored);
            fs::rename(next, link, ignored);
            ++flips;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Settings s = Probe("QV_USER_ONLY");
    const std::string path = WriteSettings(s);
    const std::string read = Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n");
    const std::string refused =
        Lines(ValueLines(s, false) + kConnectFailure + "HY000] The ODBC configuration file '" + link +
              "' is not a regular file\n\n");
    int reads = 0;
    int refusals = 0;
    for (int run = 0; run < 300 && !HasFailure(); ++run) {
        // Nothing in a run waits: the bound is only the test's own.
        RunResult r = RunWith({path}, {}, 60);
        ASSERT_FALSE(r.timedOut) << "run " << run << " waited";
        if (r.out == read && r.exitCode == 100)
            ++reads;
        else if (r.out == refused && r.exitCode == 99)
            ++refusals;
        else
            ADD_FAILURE() << "run " << run << " ended in " << r.exitCode << ":\n" << r.out;
    }
    flipping = false;
    flipper.join();
    RecordProperty("reads", reads);
    RecordProperty("refusals", refusals);
    EXPECT_GT(flips, 300) << "the link hardly changed while the runs went on";
}

// A hard link or a copy of a driver under another name is that driver: the
// library is recognised by the file the driver manager loaded, not by the
// name the driver gives itself.
TEST_F(Configuration, AHardLinkOrACopyOfTheDriverIsThatDriver) {
    if (Launched())
        GTEST_SKIP() << "under wine the driver is the host's, which a Windows build knows only by the name it gives";
    const std::string copy = odbc_ + "/nv-copy.so";
    fs::copy_file(fs::canonical(local_odbc::SqliteDriver()), copy);
    // Beside the installed driver where the file system allows, else beside
    // the copy.
    const std::string linked = odbc_ + "/nv-linked.so";
    // (Another file system gives EXDEV; protected hard links, a file of
    // another user's, EPERM.)
    if (link(fs::canonical(local_odbc::SqliteDriver()).c_str(), linked.c_str()) != 0) {
        ASSERT_TRUE(errno == EXDEV || errno == EPERM) << std::strerror(errno);
        ASSERT_EQ(link(copy.c_str(), linked.c_str()), 0) << std::strerror(errno);
    }
    fs::create_symlink(linked, odbc_ + "/nv-symlink.so");
    WriteAt(odbc_ + "/odbcinst.ini",
            odbc_config::Drivers(odbc_config::Driver("NV Linked", linked) + odbc_config::Driver("NV Copy", copy) +
                                 odbc_config::Driver("NV Symlink", odbc_ + "/nv-symlink.so")));
    WriteAt(odbc_ + "/user.ini", Source("QV_LINKED", "NV Linked", "qv") + Source("QV_COPY", "NV Copy", "qv") +
                                     Source("QV_SYMLINK", "NV Symlink", "qv") + Source("QV_PATH", linked, "qv"));
    for (const char* dsn : {"QV_LINKED", "QV_COPY", "QV_SYMLINK", "QV_PATH"}) {
        SCOPED_TRACE(dsn);
        Settings s = Probe(dsn);
        RunResult r = Run({WriteSettings(s)});
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n"));
    }
}

}  // namespace
