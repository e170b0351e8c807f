/*
 * Table-driven tests of the option parser and of the option table's consistency. Most tests build
 * an array of cases, run ParseOptions on each argument list under SCOPED_TRACE, and compare fields
 * or the first error. The OptionTable tests read files outside the code: the man page and the
 * shipped configurations, found through the NORVALIX_DOC_DIR and NORVALIX_SOURCE_DIR macros. They
 * check that each option appears in the help and the man page, that the parser takes it, and that
 * no configuration passes an option the table lacks.
 */
#include "plugin/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace plugin {
namespace {

// Covers every spelling accepted: separate or attached values, long forms with "=" or a following
// word, bundled flags, repeats and a trailing "--". "-f -v" takes "-v" as the file, "-t 3:2" reads
// the numeric state 2 as CRITICAL, and "-f a -f b" keeps "b".
TEST(Options, ReadsEveryFormOfEveryOption) {
    // The ranges are given as their text, with "" meaning no range; settings are always by file
    // here.
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        double timeout;
        State timeoutState;
        std::string warning;
        std::string critical;
        bool verbose;
        std::string probe;
    } cases[] = {
        {{"-f", "qv.ini"}, "qv.ini", 10, kCritical, "", "", false, ""},
        {{"-fqv.ini"}, "qv.ini", 10, kCritical, "", "", false, ""},
        {{"--settings", "qv.ini"}, "qv.ini", 10, kCritical, "", "", false, ""},
        {{"--settings=qv.ini"}, "qv.ini", 10, kCritical, "", "", false, ""},
        {{"--settings=", "-v"}, "", 10, kCritical, "", "", true, ""},
        {{"-f", "-v"}, "-v", 10, kCritical, "", "", false, ""},
        {{"-f", "a b", "-t", "5"}, "a b", 5, kCritical, "", "", false, ""},
        {{"-f", "x", "-t2.5:unknown"}, "x", 2.5, kUnknown, "", "", false, ""},
        {{"-f", "x", "--timeout=3:OK"}, "x", 3, kOk, "", "", false, ""},
        {{"-f", "x", "-t", "3:Warning"}, "x", 3, kWarning, "", "", false, ""},
        {{"-f", "x", "-t", "3:2"}, "x", 3, kCritical, "", "", false, ""},
        {{"-f", "x", "-w", "~:10", "-c", "@1:2"}, "x", 10, kCritical, "~:10", "@1:2", false, ""},
        {{"-f", "x", "--warning=5", "--critical", "10:"}, "x", 10, kCritical, "5", "10:", false, ""},
        {{"-vf", "x", "-P", "/opt/nv"}, "x", 10, kCritical, "", "", true, "/opt/nv"},
        {{"-f", "x", "--probe=/opt/nv", "--verbose"}, "x", 10, kCritical, "", "", true, "/opt/nv"},
        {{"-f", "a", "-f", "b"}, "b", 10, kCritical, "", "", false, ""},
        {{"-f", "x", "--"}, "x", 10, kCritical, "", "", false, ""},
        // An empty deadline is the default one.
        {{"-f", "x", "-t", "5:OK", "-t", ""}, "x", 10, kCritical, "", "", false, ""},
    };
    // Each case runs under a trace of its arguments, so a failure names the argument list.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ParsedOptions parsed = ParseOptions(c.args);
        // ASSERT returns from the whole test, so a case that fails to parse stops the cases after
        // it.
        ASSERT_EQ(parsed.error, "");
        const Options& o = parsed.options;
        EXPECT_EQ(o.settings, c.settings);
        EXPECT_EQ(o.timeout, c.timeout);
        EXPECT_EQ(o.timeoutState, c.timeoutState);
        // An unset optional range compares as "", matching how the cases spell "no range".
        EXPECT_EQ(o.warning ? o.warning->text : "", c.warning);
        EXPECT_EQ(o.critical ? o.critical->text : "", c.critical);
        EXPECT_EQ(o.verbose, c.verbose);
        EXPECT_EQ(o.probe, c.probe);
        // None of these cases asks for help or the version.
        EXPECT_FALSE(o.help || o.version);
    }
}

