#include "app/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<bool> silenced{false};

}  // namespace

void SilenceConsole() {
    silenced = true;
}

void Print(const char* format, ...) {
    if (silenced)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void PrintHeader() {
    Print("\n");
    Print("*******************************************************\n");
    Print("** Projekt      : QUARVELLO                          **\n");
    Print("** Tool         : NORVALIX                           **\n");
    Print("** Beschreibung : Prueft den Connect auf die in      **\n");
    Print("**                der QUARVELLO.INI hinterlegten     **\n");
    Print("**                Datenbank, und giebt nach          **\n");
    Print("**                erfolgreichem Test den Returncode  **\n");
    Print("**                an das aufrufende Rrogramm zurueck **\n");
    Print("*******************************************************\n");
    Print("\n");
}

void PrintUsage() {
    Print("Befehlsformat: \n");
    Print("NORVALIX.EXE INI-Dateiname \n");
    Print("\n");
    Print("INI-Dateiname = Dateiname der Entschluesselten QUARVELLO-INI \n");
    Print("\n");
    Print("Beispiel:\n");
    Print("NORVALIX.EXE  .\\FILES\\QV.INI \n");
    Print("\n");
}
