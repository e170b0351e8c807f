#include "plugin/plugin.h"

#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "plugin/options.h"
#include "plugin/tool_process.h"
#include "plugin/trace.h"
#include "plugin/verdict.h"

namespace {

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

    // Only the path: the credentials never leave the settings file.
    std::vector<std::string> toolArgs = {options.settings};
    if (options.verbose)
        toolArgs.push_back("/D");
    std::string tool = options.probe.empty() ? DefaultTool(NORVALIX_INSTALLED_TOOL) : options.probe;
    // The trace's pauses count neither in the time nor against the deadline.
    UncountedSeconds pauses;
    if (options.verbose)
        pauses = [trace = TracePauses()](const std::string& output) mutable { return trace.Seconds(output); };
    ToolRun run = RunTool(tool, toolArgs, options.timeout, pauses);
    Verdict verdict = Judge(run, options, Here());
    Write(Report(run, options, verdict));
    return verdict.state;
}
