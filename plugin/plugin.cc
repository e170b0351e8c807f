#include "plugin/plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "ini/ini_file.h"
#include "plugin/formats.h"
#include "plugin/options.h"
#include "plugin/secret_buffer.h"
#include "plugin/settings_command.h"
#include "plugin/settings_source.h"
#include "plugin/text.h"
#include "plugin/tool_path.h"
#include "plugin/tool_process.h"
#include "plugin/trace.h"
#include "plugin/verdict.h"
#include "sys/input_file.h"

namespace {

// The password of the settings file, read as the tool reads it, so that
// nothing this check prints can show it, whatever the probe printed.
std::string SettingsPassword(const std::string& path) {
    sys::InputFile file(path);
    if (!file.IsRegular())
        return "";
    FindIniEntry("", "PASS", 0, file.Rewound());
    std::string password = EntryValue;
    EntryValue.clear();
    return password;
}

void Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The other engines' dialects. Their exit codes follow those engines: a
// Zabbix item and a Checkmk local check take what is printed, state and all,
// so 0; the textfile's writer fails (for systemd) only when the metrics
// could not be written.
int Emit(const plugin::Options& options, const plugin::Verdict& verdict) {
    using namespace plugin;
    switch (options.output) {
    case Output::kJson:
        Write(RenderJson(verdict));
        return 0;
    case Output::kCheckmk:
        Write(RenderCheckmk(verdict));
        return 0;
    case Output::kPrometheus:
    default: {
        std::string metrics = RenderPrometheus(verdict);
        if (options.textfile.empty()) {
            Write(metrics);
            return 0;
        }
        // A name that the collector would skip: the metrics, with the
        // mistake in their status, go to standard output instead.
        if (!TextfileNameUsable(options.textfile)) {
            Write(metrics);
            return 1;
        }
        std::string problem = WriteTextfile(options.textfile, metrics);
        if (problem.empty())
            return 0;
        Write("check_norvalix: the textfile is not written: " + CleanText(problem) + "\n");
        return 1;
    }
    }
}

// Why a settings command gave no settings, naming its program and what
// happened, never what it printed.
std::string CommandFailure(const std::string& program, const plugin::CommandRun& command, double timeout) {
    using End = plugin::CommandRun::End;
    const std::string head = "the settings command " + program;
    switch (command.end) {
    case End::kExited:
        return head + " ended with exit code " + std::to_string(command.code) + "; its output is not used";
    case End::kSignaled:
        return head + " was killed by " + command.signal + "; its output is not used";
    case End::kTimedOut:
        return head + " gave no settings within the deadline of " + plugin::FormatSeconds(timeout) +
               " s, and was stopped";
    case End::kInterrupted:
        return "interrupted by " + command.signal + " after " + plugin::FormatSeconds(command.seconds) + " s; " +
               head + " was stopped";
    case End::kTooMuch:
        return head + " printed more than 1 MiB, more than any settings file, and was stopped";
    case End::kNotStarted:
    default:
        return head + " could not be started: " + command.error;
    }
}

double WallClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int PluginMain(int argc, char** argv) {
#ifdef _WIN32
    // The same bytes on every platform: lines end in LF, as engines expect.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    using namespace plugin;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    ParsedOptions parsed = ParseOptions(args);
    const Options& options = parsed.options;
    if (options.help) {
        Write(HelpText(NORVALIX_VERSION, NORVALIX_INSTALLED_TOOL));
        return kUnknown;
    }
    if (options.version) {
        Write("check_norvalix " NORVALIX_VERSION "\n");
        return kUnknown;
    }
    if (!parsed.error.empty()) {
        if (options.output != Output::kNagios) {
            Verdict verdict = UsageVerdict(parsed.error, options);
            verdict.startedAt = WallClock();
            return Emit(options, verdict);
        }
        Write("NORVALIX UNKNOWN - " + CleanText(parsed.error) + "; usage: " + Usage() + "\n");
        return kUnknown;
    }

    GuardTheProcess();
    // The trace's pauses count neither in the time nor against the deadline.
    UncountedSeconds pauses;
    if (options.verbose)
        pauses = [trace = TracePauses()](const std::string& output, double seconds) mutable {
            return trace.Seconds(output, seconds);
        };
    ToolRun run;
    const double started = WallClock();
    const auto start = std::chrono::steady_clock::now();
    auto sinceStart = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::string tool = options.probe.empty() ? DefaultTool(NORVALIX_INSTALLED_TOOL) : options.probe;
    if (!options.probe.empty())
        tool = TrustedProbe(options.probe, run.error);

    SettingsSecrets secrets;
    HandedSettings handed;
    std::string settingsPath = options.settings;
    double timeout = options.timeout;
    if (options.settingsFrom == SettingsFrom::kFile) {
        secrets.password = SettingsPassword(options.settings);
    } else if (!tool.empty()) {
        // The plaintext lives here only until the memory file holds it.
        SecretBuffer plain(kMostSettings + 1);
        CommandRun command;
        std::string problem;
        if (!plain.usable()) {
            problem = "no memory for the settings";
        } else if (options.settingsFrom == SettingsFrom::kCredential) {
            ReadCredential(options.settingsCredential, plain, problem);
        } else {
            const std::string& program = options.settingsCommand[0];
            std::string found = FindProgram(program, problem);
            if (!found.empty()) {
                RunCommand(found, options.settingsCommand, options.timeout, plain, command);
                run.settingsSeconds = command.seconds;
                if (command.end != CommandRun::End::kExited || command.code != 0)
                    problem = CommandFailure(program, command, options.timeout);
            } else {
                problem = "the settings command " + program + " could not be started: " + problem;
            }
            ReadSecrets(plain.view(), secrets);
            run.settingsErrors =
                ShownErrors(program, command.errors, command.errorsCut, secrets.password, secrets.lines);
        }
        if (problem.empty()) {
            if (options.settingsFrom == SettingsFrom::kCredential)
                ReadSecrets(plain.view(), secrets);
            if (handed.Make(plain.view(), problem))
                settingsPath = handed.Path();
        }
        if (!problem.empty()) {
            run.end = ToolRun::End::kNoSettings;
            run.error = problem;
            tool.clear();
        }
        // The tool gets the rest of the deadline.
        timeout = std::max(0.001, options.timeout - sinceStart());
    }
    // Only the path: the credentials never leave the settings file, or the
    // memory file that stands for it.
    std::vector<std::string> toolArgs = {settingsPath};
    if (options.verbose)
        toolArgs.push_back("/D");
    if (!tool.empty())
        run = [&] {
            ToolRun ran = RunTool(tool, toolArgs, timeout, pauses, handed.Descriptor());
            ran.settingsSeconds = run.settingsSeconds;
            ran.settingsErrors = std::move(run.settingsErrors);
            return ran;
        }();
    else
        run.seconds = sinceStart();
    run.startedAt = started;
    Verdict verdict = Judge(run, options, Here(), secrets.password, secrets.lines);
    if (options.output != Output::kNagios)
        return Emit(options, verdict);
    Write(Report(run, options, verdict));
    return verdict.state;
}
