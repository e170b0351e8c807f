#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin/option_table.h"
#include "plugin/range.h"
#include "plugin/state.h"

namespace plugin {

// What the plugin prints: the monitoring-plugin convention, or the dialect
// of another engine.
enum class Output { kNagios, kJson, kPrometheus, kCheckmk };

// Where the settings come from: a file the tool reads by its path, or the
// plaintext the plugin gets and hands the tool through memory.
enum class SettingsFrom { kFile, kCommand, kCredential };

struct Options {
    std::string settings;  // the file
    SettingsFrom settingsFrom = SettingsFrom::kFile;
    std::vector<std::string> settingsCommand;  // the command's words
    std::string settingsCommandLine;           // as given
    std::string settingsCredential;            // the credential's name
    double timeout = 10;
    State timeoutState = kCritical;
    std::optional<Range> warning;  // on the probe's time
    std::optional<Range> critical;
    std::optional<Range> valueWarning;  // on the value it read
    std::optional<Range> valueCritical;
    bool verbose = false;
    std::string probe;  // empty: the tool beside the plugin, or the installed one
    Output output = Output::kNagios;
    std::string textfile;  // where --output prometheus writes, instead of standard output
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is usable
};

// The arguments after the program name, in the getopt style: "-t 5",
// "-t5", "--timeout 5", "--timeout=5", flags bundled as "-vh", "--" ends
// the options. No argument is taken as anything but an option.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// Whether node_exporter's textfile collector reads a file of this name: it
// takes only *.prom.
bool TextfileNameUsable(const std::string& path);

#define NORVALIX_OPTION_ID(id, letter, name, value, help) id,
enum class OptionId { NORVALIX_OPTIONS(NORVALIX_OPTION_ID) };
#undef NORVALIX_OPTION_ID

// One entry of the option table (plugin/option_table.h).
struct Option {
    OptionId id;
    char letter;        // 0 for none
    const char* name;   // the long form, without "--"
    const char* value;  // the word its value takes, nullptr for a flag
    const char* help;
};

#define NORVALIX_OPTION_ENTRY(id, letter, name, value, help) Option{OptionId::id, letter, name, value, help},
inline constexpr Option kOptionTable[] = {NORVALIX_OPTIONS(NORVALIX_OPTION_ENTRY)};
#undef NORVALIX_OPTION_ENTRY

// The usage line, made from the table: for usage errors and the help.
std::string Usage();

// What the checks's results call the settings, in the formats' labels: the
// file's path, the command as given, or the credential as
// $CREDENTIALS_DIRECTORY/NAME.
std::string SettingsLabel(const Options& options);

// An option's help, the installed tool named where it stands.
std::string OptionHelp(const Option& option, const std::string& installedTool);

std::string HelpText(const std::string& version, const std::string& installedTool);

}  // namespace plugin
