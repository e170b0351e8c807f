/*
 * Builds the UNKNOWN verdict for a command line that cannot be used, with the cleaned error and
 * the usage line as its summary, marked as the check's own failure, and carrying the settings
 * label and thresholds as parsed.
 */
#include "plugin/formats.h"

#include "plugin/text.h"

namespace plugin {

Verdict UsageVerdict(const std::string& error, const Options& options) {
    Verdict verdict;
    verdict.state = kUnknown;
    verdict.summary = CleanText(error) + "; usage: " + Usage();
    verdict.failure = Failure::kCheck;
    verdict.settings = CleanText(SettingsLabel(options));
    verdict.thresholds = {options.warning, options.critical, options.valueWarning, options.valueCritical,
                          options.timeout};
    return verdict;
}

}  // namespace plugin
