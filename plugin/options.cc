/*
 * Reads the plugin's command line into Options and builds its usage line and help, all from
 * kOptionTable. ParseOptions walks the arguments and finds each option by letter or long name. It
 * passes the option's value to Apply, which sets the matching Options field and returns an error
 * text. Only the first error is kept, but parsing carries on, so later options still take effect.
 * Checks that span several options run after the loop: exactly one kind of settings, and a
 * textfile only with prometheus output. Usage and HelpText walk the same table, and Wrapped breaks
 * each help sentence into indented lines.
 */
#include "plugin/options.h"

#include <algorithm>

#include "plugin/shell_words.h"
#include "sys/ascii.h"

namespace plugin {

namespace {

// No check should run longer than a day; it also keeps the deadline far
// from any overflow.
constexpr double kLongestTimeout = 86400;

// The names -o accepts, matched exactly and case-sensitively, so "JSON" is rejected.
const struct {
    const char* name;
    Output output;
} kOutputs[] = {
    {"nagios", Output::kNagios},
    {"json", Output::kJson},
    {"prometheus", Output::kPrometheus},
    {"checkmk", Output::kCheckmk},
};

// The letter != 0 test keeps entries without a short form from matching a NUL character inside an
// argument.
const Option* ByLetter(char letter) {
    for (const Option& option : kOptionTable)
        if (option.letter != 0 && option.letter == letter)
            return &option;
    return nullptr;
}

// Whole names only, with no abbreviations; "--=x" gives the empty name, which no entry has, so it
// is reported as unknown.
const Option* ByName(const std::string& name) {
    for (const Option& option : kOptionTable)
        if (name == option.name)
            return &option;
    return nullptr;
}

// A path that names the same file from any folder.
bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
    // A drive letter, a colon and a separator, as in "C:\x" or "c:/x". "C:x" fails, because it
    // depends on the drive's current folder.
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    // rfind(..., 0) == 0 tests for a prefix, so a UNC path starting with two backslashes also
    // counts as absolute.
    return drive || path.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path[0] == '/';
#endif
}

// Sets the option from its value; an error text when the value is bad. An
// empty value, as an engine's command passes for an argument left out,
// means the option's default: no threshold, the default deadline.
std::string Apply(Options& options, OptionId id, const std::string& value) {
    switch (id) {
    // Each settings option also sets settingsFrom, so among repeats of one kind the last wins.
    // Mixing kinds is caught by ParseOptions, not here. An empty file name is accepted at this
    // step.
    case OptionId::kSettings:
        options.settingsFrom = SettingsFrom::kFile;
        options.settings = value;
        return "";
    case OptionId::kSettingsCommand: {
        std::string error;
        options.settingsFrom = SettingsFrom::kCommand;
        options.settingsCommandLine = value;
        // ShellWords reports an error for an empty or all-blank command and for an unclosed quote,
        // as the tests show. When error is empty, the command has at least one word, so element 0
        // exists.
        options.settingsCommand = ShellWords(value, error);
        if (!error.empty())
            return "bad settings command '" + value + "': " + error;
        const std::string& program = options.settingsCommand[0];
        // Looked up in PATH, or by its absolute path, never in the folder
        // the engine happens to run it in.
#ifdef _WIN32
        const bool hasFolder = program.find_first_of("/\\") != std::string::npos;
#else
        // "gpg" has no separator and is looked up in PATH, and "/opt/qv/bin/x" is absolute. Both
        // "./decrypt" and "bin/decrypt" have a folder but are relative, so they are rejected.
        const bool hasFolder = program.find('/') != std::string::npos;
#endif
        if (hasFolder && !IsAbsolute(program))
            return "the settings command's program must be a name found in PATH or an absolute path, not '" +
                   program + "'";
        return "";
    }
    case OptionId::kSettingsCredential:
        options.settingsFrom = SettingsFrom::kCredential;
        options.settingsCredential = value;
        // The name must be one plain file name: empty, ".", ".." or any slash or backslash would
        // leave $CREDENTIALS_DIRECTORY or name the folder itself. The value is stored before the
        // test, so a failing one is still kept.
        if (value.empty() || value == "." || value == ".." || value.find_first_of("/\\") != std::string::npos)
            return "bad settings credential '" + value + "': the name of a file in $CREDENTIALS_DIRECTORY";
        return "";
    case OptionId::kTimeout: {
        // The defaults come from a default-constructed Options (10 seconds, CRITICAL), so they
        // cannot drift from the struct's initialisers; "-t 5:OK -t ''" ends at 10 and CRITICAL.
        if (value.empty()) {
            options.timeout = Options().timeout;
            options.timeoutState = Options().timeoutState;
            return "";
        }
        // With no colon, substr(0, npos) takes the whole value. "2.5:unknown" gives 2.5 seconds
        // and the state text "unknown", which the tests show is read case-insensitively.
        size_t colon = value.find(':');
        auto seconds = ParseNumber(value.substr(0, colon));
        // Both bounds are checked: 0, -1 and 86401 fail, 86400 passes, and text ParseNumber cannot
        // read ("ten") fails as well.
        if (!seconds || *seconds <= 0 || *seconds > kLongestTimeout)
            return "bad timeout '" + value + "': seconds above 0 and at most 86400, then an optional :STATE";
        // The seconds are stored before the state is checked, so "10:MAYBE" leaves timeout at 10
        // while reporting the state error. A trailing colon, "10:", gives an empty state, which
        // ParseState rejects.
        options.timeout = *seconds;
        if (colon != std::string::npos) {
            auto state = ParseState(value.substr(colon + 1));
            if (!state)
                return "bad timeout state in '" + value + "': one of OK, WARNING, CRITICAL, UNKNOWN";
            options.timeoutState = *state;
        }
        return "";
    }
    case OptionId::kWarning:
    case OptionId::kCritical:
    case OptionId::kValueWarning:
    case OptionId::kValueCritical: {
        // The two flags choose among the four ranges: -W gives onValue true and warning true,
        // which selects valueWarning; -c gives both false, which selects critical.
        const bool onValue = id == OptionId::kValueWarning || id == OptionId::kValueCritical;
        const bool warning = id == OptionId::kWarning || id == OptionId::kValueWarning;
        std::optional<Range>& target = onValue ? (warning ? options.valueWarning : options.valueCritical)
                                               : (warning ? options.warning : options.critical);
        // An empty value clears any earlier setting, so "-w 2 -w ''" ends with no warning range,
        // as an engine passes for a threshold left out.
        if (value.empty()) {
            target.reset();
            return "";
        }
        auto range = ParseRange(value);
        // The message names the option that failed, e.g. "bad value warning range '1:0'" for -W.
        if (!range)
            return std::string("bad ") + (onValue ? "value " : "") + (warning ? "warning" : "critical") + " range '" +
                   value +
                   "': use 10, 10:, ~:10, 10:20 or @10:20";
        target = range;
        return "";
    }
    case OptionId::kProbe:
        // Not looked for in the folder the engine happens to run it in.
        if (!IsAbsolute(value))
            return "the probe must be given by its absolute path, not '" + value + "'";
        options.probe = value;
        return "";
    // Flags reach Apply with an empty value, which they ignore.
    case OptionId::kVerbose:
        options.verbose = true;
        return "";
    case OptionId::kOutput:
        for (const auto& known : kOutputs)
            if (value == known.name) {
                options.output = known.output;
                return "";
            }
        return "bad output format '" + value + "': one of nagios, json, prometheus, checkmk";
    case OptionId::kTextfile:
        // The path is stored even when its name fails, and whether -o prometheus was also given is
        // checked only after the loop, so the two may come in either order.
        options.textfile = value;
        if (!TextfileNameUsable(value))
            return "bad textfile '" + value + "': its name must end in .prom, which the textfile collector reads";
        return "";
    case OptionId::kHelp:
        options.help = true;
        return "";
    case OptionId::kVersion:
        options.version = true;
        return "";
    }
    // Reached only for an id outside the enumerators; it gives every path a return value.
    return "";
}
}  // namespace