// -W and -C fill the value's ranges and leave the time's alone, and the reverse. An empty argument
// clears a range even after an earlier value.
TEST(Options, ReadsTheValuesRangesApartFromTheTimes) {
    struct Case {
        std::vector<std::string> args;
        std::string warning;
        std::string critical;
        std::string valueWarning;
        std::string valueCritical;
    } cases[] = {
        {{"-f", "x", "-W", "5", "-C", "1:"}, "", "", "5", "1:"},
        {{"-f", "x", "-W5", "-C1:"}, "", "", "5", "1:"},
        {{"-f", "x", "--value-warning", "@0:0", "--value-critical=~:100"}, "", "", "@0:0", "~:100"},
        {{"-f", "x", "-w", "2", "-c", "5", "-W", "10:", "-C", "1:"}, "2", "5", "10:", "1:"},
        {{"-f", "x", "-C", "1:", "-w", "3"}, "3", "", "", "1:"},
        // An engine's command passes an empty argument for one left out:
        // no threshold, as the plugin guidelines have it.
        {{"-f", "x", "-w", "", "-c", "", "-W", "", "--value-critical="}, "", "", "", ""},
        {{"-f", "x", "-w", "2", "-w", "", "-C", "1:", "-C", ""}, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ParsedOptions parsed = ParseOptions(c.args);
        ASSERT_EQ(parsed.error, "");
        const Options& o = parsed.options;
        EXPECT_EQ(o.warning ? o.warning->text : "", c.warning);
        EXPECT_EQ(o.critical ? o.critical->text : "", c.critical);
        EXPECT_EQ(o.valueWarning ? o.valueWarning->text : "", c.valueWarning);
        EXPECT_EQ(o.valueCritical ? o.valueCritical->text : "", c.valueCritical);
    }
}

// Each expected text is the first error in argument order. With "-w x -c y", the bad range is
// recorded before the missing settings, so only it is reported. Empty and blank settings commands,
// relative programs, credential names with folders, out-of-range deadlines and reversed ranges are
// each rejected with their own message.
TEST(Options, NamesTheFirstMistake) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "no settings given (-f, --settings-command or --settings-credential)"},
        {{"-v"}, "no settings given (-f, --settings-command or --settings-credential)"},
        {{"--settings-command", "cat x", "-f", "x"},
         "the settings come from one place: -f, --settings-command or --settings-credential, not more"},
        {{"--settings-credential", "QV.INI", "--settings-command=cat x"},
         "the settings come from one place: -f, --settings-command or --settings-credential, not more"},
        {{"--settings-command", ""}, "bad settings command '': the command is empty"},
        {{"--settings-command", "  \t"}, "bad settings command '  \t': the command is empty"},
        {{"--settings-command", "gpg -d 'QV.INI.gpg"}, "bad settings command 'gpg -d 'QV.INI.gpg': a single quote is not closed"},
        {{"--settings-command", "./decrypt QV.INI.enc"},
         "the settings command's program must be a name found in PATH or an absolute path, not './decrypt'"},
        {{"--settings-command", "bin/decrypt"},
         "the settings command's program must be a name found in PATH or an absolute path, not 'bin/decrypt'"},
        {{"--settings-credential", ""}, "bad settings credential '': the name of a file in $CREDENTIALS_DIRECTORY"},
        {{"--settings-credential", "a/b"}, "bad settings credential 'a/b': the name of a file in $CREDENTIALS_DIRECTORY"},
        {{"--settings-credential", ".."}, "bad settings credential '..': the name of a file in $CREDENTIALS_DIRECTORY"},
        {{"qv.ini"}, "unexpected argument 'qv.ini'"},
        {{"-f", "x", "extra"}, "unexpected argument 'extra'"},
        {{"-f", "x", "--", "-v"}, "unexpected argument '-v'"},
        {{"-f", "x", "-"}, "unexpected argument '-'"},
        {{"-f"}, "option '-f' needs a value"},
        {{"--settings"}, "option '--settings' needs a value"},
        {{"-f", "x", "-x"}, "unknown option '-x'"},
        {{"-f", "x", "-u", "me"}, "unknown option '-u'"},
        {{"-f", "x", "--password=secret"}, "unknown option '--password'"},
        {{"-f", "x", "--verbose=1"}, "option '--verbose' takes no value"},
        {{"-f", "x", "-t", "0"}, "bad timeout '0': seconds above 0 and at most 86400, then an optional :STATE"},
        {{"-f", "x", "-t", "-1"}, "bad timeout '-1': seconds above 0 and at most 86400, then an optional :STATE"},
        {{"-f", "x", "-t", "86401"}, "bad timeout '86401': seconds above 0 and at most 86400, then an optional :STATE"},
        {{"-f", "x", "-t", "ten"}, "bad timeout 'ten': seconds above 0 and at most 86400, then an optional :STATE"},
        {{"-f", "x", "-t", "10:"}, "bad timeout state in '10:': one of OK, WARNING, CRITICAL, UNKNOWN"},
        {{"-f", "x", "-t", "10:MAYBE"}, "bad timeout state in '10:MAYBE': one of OK, WARNING, CRITICAL, UNKNOWN"},
        {{"-f", "x", "-t", "10:4"}, "bad timeout state in '10:4': one of OK, WARNING, CRITICAL, UNKNOWN"},
        {{"-f", "x", "-w", "20:10"}, "bad warning range '20:10': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "x", "-c", "abc"}, "bad critical range 'abc': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "x", "-W", "1:0"}, "bad value warning range '1:0': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "x", "-C"}, "option '-C' needs a value"},
        {{"-f", "x", "-P", ""}, "the probe must be given by its absolute path, not ''"},
        // Not looked for in the folder the engine runs it in.
        {{"-f", "x", "-P", "norvalix"}, "the probe must be given by its absolute path, not 'norvalix'"},
        {{"-f", "x", "--probe=./norvalix"}, "the probe must be given by its absolute path, not './norvalix'"},
        {{"-w", "x", "-c", "y"}, "bad warning range 'x': use 10, 10:, ~:10, 10:20 or @10:20"},
    };
    // Compares the error alone; the options a failed parse leaves behind are not checked here.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(ParseOptions(c.args).error, c.error);
    }
}

