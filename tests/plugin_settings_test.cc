// The plugin getting its settings without a decrypted file: the operator's
// decrypting command (--settings-command), or a file of systemd's
// credentials directory (--settings-credential), handed to the real tool
// through a sealed memory file. Stand-in commands (shell scripts, cat, yes,
// sleep) stand for a decrypting program, since what matters is how a
// command ends; the real gpg and age run in tests/engines/encrypted-test.
#include "tests/support/settings_command.h"

namespace {

using namespace plugin_test;
using namespace settings_command;
using namespace tool;


// The time field of perfdata, which differs from run to run.
std::string Untimed(const std::string& perfdata) {
    return std::regex_replace(perfdata, std::regex("^time=[0-9.]+s"), "time=Ts");
}

// The same settings through -f and through a command give the same state,
// status line, perfdata and long output.
TEST_F(SettingsCommandTest, TheResultIsTheSameAsWithTheFile) {
    REQUIRE_SQLITE();
    struct Case {
        const char* name;
        Settings settings;
        std::set<std::string> omit;
        std::vector<std::string> extra;
    } cases[] = {
        {"100", Lite(), {}, {"-w", "5", "-c", "9", "-C", "1:"}},
        {"100 with the trace", Lite(), {}, {"-v"}},
        {"100 the value alerts", Lite(), {}, {"-W", "5:"}},
        {"99 unknown data source", Lite("QV_NOWHERE"), {}, {}},
        {"99 the driver echoes the password", Fault("ECHO"), {}, {}},
        {"23 missing table", Lite("QV_SQLITE_NOTABLE"), {}, {}},
        {"90", Fault("GETDATA"), {}, {}},
        {"5 no password", Lite(), {"PASS"}, {}},
        {"5 no data source", Lite(), {"DATABASE"}, {"-v"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteSettings(k.settings, k.omit);
        std::vector<std::string> file = {"-f", "qv.ini"};
        std::vector<std::string> command = {"--settings-command", "cat qv.ini"};
        for (auto* args : {&file, &command})
            args->insert(args->end(), k.extra.begin(), k.extra.end());
        Check byFile = Plugin(file);
        Check byCommand = Plugin(command);
        EXPECT_EQ(byCommand.state, byFile.state);
        EXPECT_EQ(byCommand.summary, byFile.summary);
        EXPECT_EQ(Untimed(byCommand.perfdata), Untimed(byFile.perfdata));
        // The tool's text, /D trace included, but for the path it was given.
        EXPECT_EQ(std::regex_replace(byCommand.longOutput, std::regex("prmIni  = '/dev/fd/3'"), "prmIni  = 'qv.ini'"),
                  byFile.longOutput);
        ExpectNoRecordLine(byCommand, k.settings);
    }
}

// Settings that the tool's contract reads as missing give its own 5 and its
// text, as the same bytes in a file do: no output at all, records without
// values; exactly 1 MiB is still settings.
TEST_F(SettingsCommandTest, SettingsTheToolReadsAsMissingGiveItsOwn5) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"silence", ""},
        {"blank records", "1;a;\n1;LOGIN;\n2;b;\n2;PASS;\n3;c;\n3;DATABASE;\n"},
        {"1 MiB of NUL bytes", std::string(1 << 20, '\0')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Write("qv.ini", k.content);
        Check byFile = Plugin({"-f", "qv.ini"});
        Check c = Plugin({"--settings-command", "cat qv.ini"});
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary, "user, password, data source or database system missing or empty in the settings file (5)");
        ExpectPerfdata(c, Perfdata("", "", "10"));
        EXPECT_EQ(c.longOutput, byFile.longOutput);
        EXPECT_NE(c.longOutput.find("Fehler beim Ermitteln des DB-Usr/DB-Pwd/Db-Name\n"), std::string::npos);
    }
}