// The first error wins: fail ignores later ones, so the reported mistake is the earliest in
// argument order, and the post-loop checks come last.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    // The kinds of settings given, each counted once.
    std::vector<OptionId> settingsGiven;
    // Records each kind of settings once: "-f a -f b" counts one kind, while -f together with
    // --settings-command counts two.
    auto noteSettings = [&](OptionId id) {
        if ((id == OptionId::kSettings || id == OptionId::kSettingsCommand || id == OptionId::kSettingsCredential) &&
            std::find(settingsGiven.begin(), settingsGiven.end(), id) == settingsGiven.end())
            settingsGiven.push_back(id);
    };
    // Parsing goes on after an error so that options further along, such as --help or --version,
    // are still set.
    auto fail = [&](const std::string& error) {
        if (parsed.error.empty())
            parsed.error = error;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any word not starting with '-', and everything after "--" are unexpected. A
        // value taken through ++i never reaches this test, so "-f -v" reads "-v" as the file.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            fail("unexpected argument '" + arg + "'");
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            // For "--timeout=3:OK", eq is 9, and the name is the eq - 2 characters after the
            // leading "--", "timeout"; the value is "3:OK".
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const Option* option = ByName(name);
            if (option == nullptr) {
                fail("unknown option '--" + name + "'");
                continue;
            }
            std::string value;
            // A flag given "=value" records the error but then still falls through to Apply, so
            // the flag is set.
            if (option->value == nullptr) {
                if (eq != std::string::npos)
                    fail("option '--" + name + "' takes no value");
            } else if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                fail("option '--" + name + "' needs a value");
                continue;
            }
            noteSettings(option->id);
            fail(Apply(parsed.options, option->id, value));
            continue;
        }
        // Letters are read one at a time: "-vh" sets both flags. A letter that takes a value uses
        // the rest of the word ("-fqv.ini" gives "qv.ini") or else the next argument ("-vf x"),
        // and then ends the word.
        for (size_t k = 1; k < arg.size(); ++k) {
            const Option* option = ByLetter(arg[k]);
            if (option == nullptr) {
                fail(std::string("unknown option '-") + arg[k] + "'");
                // An unknown letter abandons the rest of the word, since what follows cannot be
                // told apart from a value.
                break;
            }
            std::string value;
            if (option->value != nullptr) {
                if (k + 1 < arg.size()) {
                    value = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    fail(std::string("option '-") + arg[k] + "' needs a value");
                    break;
                }
            }
            noteSettings(option->id);
            fail(Apply(parsed.options, option->id, value));
            if (option->value != nullptr)
                break;
        }
    }
    // Exactly one kind of settings is required. The checks come after the loop, so they only
    // report when no earlier error was recorded.
    if (settingsGiven.empty())
        fail("no settings given (-f, --settings-command or --settings-credential)");
    else if (settingsGiven.size() > 1)
        fail("the settings come from one place: -f, --settings-command or --settings-credential, not more");
    // Compared after the loop, so "-T a.prom -o prometheus" is accepted in that order.
    if (!parsed.options.textfile.empty() && parsed.options.output != Output::kPrometheus)
        fail("a textfile (-T) is written only with --output prometheus");
    return parsed;
}