// Also checks the fields when there is an error: "-o JSON" leaves the default nagios, and "-T
// a.prom" without prometheus still stores the path but reports the combination. A Windows path is
// accepted as a textfile because TextfileNameUsable splits at '\' as well as '/'.
TEST(Options, ReadsTheOutputFormatAndTheTextfile) {
    struct Case {
        std::vector<std::string> args;
        Output output;
        std::string textfile;
        std::string error;
    } cases[] = {
        {{"-f", "x"}, Output::kNagios, "", ""},
        {{"-f", "x", "-o", "nagios"}, Output::kNagios, "", ""},
        {{"-f", "x", "--output=json"}, Output::kJson, "", ""},
        {{"-f", "x", "-ocheckmk"}, Output::kCheckmk, "", ""},
        {{"-f", "x", "--output", "prometheus", "--textfile", "/var/lib/prometheus/node-exporter/qv.prom"},
         Output::kPrometheus, "/var/lib/prometheus/node-exporter/qv.prom", ""},
        {{"-T", "C:\\exporter\\textfile_inputs\\qv.prom", "-f", "x", "-o", "prometheus"}, Output::kPrometheus,
         "C:\\exporter\\textfile_inputs\\qv.prom", ""},
        {{"-f", "x", "-o", "JSON"}, Output::kNagios, "", "bad output format 'JSON': one of nagios, json, prometheus, checkmk"},
        {{"-f", "x", "-o", ""}, Output::kNagios, "", "bad output format '': one of nagios, json, prometheus, checkmk"},
        {{"-f", "x", "-o", "json", "-T", "a.prom"}, Output::kJson, "a.prom",
         "a textfile (-T) is written only with --output prometheus"},
        {{"-f", "x", "-T", "a.prom"}, Output::kNagios, "a.prom", "a textfile (-T) is written only with --output prometheus"},
        {{"-f", "x", "-o", "prometheus", "-T", "/var/lib/qv.txt"}, Output::kPrometheus, "/var/lib/qv.txt",
         "bad textfile '/var/lib/qv.txt': its name must end in .prom, which the textfile collector reads"},
        {{"-f", "x", "-o", "prometheus", "-T", "/var/lib/.prom"}, Output::kPrometheus, "/var/lib/.prom",
         "bad textfile '/var/lib/.prom': its name must end in .prom, which the textfile collector reads"},
        {{"-f", "x", "-o", "prometheus", "-T", ""}, Output::kPrometheus, "",
         "bad textfile '': its name must end in .prom, which the textfile collector reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ParsedOptions parsed = ParseOptions(c.args);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.options.output, c.output);
        EXPECT_EQ(parsed.options.textfile, c.textfile);
    }
}

// Each settings source with its parsed parts and its label: the command is split at blanks with
// quotes kept as one word, while the label keeps the line as given.
TEST(Options, ReadsWhereTheSettingsComeFrom) {
    struct Case {
        std::vector<std::string> args;
        SettingsFrom from;
        std::vector<std::string> command;
        std::string credential;
        std::string label;
    } cases[] = {
        {{"-f", "/etc/quarvello/QV.INI"}, SettingsFrom::kFile, {}, "", "/etc/quarvello/QV.INI"},
        {{"--settings-command", "gpg --batch --quiet --decrypt /etc/quarvello/QV.INI.gpg"},
         SettingsFrom::kCommand,
         {"gpg", "--batch", "--quiet", "--decrypt", "/etc/quarvello/QV.INI.gpg"},
         "",
         "gpg --batch --quiet --decrypt /etc/quarvello/QV.INI.gpg"},
        {{"--settings-command=/opt/qv/bin/qvdecrypt -k '/etc/my keys/k' QV.INI"},
         SettingsFrom::kCommand,
         {"/opt/qv/bin/qvdecrypt", "-k", "/etc/my keys/k", "QV.INI"},
         "",
         "/opt/qv/bin/qvdecrypt -k '/etc/my keys/k' QV.INI"},
        {{"--settings-credential", "QV.INI"}, SettingsFrom::kCredential, {}, "QV.INI", "$CREDENTIALS_DIRECTORY/QV.INI"},
        // The same option twice: the last one counts, as for -f.
        {{"--settings-credential", "a", "--settings-credential=b"}, SettingsFrom::kCredential, {}, "b",
         "$CREDENTIALS_DIRECTORY/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ParsedOptions parsed = ParseOptions(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.settingsFrom, c.from);
        EXPECT_EQ(parsed.options.settingsCommand, c.command);
        EXPECT_EQ(parsed.options.settingsCredential, c.credential);
        EXPECT_EQ(SettingsLabel(parsed.options), c.label);
    }
    // The usage line names the choice, with no "|", which would start the
    // perfdata of the status line it stands in.
    EXPECT_EQ(Usage().substr(0, 96),
              "check_norvalix (-f FILE or --settings-command COMMAND or --settings-credential NAME) [-t SECONDS");
    EXPECT_EQ(Usage().find('|'), std::string::npos);
}

// Help and version flags are still set when an error comes before or after them, because parsing
// continues past mistakes.
TEST(Options, HelpAndVersionWinOverMistakes) {
    EXPECT_TRUE(ParseOptions({"-h"}).options.help);
    EXPECT_TRUE(ParseOptions({"--help", "-x"}).options.help);
    EXPECT_TRUE(ParseOptions({"-V"}).options.version);
    EXPECT_TRUE(ParseOptions({"stray", "--version"}).options.version);
}

// Reads the whole file as bytes. EXPECT does not stop the test, so a missing file returns "", and
// the searches that follow fail with their own messages.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The table is the one source of the options: a new entry without its help,
// or one the help and the man page leave out, fails here.
TEST(OptionTable, EveryOptionIsInTheHelpAndTheManPage) {
    // A made-up version and tool path, so the test can check below that the placeholder was
    // replaced.
    const std::string help = HelpText("9.9", "/opt/nv/norvalix");
    const std::string man = Slurp(NORVALIX_DOC_DIR "/man/check_norvalix.1");
    // Man pages write each hyphen as "\-", so the looked-for "\fB--name\fR" becomes
    // "\fB\-\-name\fR".
    auto roff = [](std::string text) { return std::regex_replace(text, std::regex("-"), "\\-"); };
    for (const Option& option : kOptionTable) {
        SCOPED_TRACE(option.name);
        // Any help longer than ten characters passes; a table entry left without its sentence
        // fails.
        EXPECT_GT(std::string(option.help).size(), 10u) << "an option without its help";
        EXPECT_NE(help.find(std::string("--") + option.name), std::string::npos);
        EXPECT_NE(man.find(roff(std::string("\\fB--") + option.name + "\\fR")), std::string::npos)
            << "not in the man page";
        if (option.letter != 0) {
            EXPECT_NE(help.find(std::string(" -") + option.letter + ", --" + option.name), std::string::npos);
            EXPECT_NE(Usage().find(std::string("-") + option.letter), std::string::npos);
        }
        // What the parser takes, the table says.
        std::vector<std::string> args = {"-f", "x", std::string("--") + option.name};
        if (option.value != nullptr)
            args.push_back(option.id == OptionId::kOutput ? "nagios" : option.id == OptionId::kProbe ? "/opt/nv" : "");
        const std::string error = ParseOptions(args).error;
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
    }
    // Checks that the placeholder in the probe's help was replaced by the given tool path.
    EXPECT_NE(help.find("/opt/nv/norvalix"), std::string::npos) << "the installed tool is not named";
    EXPECT_NE(man.find(NORVALIX_INSTALLED_TOOL), std::string::npos) << "the man page does not name the installed tool";
}

// Every option that a shipped configuration passes the plugin is one of the
// table's: the Icinga 2 CheckCommands, the Nagios commands and the example
// files the guide ships (Zabbix, Prometheus, Checkmk, NSClient++).
TEST(OptionTable, TheShippedConfigurationsPassOnlyItsOptions) {
    // Strips a "=value" part, then accepts the word if it is the long form or the short form of a
    // table entry.
    auto known = [](const std::string& word) {
        for (const Option& option : kOptionTable) {
            const std::string name = word.substr(0, word.find('='));
            if (name == std::string("--") + option.name ||
                (option.letter != 0 && name == std::string("-") + option.letter))
                return true;
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> passed;  // file, option
    const std::string icinga = Slurp(NORVALIX_SOURCE_DIR "/contrib/icinga2/norvalix.conf");
    // Captures the quoted keys that start with '-' and are followed by "= {", which is how the
    // Icinga 2 arguments dictionary lists each option.
    static const std::regex kArgument("\"(-[^\"]*)\"\\s*=\\s*\\{");
    for (std::sregex_iterator it(icinga.begin(), icinga.end(), kArgument), end; it != end; ++it)
        passed.emplace_back("norvalix.conf", (*it)[1]);
    std::vector<std::string> files = {NORVALIX_SOURCE_DIR "/contrib/nagios/norvalix.cfg"};
    for (const char* example : {"zabbix-agent2-norvalix.conf", "zabbix-agent2-windows.conf",
                                "norvalix-prometheus.service", "mrpe.cfg.example", "norvalix-local-check",
                                "nsclient.ini.example"})
        files.push_back(std::string(NORVALIX_DOC_DIR "/examples/") + example);
    // Finds check_norvalix, or check_norvalix.exe, with an optional closing quote, then captures
    // the run of blank-separated words up to the end of the line.
    static const std::regex kCall("check_norvalix(?:\\.exe)?\"?((?:[ \\t]+[^ \\t\\r\\n]+)+)");
    for (const std::string& file : files) {
        const std::string text = Slurp(file);
        for (std::sregex_iterator it(text.begin(), text.end(), kCall), end; it != end; ++it) {
            std::istringstream words((*it)[1].str());
            for (std::string word; words >> word;) {
                // Leading quotes are removed. Words starting with "-$" are skipped, as are values
                // that do not start with '-'.
                word.erase(0, word.find_first_not_of("'\""));
                if (word.size() >= 2 && word[0] == '-' && word[1] != '$')
                    passed.emplace_back(file, word);
            }
        }
    }
    // Guards against the regexes matching nothing, which would let the loop below pass without
    // checking anything.
    EXPECT_GE(passed.size(), 15u) << "the configurations were not read";
    for (const auto& [file, word] : passed)
        EXPECT_TRUE(known(word)) << file << " passes " << word << ", which the option table does not have";
}

}  // namespace
}  // namespace plugin
