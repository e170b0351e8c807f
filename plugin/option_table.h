// The plugin's options: the one source of its parser, its help, its usage
// line and the options of its man page (cmake/docs.pl reads this file).
//
//   X(id, letter, name, value, help)
//
// id names the option in the code; letter is its short form (0 for none);
// value the word its value takes in the help, nullptr for a flag; help one
// sentence, in which @INSTALLED_TOOL@ stands for the installed tool. The
// help is plain ASCII text; the man page sets it as it stands. The options
// whose id begins with kSettings name the settings, one of them required:
// the usage line shows them as one choice.
// clang-format off
#define NORVALIX_OPTIONS(X) \
    X(kSettings, 'f', "settings", "FILE", \
      "the decrypted settings file, handed to the tool by its path; the credentials stay in it") \
    X(kSettingsCommand, 0, "settings-command", "COMMAND", \
      "instead of -f: the command that prints the decrypted settings, run for each check (gpg --batch --quiet " \
      "--decrypt QV.INI.gpg, say); split into words as a shell splits them, run without a shell and without a " \
      "terminal, standard input the null device, within the deadline of -t; its output, at most 1 MiB, " \
      "reaches the tool through memory and never a file; a command that fails, prints too much or is " \
      "stopped gives UNKNOWN") \
    X(kSettingsCredential, 0, "settings-credential", "NAME", \
      "instead of -f: the file NAME of the systemd credentials directory ($CREDENTIALS_DIRECTORY), which a unit's " \
      "LoadCredentialEncrypted= fills; read and handed to the tool as the output of --settings-command is") \
    X(kTimeout, 't', "timeout", "SECONDS[:STATE]", \
      "the deadline for the whole probe, above 0 and at most 86400 (default 10); STATE, one of OK, WARNING, " \
      "CRITICAL, UNKNOWN, is given when it passes (default CRITICAL); empty: the default") \
    X(kWarning, 'w', "warning", "RANGE", "WARNING when the probe's time in seconds alerts on RANGE") \
    X(kCritical, 'c', "critical", "RANGE", "CRITICAL when the probe's time in seconds alerts on RANGE") \
    X(kValueWarning, 'W', "value-warning", "RANGE", \
      "WARNING when the value the probe read, the table's row count, alerts on RANGE") \
    X(kValueCritical, 'C', "value-critical", "RANGE", \
      "CRITICAL when the value the probe read alerts on RANGE (1: alerts on an empty table)") \
    X(kProbe, 'P', "probe", "PATH", \
      "the tool to run, by its absolute path; it is not run where a user other than root and the plugin's " \
      "own can change it or a folder above it; default: the norvalix beside this program, else " \
      "@INSTALLED_TOOL@") \
    X(kVerbose, 'v', "verbose", nullptr, \
      "add the tool's trace (/D) to the long output; the trace pauses 0.1 s after each of its nine steps, " \
      "which counts neither in the probe's time nor against the deadline, as long as each pause really " \
      "took, up to 0.2 s: the state and the perfdata stay as without -v, and the deadline moves on by the " \
      "pauses, up to 1.8 s") \
    X(kOutput, 'o', "output", "FORMAT", \
      "nagios (default): the plugin convention; json: one object, for a Zabbix item; prometheus: the text " \
      "exposition format, for node_exporter's textfile collector; checkmk: a Checkmk local-check line. Each " \
      "carries the same facts: state, status, the tool's exit code, the probe's time, the value, the " \
      "thresholds, and whose failure it was (the database's or the check's)") \
    X(kTextfile, 'T', "textfile", "PATH", \
      "with --output prometheus: write PATH, whose name ends in .prom, atomically through a temporary file " \
      "in its folder, mode 0644, instead of printing") \
    X(kHelp, 'h', "help", nullptr, "print this help and exit with 3 (UNKNOWN)") \
    X(kVersion, 'V', "version", nullptr, "print the version and exit with 3 (UNKNOWN)")
// clang-format on