// Only the part after the last '/' or '\' is tested, so a folder named "x.prom" does not count.
// The name must be longer than ".prom": "a.prom" passes, while ".prom" and "" fail.
bool TextfileNameUsable(const std::string& path) {
    const std::string suffix = ".prom";
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// The settings options: one of them is required.
bool NamesSettings(const Option& option) {
    return option.id == OptionId::kSettings || option.id == OptionId::kSettingsCommand ||
           option.id == OptionId::kSettingsCredential;
}

}  // namespace

// Each option is shown in its short form when it has one, with its value word. The settings
// entries are gathered into one parenthesised choice, "(-f FILE or --settings-command COMMAND or
// --settings-credential NAME)", which is written out when the next option that is not a settings
// entry is reached. Every other option is bracketed as optional.
std::string Usage() {
    std::string usage = "check_norvalix";
    std::string choice;
    for (const Option& option : kOptionTable) {
        std::string form = option.letter != 0 ? std::string("-") + option.letter : std::string("--") + option.name;
        if (option.value != nullptr)
            form += std::string(" ") + option.value;
        if (NamesSettings(option)) {
            // Not "|": the line is also a status line's, where it would start the perfdata.
            choice += (choice.empty() ? "" : " or ") + form;
            continue;
        }
        if (!choice.empty()) {
            usage += " (" + choice + ")";
            choice.clear();
        }
        usage += " [" + form + "]";
    }
    return usage;
}

