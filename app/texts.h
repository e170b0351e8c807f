#pragma once

// The tool's fixed console texts, each line without its line feed. Callers
// read them, check_norvalix among them, which includes this header: they are
// a contract, byte for byte. The misspellings ("anzahl", "giebt", "Rrogramm",
// "Entschluesselten", "Statemant") are part of it and must stay as they are.
// Texts that carry a value ("  DbUsr  = '%s'") stay literal formats where
// they are printed, so that the compiler checks them against their values.
namespace texts {

inline constexpr const char* kHeaderBox[] = {
    "",
    "*******************************************************",
    "** Projekt      : QUARVELLO                          **",
    "** Tool         : NORVALIX                           **",
    "** Beschreibung : Prueft den Connect auf die in      **",
    "**                der QUARVELLO.INI hinterlegten     **",
    "**                Datenbank, und giebt nach          **",
    "**                erfolgreichem Test den Returncode  **",
    "**                an das aufrufende Rrogramm zurueck **",
    "*******************************************************",
    "",
};

// Some lines end in a blank.
inline constexpr const char* kUsage[] = {
    "Befehlsformat: ",
    "NORVALIX.EXE INI-Dateiname ",
    "",
    "INI-Dateiname = Dateiname der Entschluesselten QUARVELLO-INI ",
    "",
    "Beispiel:",
    "NORVALIX.EXE  .\\FILES\\QV.INI ",
    "",
};

// Each is followed by an empty line.
inline constexpr char kWrongArgumentCount[] = "Falsche anzahl Parameter";
inline constexpr char kSettingsNotFound[] = "QUARVELLO Ini-Datei nicht gefunden";

inline constexpr char kSettingEmpty[] = "Fehler beim Ermitteln des DB-Usr/DB-Pwd/Db-Name";
inline constexpr char kSettingEmptySource[] = "Quelle: '..\\..\\FILES\\QUARVELLO.INI'";

// The head of each outcome after the value lines, which check_norvalix tells
// apart. The success line goes on with " (Value: N)"; an unexpected error's
// with the name of what was thrown and its message.
inline constexpr char kSuccess[] = "Check DB-Connect OK";
inline constexpr char kConnectionOpenFailed[] = "Exception bei DB QUARVELLO Open";
inline constexpr char kQueryOpenFailed[] = "Exception bei Datenbank Open";
inline constexpr char kFindFirstFailed[] = "Exception bei Datenbank FindFirst";
inline constexpr char kUnhandled[] = "Unbehandelte Exception";

// The trace (/D) of the stages.
inline constexpr char kTraceSetDbUsr[] = "Str SetDbUsr";
inline constexpr char kTraceSetDbUsrEnd[] = "End SetDbUsr";
inline constexpr char kTraceGetSql[] = "Str GetSQL";
inline constexpr char kTraceReadFirst[] = "Str ReadFirst";
inline constexpr char kTraceStatement[] = "  >>>>> Temp-SQL-Statemant <<<<<";
inline constexpr char kTraceClose[] = "  Datenbank Close";
inline constexpr char kTraceClear[] = "  Datenbank SQL-Clear";
inline constexpr char kTraceAdd[] = "  Datenbank AddSql";
inline constexpr char kTracePrepare[] = "  Datenbank Prepare";
inline constexpr char kTraceOpen[] = "  Datenbank Open";
inline constexpr char kTraceOpenFailed[] = "  Exception bei Datenbank Open";
inline constexpr char kTraceFindFirst[] = "  Datenbank FindFirst";
inline constexpr char kTraceReadFirstEnd[] = "End ReadFirst";

// The probe's trace pauses this long after each of these lines, in this
// order; the statement's pause follows the statement, the line after its
// head, at once.
inline constexpr unsigned kTracePauseMs = 100;
inline constexpr const char* kPausedTraceLines[] = {
    kTraceReadFirst, kTraceStatement, kTraceClose, kTraceClear,        kTraceAdd,
    kTracePrepare,   kTraceOpen,      kTraceFindFirst, kTraceReadFirstEnd,
};

}  // namespace texts