// Every way a command can end without settings is UNKNOWN, names the
// program and what happened, and shows nothing it printed: no tool runs.
TEST_F(SettingsCommandTest, EachWayTheCommandFailsIsUnknownAndNamesIt) {
    Settings s = Lite();
    std::string plain = Plaintext(s);
    const std::string missing = dir_ + "/none/decrypt";
    struct Case {
        const char* name;
        std::string command;
        std::string summary;
        std::string longOutput;
        double atLeast = 0;  // seconds
        double below = 5;
    } cases[] = {
        {"non-zero exit",
         Script("fails", "cat " + plain + "\necho 'gpg: decryption failed: No secret key' >&2\nexit 2"),
         "the settings command " + dir_ + "/fails ended with exit code 2; its output is not used",
         "standard error of the settings command " + dir_ + "/fails:\ngpg: decryption failed: No secret key"},
        {"a signal", "sh -c 'cat " + plain + "; kill -KILL $$'",
         "the settings command sh was killed by SIGKILL; its output is not used", ""},
        {"a crash", "sh -c 'kill -SEGV $$'", "the settings command sh was killed by SIGSEGV; its output is not used", ""},
        {"too much output", "yes", "the settings command yes printed more than 1 MiB, more than any settings file, and was stopped",
         ""},
        {"one byte more than 1 MiB", "head -c 1048577 /dev/zero",
         "the settings command head printed more than 1 MiB, more than any settings file, and was stopped", ""},
        // The deadline is the whole check's, -t 1.
        {"the deadline", "sleep 60", "the settings command sleep gave no settings within the deadline of 1 s, and was stopped",
         "", 1, 1 + kToolStopSeconds + kSlackSeconds},
        // One that ignores SIGTERM gets SIGKILL 2 s later.
        {"the deadline, SIGTERM ignored", Script("stubborn", "trap '' TERM\nsleep 60 &\nwait"),
         "the settings command " + dir_ + "/stubborn gave no settings within the deadline of 1 s, and was stopped", "",
         1 + kGraceSeconds, 1 + kGraceSeconds + kSlackSeconds},
        {"no such program", "no-such-decrypter " + plain,
         "the settings command no-such-decrypter could not be started: no-such-decrypter: not found in PATH (" +
             Env("PATH") + ")",
         ""},
        {"no such file", missing + " " + plain,
         "the settings command " + missing + " could not be started: " + missing + ": No such file or directory", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Check c = Plugin({"--settings-command", k.command, "-t", "1"});
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary, k.summary);
        EXPECT_EQ(c.longOutput, k.longOutput.empty() ? "" : k.longOutput + "\n");
        ExpectPerfdata(c, Perfdata("", "", "1"));
        EXPECT_GE(c.run.seconds, k.atLeast);
        EXPECT_LT(c.run.seconds, k.below);
        EXPECT_FALSE(SawTheTool()) << "a tool ran without settings: " << SeenText();
        ExpectNoRecordLine(c, s);
    }
    // The failure is the check's, in every format.
    RunResult json = RunFormat({"--settings-command", "false", "-o", "json"});
    EXPECT_NE(json.out.find("\"failure\":\"check\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"status\":\"the settings command false ended with exit code 1; its output is not used\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"settings\":\"false\""), std::string::npos) << json.out;
}

// The command's standard error goes into the long output, cut short, only
// where it holds no line of the settings that it printed, nor the password,
// nor a part of a record alone on a line.
TEST_F(SettingsCommandTest, TheCommandsStandardErrorNeverShowsTheSettings) {
    REQUIRE_SQLITE();
    Settings s = Lite();
    std::string plain = Plaintext(s);
    const std::string head = "standard error of the settings command ";
    struct Case {
        const char* name;
        std::string body;
        std::string state;
        std::string errors;  // what follows the tool's text, or is all there is
    } cases[] = {
        {"a warning on success", "echo 'gpg: WARNING: unsafe permissions on homedir' >&2\ncat " + plain, "OK",
         head + dir_ + "/cmd:\ngpg: WARNING: unsafe permissions on homedir"},
        // It printed no settings, but its lines are shaped as records.
        {"the settings on standard error alone", "cat " + plain + " >&2\nexit 1", "UNKNOWN",
         head + dir_ + "/cmd: withheld, since it holds a line of the settings"},
        {"the settings on both", "cat " + plain + "\ncat " + plain + " >&2", "OK",
         head + dir_ + "/cmd: withheld, since it holds a line of the settings"},
        {"the password in a message", "cat " + plain + "\necho \"bad passphrase '" + s.password + "'\" >&2\nexit 2",
         "UNKNOWN", head + dir_ + "/cmd: withheld, since it holds a line of the settings"},
        {"a part of a record", "cat " + plain + "\nprintf '%s\\n' '" + s.password.substr(0, 8) + "' >&2\nexit 2",
         "UNKNOWN", head + dir_ + "/cmd: withheld, since it holds a line of the settings"},
        // 4 KB are kept, in whole lines: a line cut in two could be a
        // record's start.
        {"a long standard error",
         "i=0; while [ $i -lt 300 ]; do echo \"gpg: line $i of noise\" >&2; i=$((i+1)); done\nexit 2", "UNKNOWN",
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Script("cmd", k.body);
        Check c = Plugin({"--settings-command", dir_ + "/cmd"});
        EXPECT_EQ(c.state, k.state);
        ExpectNoRecordLine(c, s);
        if (!k.errors.empty()) {
            ASSERT_GE(c.longOutput.size(), k.errors.size() + 1);
            EXPECT_EQ(c.longOutput.substr(c.longOutput.size() - k.errors.size() - 1), k.errors + "\n");
            continue;
        }
        const std::string first = head + dir_ + "/cmd (its first lines):\ngpg: line 0 of noise\n";
        EXPECT_EQ(c.longOutput.substr(0, first.size()), first);
        // 4096 bytes kept, and the head line.
        EXPECT_LE(c.longOutput.size(), head.size() + dir_.size() + 40 + 4096);
        EXPECT_EQ(c.longOutput.substr(c.longOutput.size() - 10), " of noise\n") << "a line was cut";
    }
}

// The deadline is the whole check's: the command's time is taken from the
// tool's, and the status line says how long each took.
TEST_F(SettingsCommandTest, TheCommandAndTheToolShareTheDeadline) {
    Settings s = Fault("HANG_FETCH");
    std::string plain = Plaintext(s);
    Check c = Plugin({"--settings-command", Script("slow", "sleep 1\nexec cat " + plain), "-t", "3"});
    EXPECT_EQ(c.state, "CRITICAL");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(c.summary, m,
                                 std::regex("no result within the deadline of 3 s; the tool was stopped after ([0-9.]+) "
                                            "s, the settings command having taken ([0-9.]+) s")))
        << c.summary;
    const double tool = std::stod(m[1]);
    const double command = std::stod(m[2]);
    EXPECT_GE(command, 1);
    EXPECT_GE(tool + command, 3 - 0.01);
    EXPECT_LT(tool + command, 3 + kToolStopSeconds + kSlackSeconds);
    EXPECT_LT(c.run.seconds, 3 + kToolStopSeconds + kSlackSeconds);
    // The perfdata's time is the tool's, as with -f.
    EXPECT_EQ(c.perfdata.substr(0, c.perfdata.find('s')), "time=" + std::string(m[1]));
}

