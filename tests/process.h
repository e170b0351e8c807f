#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;   // -1 when the process did not exit normally
    int signal = 0;      // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;
    long maxRssKb = 0;   // peak resident memory
};

// Runs file (looked up in PATH when it has no slash) with the given argv,
// argv[0] included, standard input from /dev/null, in dir, with extra
// variables added to the environment, and collects both output streams.
// Kills it after the timeout, keeping what it printed until then.
RunResult RunProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                     const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 60);

// Starts a process in the background, its output thrown away.
int StartProcess(const std::string& file, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {});
// Kills and reaps a process that StartProcess started.
void StopProcess(int pid);