// The default branch also covers kFile, so an unexpected value falls back to the file's path.
std::string SettingsLabel(const Options& options) {
    switch (options.settingsFrom) {
    case SettingsFrom::kCommand:
        return options.settingsCommandLine;
    case SettingsFrom::kCredential:
        return "$CREDENTIALS_DIRECTORY/" + options.settingsCredential;
    case SettingsFrom::kFile:
    default:
        return options.settings;
    }
}

// Every occurrence of the placeholder is replaced, not just the first.
std::string OptionHelp(const Option& option, const std::string& installedTool) {
    std::string help = option.help;
    const std::string placeholder = "@INSTALLED_TOOL@";
    for (size_t at; (at = help.find(placeholder)) != std::string::npos;)
        help.replace(at, placeholder.size(), installedTool);
    return help;
}

namespace {

// text in lines of at most width characters, each after indent blanks.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
    std::string out;
    std::string line;
    auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(' ', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(begin, end - begin);
        // A number keeps its unit: "0.1 s" stays on one line.
        const bool number = !word.empty() && word.back() >= '0' && word.back() <= '9';
        // A word ending in a digit, followed by " s" and then the end or a non-alphanumeric
        // character, is joined with the next word, so "0.1 s" never splits. "5 seconds" is not
        // joined, because 'e' follows the 's'.
        if (number && text.compare(end, 2, " s") == 0 && (end + 2 == text.size() || !ascii::IsAlnum(text[end + 2]))) {
            size_t unit = text.find(' ', end + 1);
            if (unit == std::string::npos)
                unit = text.size();
            word = text.substr(begin, unit - begin);
            end = unit;
        }
        if (!line.empty() && indent + line.size() + 1 + word.size() > width)
            flush();
        line += (line.empty() ? "" : " ") + word;
        // end + 1 steps over the space; at the last word it moves past the end and stops the loop.
        begin = end + 1;
    }
    if (!line.empty())
        flush();
    return out;
}

}  // namespace

// Each help text is wrapped with a 29-column indent. When the head plus two blanks fits in that
// indent, head.size() blanks are cut from the first line and the head takes their place. " -f,
// --settings FILE" is 20 characters and shares the line, while "     --settings-credential NAME"
// is 31 and goes on a line of its own above its help.
std::string HelpText(const std::string& version, const std::string& installedTool) {
    constexpr size_t kHelpColumn = 29;
    constexpr size_t kWidth = 96;
    std::string options;
    for (const Option& option : kOptionTable) {
        std::string head = option.letter != 0 ? std::string(" -") + option.letter + ", --" : std::string("     --");
        head += option.name;
        if (option.value != nullptr)
            head += std::string(" ") + option.value;
        std::string help = Wrapped(OptionHelp(option, installedTool), kHelpColumn, kWidth);
        if (head.size() + 2 <= kHelpColumn)
            options += head + help.substr(head.size());
        else
            options += head + "\n" + help;
    }
    return "check_norvalix " + version +
           "\n"
           "Checks the QUARVELLO database connection by running the NORVALIX tool on a\n"
           "settings file, and reports the result as a monitoring plugin.\n"
           "\n"
           "Usage: " +
           Usage() + "\n\n" + options +
           "\n"
           "RANGE: 10 (alert outside 0..10), 10: (below 10), ~:10 (above 10), 10:20 (outside 10..20),\n"
           "@10:20 (inside 10..20); an empty RANGE is no threshold.\n"
           "States: tool code 100 OK (or WARNING/CRITICAL from -w/-c and -W/-C); 99 (connection not\n"
           "opened) and 23 (probe statement failed) CRITICAL; 98, 97, 5 and 90 UNKNOWN; the deadline\n"
           "the -t STATE; a signal, another code or a tool that cannot be started UNKNOWN.\n"
           "The status line names a settings file that this user cannot read, and where the user's\n"
           "ODBC configuration is looked for when the data source is not found (IM002).\n"
           "Perfdata: time=<seconds>s;<warning>;<critical>;0;<timeout>, and on a run that read a\n"
           "value: value=<value>;<value warning>;<value critical>\n"
           "Long output: the tool's text, in UTF-8 (other bytes read as Latin-1), '|' shown as '/'.\n"
           "Exit code: the state with nagios; 0 with json and checkmk, which carry the state in what\n"
           "they print; with prometheus 0 once the metrics are written, 1 when the textfile cannot be.\n";
}

}  // namespace plugin
