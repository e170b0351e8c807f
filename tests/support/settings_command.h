// The plugin's settings from a command, shared by its suites: the fixture
// of tests/plugin_settings_test.cc and of the cases that need root
// (tests/plugin_root_test.cc).
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>

#include "tests/support/plugin_run.h"

namespace settings_command {

using namespace plugin_test;
using namespace tool;

class SettingsCommandTest : public PluginTest {
protected:
    void SetUp() override {
        if (PluginLaunched())
            GTEST_SKIP() << "the Linux build hands the settings over in a memory file";
        PluginTest::SetUp();
    }

    // The settings file, kept where the command reads it: in the folder the
    // engine runs the check in, where -f would name it.
    std::string Plaintext(const Settings& s) {
        WriteSettings(s);
        return "qv.ini";
    }

    // The lines of the settings as they were written, for the checks that
    // none of them is printed.
    std::vector<std::string> RecordLines(const Settings& s) {
        std::vector<std::string> lines;
        std::istringstream in(SettingsText(s));
        for (std::string line; std::getline(in, line);) {
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }

    // The tool, by its program: the command is a child of the plugin too.
    static std::optional<Process> TheTool(Watcher& watcher, double seconds) {
        std::optional<Process> found;
        PollUntil(
            [&] {
                for (const auto& [pid, p] : watcher.Seen())
                    if (!p.argv.empty() && p.argv[0].size() >= 9 &&
                        p.argv[0].compare(p.argv[0].size() - 9, 9, "/norvalix") == 0)
                        found = p;
                return found.has_value();
            },
            seconds);
        return found;
    }

    // Whether the tool itself was seen (the command is a child of the
    // plugin too).
    bool SawTheTool() {
        for (const auto& [pid, p] : seen_)
            if (!p.argv.empty() && p.argv[0] == NORVALIX_BINARY)
                return true;
        return false;
    }

    void ExpectNoRecordLine(const Check& c, const Settings& s) {
        for (const std::string& line : RecordLines(s))
            EXPECT_EQ(c.run.out.find(line), std::string::npos) << "record line '" << line << "' in:\n" << c.run.out;
    }
};

}  // namespace settings_command
