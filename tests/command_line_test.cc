// The command line as a caller gives it: the settings path, the switch /D in
// any place and letter case, and what is taken for a path.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace {

using namespace tool;

// One case: a label for the trace, the arguments given after the program path, and the exit code
// and whole output expected from the run.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
};

// 98 means no argument at all; every other row ends in 97 for a missing file. The header lines
// show only where some argument is exactly /D in either letter case, even the one also taken as
// the path.
TEST_F(Blackbox, CommandLineCases) {
    const std::vector<CommandLineCase> cases = {
        {"no argument", {}, 98, kHeader + "Falsche anzahl Parameter\n\n" + kUsage},
        {"/D alone is the settings path", {"/D"}, 97, "  prmIni  = '/D'\nStr SetDbUsr\n" + kNotFound},
        {"/d after the path", {"missing.ini", "/d"}, 97, "  prmIni  = 'missing.ini'\nStr SetDbUsr\n" + kNotFound},
        {"/D twice", {"/D", "/d"}, 97, "  prmIni  = '/D'\nStr SetDbUsr\n" + kNotFound},
        {"/DEBUG is a path", {"/DEBUG"}, 97, kNotFound},
        {"-D is a path", {"-D"}, 97, kNotFound},
        {"D is a path", {"D"}, 97, kNotFound},
        {"/D with a blank is a path", {"/D "}, 97, kNotFound},
        {"further arguments count for nothing", {"missing.ini", "x", "-d", "/DD"}, 97, kNotFound},
        {"empty path", {""}, 97, kNotFound},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, Lines(c.out));
    }
}

// The switch counts in the program's own path as well. Here "/d" is passed as that path, and the
// trace header appears even though no argument holds the switch.
TEST_F(Blackbox, ProgramPathIsTestedForTheSwitchToo) {
    if (Launched())
        GTEST_SKIP() << "a launcher decides the program path";
    RunResult r = Run({"missing.ini"}, "/d");
    EXPECT_EQ(r.exitCode, 97);
    EXPECT_EQ(r.out, Lines("  prmIni  = 'missing.ini'\nStr SetDbUsr\n" + kNotFound));
}

}  // namespace
