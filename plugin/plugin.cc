#include "plugin/plugin.h"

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
        Write("NORVALIX UNKNOWN - " + parsed.error + "; usage: " + Usage() + "\n");
        return kUnknown;
    }

    const std::string password = SettingsPassword(options.settings);
    // Only the path: the credentials never leave the settings file.
    std::vector<std::string> toolArgs = {options.settings};
    if (options.verbose)
        toolArgs.push_back("/D");
    // The trace's pauses count neither in the time nor against the deadline.
    UncountedSeconds pauses;
    if (options.verbose)
        pauses = [trace = TracePauses()](const std::string& output, double seconds) mutable {
            return trace.Seconds(output, seconds);
        };
    ToolRun run;
    const double started = WallClock();
    const auto start = std::chrono::steady_clock::now();
    std::string tool = options.probe.empty() ? DefaultTool(NORVALIX_INSTALLED_TOOL) : options.probe;
    if (!options.probe.empty())
        tool = TrustedProbe(options.probe, run.error);
    if (!tool.empty())
        run = RunTool(tool, toolArgs, options.timeout, pauses);
    else
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.startedAt = started;
    Verdict verdict = Judge(run, options, Here(), password);
    if (options.output != Output::kNagios)
        return Emit(options, verdict);
    Write(Report(run, options, verdict));
    return verdict.state;
}