// A stop signal while the command runs ends it; no tool runs.
TEST_F(SettingsCommandTest, AStopSignalEndsTheCommand) {
    Check c = Plugin({"--settings-command", "sleep 60", "-t", "20"}, 30, [&](Watcher& watcher) {
        for (int i = 0; i < 1000; ++i) {
            for (const auto& [pid, p] : watcher.Seen())
                if (!p.argv.empty() && p.argv[0] == "sleep") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    if (auto plugin = watcher.Plugin())
                        kill(plugin->pid, SIGTERM);
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(c.state, "UNKNOWN");
    EXPECT_TRUE(std::regex_match(c.summary, std::regex("interrupted by SIGTERM after [0-9.]+ s; the settings command "
                                                       "sleep was stopped")))
        << c.summary;
    EXPECT_LT(c.run.seconds, 10);
    EXPECT_FALSE(SawTheTool()) << SeenText();
}

// A credential is a file of $CREDENTIALS_DIRECTORY, as systemd decrypts it
// for a unit; what is missing is named.
TEST_F(SettingsCommandTest, ACredentialIsReadFromTheCredentialsDirectory) {
    REQUIRE_SQLITE();
    Settings s = Lite();
    const std::string credentials = base_ + "/credentials";
    fs::create_directory(credentials);
    secrets_.insert(s.password);
    WriteAt(credentials + "/QV.INI", SettingsText(s));
    WriteSettings(s);
    Check byFile = Plugin({"-f", "qv.ini"});
    env_["CREDENTIALS_DIRECTORY"] = credentials;
    Check c = Plugin({"--settings-credential", "QV.INI"});
    EXPECT_EQ(c.state, "OK");
    EXPECT_EQ(c.summary, byFile.summary);
    EXPECT_EQ(c.longOutput, byFile.longOutput);
    ExpectNoRecordLine(c, s);
    RunResult json = RunFormat({"--settings-credential", "QV.INI", "-o", "json"});
    EXPECT_NE(json.out.find("\"settings\":\"$CREDENTIALS_DIRECTORY/QV.INI\""), std::string::npos) << json.out;

    Check missing = Plugin({"--settings-credential", "QV2.INI"});
    EXPECT_EQ(missing.state, "UNKNOWN");
    EXPECT_EQ(missing.summary, "the credential QV2.INI is not in $CREDENTIALS_DIRECTORY (" + credentials + ")");
    WriteAt(credentials + "/big", std::string((1 << 20) + 1, '\n'));
    Check big = Plugin({"--settings-credential", "big"});
    EXPECT_EQ(big.summary, "the credential " + credentials + "/big is larger than 1 MiB, more than any settings file");
    env_.erase("CREDENTIALS_DIRECTORY");
    Check none = Plugin({"--settings-credential", "QV.INI"});
    EXPECT_EQ(none.state, "UNKNOWN");
    EXPECT_EQ(none.summary,
              "no credentials directory: $CREDENTIALS_DIRECTORY is not set (systemd sets it for a unit with "
              "LoadCredential= or LoadCredentialEncrypted=)");
    for (const Check* k : {&missing, &big, &none})
        EXPECT_FALSE(k->longOutput.find("DbUsr") != std::string::npos) << "a tool ran";
}

// The command's program is judged as -P's is: one that another user could
// change is not run.
TEST_F(SettingsCommandTest, AProgramAnotherUserCanChangeIsNotRun) {
    fs::create_directory(dir_ + "/shared");
    std::string program = dir_ + "/shared/decrypt";
    std::ofstream(program) << "#!/bin/sh\ntouch ran\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(dir_ + "/shared", fs::perms::all);
    Check c = Plugin({"--settings-command", program});
    EXPECT_EQ(c.state, "UNKNOWN");
    EXPECT_EQ(c.summary, "the settings command " + program + " could not be started: " + program +
                             ": not run, since another user than root and this one can change " + dir_ +
                             "/shared (owner uid " + std::to_string(geteuid()) + ", mode 0777)");
    EXPECT_FALSE(fs::exists(dir_ + "/ran"));
}

}  // namespace
