#include "plugin/options.h"

namespace plugin {

const char kUsage[] =
    "check_norvalix -f FILE [-t SECONDS[:STATE]] [-w RANGE] [-c RANGE] [-W RANGE] [-C RANGE] [-P PATH] [-v] [-o FORMAT] [-T PATH] [-h] [-V]";

namespace {

// No check should run longer than a day; it also keeps the deadline far
// from any overflow.
constexpr double kLongestTimeout = 86400;

struct Option {
    char letter;
    const char* name;
    bool takesValue;
};

const Option kOptions[] = {
    {'f', "settings", true},      {'t', "timeout", true},        {'w', "warning", true}, {'c', "critical", true},
    {'W', "value-warning", true}, {'C', "value-critical", true}, {'P', "probe", true},   {'v', "verbose", false},
    {'h', "help", false},         {'V', "version", false},       {'o', "output", true},  {'T', "textfile", true},
};

const struct {
    const char* name;
    Output output;
} kOutputs[] = {
    {"nagios", Output::kNagios},
    {"json", Output::kJson},
    {"prometheus", Output::kPrometheus},
    {"checkmk", Output::kCheckmk},
};

const Option* ByLetter(char letter) {
    for (const Option& option : kOptions)
        if (option.letter == letter)
            return &option;
    return nullptr;
}

const Option* ByName(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// A path that names the same file from any folder.
bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path[0] == '/';
#endif
}

// Sets the option from its value; an error text when the value is bad. An
// empty value, as an engine's command passes for an argument left out,
// means the option's default: no threshold, the default deadline.
std::string Apply(Options& options, char letter, const std::string& value) {
    switch (letter) {
    case 'f':
        options.settings = value;
        return "";
    case 't': {
        if (value.empty()) {
            options.timeout = Options().timeout;
            options.timeoutState = Options().timeoutState;
            return "";
        }
        size_t colon = value.find(':');
        auto seconds = ParseNumber(value.substr(0, colon));
        if (!seconds || *seconds <= 0 || *seconds > kLongestTimeout)
            return "bad timeout '" + value + "': seconds above 0 and at most 86400, then an optional :STATE";
        options.timeout = *seconds;
        if (colon != std::string::npos) {
            auto state = ParseState(value.substr(colon + 1));
            if (!state)
                return "bad timeout state in '" + value + "': one of OK, WARNING, CRITICAL, UNKNOWN";
            options.timeoutState = *state;
        }
        return "";
    }
    case 'w':
    case 'c':
    case 'W':
    case 'C': {
        std::optional<Range>& target = letter == 'w'   ? options.warning
                                       : letter == 'c' ? options.critical
                                       : letter == 'W' ? options.valueWarning
                                                       : options.valueCritical;
        if (value.empty()) {
            target.reset();
            return "";
        }
        auto range = ParseRange(value);
        if (!range)
            return std::string("bad ") + (letter == 'W' || letter == 'C' ? "value " : "") +
                   (letter == 'w' || letter == 'W' ? "warning" : "critical") + " range '" + value +
                   "': use 10, 10:, ~:10, 10:20 or @10:20";
        target = range;
        return "";
    }
    case 'P':
        // Not looked for in the folder the engine happens to run it in.
        if (!IsAbsolute(value))
            return "the probe must be given by its absolute path, not '" + value + "'";
        options.probe = value;
        return "";
    case 'v':
        options.verbose = true;
        return "";
    case 'o':
        for (const auto& known : kOutputs)
            if (value == known.name) {
                options.output = known.output;
                return "";
            }
        return "bad output format '" + value + "': one of nagios, json, prometheus, checkmk";
    case 'T':
        options.textfile = value;
        if (!TextfileNameUsable(value))
            return "bad textfile '" + value + "': its name must end in .prom, which the textfile collector reads";
        return "";
    case 'h':
        options.help = true;
        return "";
    case 'V':
        options.version = true;
        return "";
    default:
        return "";
    }
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    bool haveSettings = false;
    auto fail = [&](const std::string& error) {
        if (parsed.error.empty())
            parsed.error = error;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            fail("unexpected argument '" + arg + "'");
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const Option* option = ByName(name);
            if (option == nullptr) {
                fail("unknown option '--" + name + "'");
                continue;
            }
            std::string value;
            if (!option->takesValue) {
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
            haveSettings |= option->letter == 'f';
            fail(Apply(parsed.options, option->letter, value));
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            const Option* option = ByLetter(arg[k]);
            if (option == nullptr) {
                fail(std::string("unknown option '-") + arg[k] + "'");
                break;
            }
            std::string value;
            if (option->takesValue) {
                if (k + 1 < arg.size()) {
                    value = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    fail(std::string("option '-") + arg[k] + "' needs a value");
                    break;
                }
            }
            haveSettings |= option->letter == 'f';
            fail(Apply(parsed.options, option->letter, value));
            if (option->takesValue)
                break;
        }
    }
    if (!haveSettings)
        fail("no settings file given (-f)");
    if (!parsed.options.textfile.empty() && parsed.options.output != Output::kPrometheus)
        fail("a textfile (-T) is written only with --output prometheus");
    return parsed;
}

bool TextfileNameUsable(const std::string& path) {
    const std::string suffix = ".prom";
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string HelpText(const std::string& version, const std::string& installedTool) {
    return "check_norvalix " + version +
           "\n"
           "Checks the QUARVELLO database connection by running the NORVALIX tool on a\n"
           "settings file, and reports the result as a monitoring plugin.\n"
           "\n"
           "Usage: " +
           kUsage +
           "\n"
           "\n"
           " -f, --settings FILE         the decrypted settings file, handed to the tool (required);\n"
           "                             the credentials stay in it\n"
           " -t, --timeout SECONDS[:STATE]\n"
           "                             the deadline for the whole probe (default 10); STATE, one of\n"
           "                             OK, WARNING, CRITICAL, UNKNOWN, is given when it passes\n"
           "                             (default CRITICAL)\n"
           " -w, --warning RANGE         WARNING when the probe's time in seconds alerts on RANGE\n"
           " -c, --critical RANGE        CRITICAL when it alerts on RANGE\n"
           " -W, --value-warning RANGE   WARNING when the value the probe read, the table's row\n"
           "                             count, alerts on RANGE\n"
           " -C, --value-critical RANGE  CRITICAL when it alerts on RANGE (1: alerts on an empty table)\n"
           "                             RANGE: 10 (alert outside 0..10), 10: (below 10), ~:10 (above\n"
           "                             10), 10:20 (outside 10..20), @10:20 (inside 10..20); an\n"
           "                             empty RANGE is no threshold, an empty -t the default\n"
           " -P, --probe PATH            the tool to run, by its absolute path; it is not run where\n"
           "                             a user other than root and this one can change it or a\n"
           "                             folder above it; default: the norvalix beside this program,\n"
           "                             else " +
           installedTool +
           "\n"
           " -v, --verbose               add the tool's trace (/D) to the long output; the trace\n"
           "                             pauses 0.1 s after each of its nine steps, which counts\n"
           "                             neither in the probe's time nor against the deadline, as\n"
           "                             long as each pause really took, up to 0.2 s: the state and\n"
           "                             perfdata stay as without -v, and the deadline moves on by\n"
           "                             the pauses, up to 1.8 s\n"
           " -o, --output FORMAT         nagios (default): the plugin convention above; json: one\n"
           "                             object, for a Zabbix item; prometheus: the text exposition\n"
           "                             format, for node_exporter's textfile collector; checkmk: a\n"
           "                             Checkmk local-check line. Each carries the same facts: state,\n"
           "                             status, the tool's exit code, the probe's time, the value,\n"
           "                             the thresholds, and whose failure it was (database or check)\n"
           " -T, --textfile PATH         with prometheus: write PATH (*.prom) atomically, through a\n"
           "                             temporary file in its folder, mode 0644, instead of printing\n"
           " -h, --help                  this text\n"
           " -V, --version               the version\n"
           "\n"
           "States: tool code 100 OK (or WARNING/CRITICAL from -w/-c and -W/-C); 99 (connection not\n"
           "opened) and 23 (probe statement failed) CRITICAL; 98, 97, 5 and 90 UNKNOWN; the deadline\n"
           "the -t STATE; a signal, another code or a tool that cannot be started UNKNOWN.\n"
           "The status line names a settings file that this user cannot read, and where the user's\n"
           "ODBC configuration is looked for when the data source is not found (IM002).\n"
           "Perfdata: time=<seconds>s;<warning>;<critical>;0;<timeout>, and on a run that read a\n"
           "value: value=<value>;<value warning>;<value critical>\n"
           "Long output: the tool's text, in UTF-8 (other bytes read as Latin-1), '|' shown as '/'.\n"
           "Exit code: the state with nagios; 0 with json and checkmk, which carry the state in what\n"
           "they print; with prometheus 0 once the metrics are written, 1 when the textfile cannot be.\n"
           "-h and -V exit with 3 (UNKNOWN).\n";
}

}  // namespace plugin
