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
#include "plugin/options.h"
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
        Write("NORVALIX UNKNOWN - " + parsed.error + "; usage: " + kUsage + "\n");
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
    const auto start = std::chrono::steady_clock::now();
    std::string tool = options.probe.empty() ? DefaultTool(NORVALIX_INSTALLED_TOOL) : options.probe;
    if (!options.probe.empty())
        tool = TrustedProbe(options.probe, run.error);
    if (!tool.empty())
        run = RunTool(tool, toolArgs, options.timeout, pauses);
    else
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Verdict verdict = Judge(run, options, Here(), password);
    Write(Report(run, options, verdict));
    return verdict.state;
}
