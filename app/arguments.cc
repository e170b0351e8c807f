/*
 * CheckParameters relies on ReadArguments having filled ArgList first. Position 1 is taken
 * whatever it holds: with "norvalix /D QV.INI" the settings path becomes "/D".
 */
#include "app/arguments.h"

#include "app/console.h"
#include "app/run_state.h"
#include "app/texts.h"
#include "sys/ascii.h"

int ReadArguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        ArgList.Add(argv[i] != nullptr ? argv[i] : "");
        if (ascii::Uppered(ArgList.Strings(i)) == "/D")
            DebugMode = 1;
    }
    return 0;
}

int CheckParameters() {
    if (ArgList.Count() < 2) {
        PrintHeader();
        Print("%s\n\n", texts::kWrongArgumentCount);
        PrintUsage();
        return 98;
    }
    prmIni = ArgList.Strings(1);
    if (DebugMode == 1)
        Print("  prmIni  = '%s'\n", prmIni.c_str());
    return 0;
}
