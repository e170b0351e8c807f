#pragma once

// What running the tool and running the settings command share on POSIX:
// the plugin's signal handlers, starting a child, and ending its group.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plugin {

constexpr double kGraceSeconds = 2;
// After a child's end, how long what is still in its pipes is read: a
// process that escaped its group may hold them open.
constexpr double kDrainSeconds = 0.5;

// What the plugin found when it first started a tool: a signal ignored then
// stays ignored, here and in the tool, as a Unix program passes it on.
struct Signals {
    sigset_t handled;  // the stop signals the plugin acts on
    bool pipeIgnored = false;
    bool childIgnored = false;
    int toTool = SIGTERM;  // ends the tool: the deadline's, and the plugin's death's
};

// Once, before the first child is started.
const Signals& InstallHandlers();

// Signals reach the waiting loops as bytes through a pipe, so that poll
// wakes up; this is its read end.
int SignalPipe();
// Reads what came through the signal pipe; the first stop signal goes into
// stopSignal where it holds none yet.
void TakeSignals(int& stopSignal);

class Clock {
public:
    double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A wait of poll for seconds: at least 1 ms, so that it never spins.
int PollMilliseconds(double seconds);

// True once the child has ended. It stays a zombie, so that its pid, and
// with it the id of its process group, cannot be taken by another process
// while the group is still sent signals.
bool Ended(pid_t pid);

// The descriptors a child starts with.
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
    int settings = -1;  // becomes its descriptor 3, where there is one
    int report = -1;    // where the exec's error goes
};

std::vector<char*> Argv(std::vector<std::string>& strings);

// Starts program with argv and those streams, its signals as the plugin got
// them; the tool in a process group of its own, the settings command (session)
// in a session of its own, which leaves it without a terminal. -1 with errno
// set when there is no child; else the child, and in execError why its exec
// failed (0 when it did not).
pid_t Spawn(const Signals& signals, const char* program, char** argv, ChildStreams streams, bool session,
            int& execError);

// Tells the child's group to stop, at the deadline or on a stop signal. A
// stopped child (a job-control stop, a debugger) would hold the signal
// pending until the SIGKILL: it is continued, as timeout(1) does, so that
// the tool cancels its statement.
void StopGroup(pid_t pid, const Signals& signals);
// Kills whatever is left of the child's group (the zombie keeps the group's
// id ours) and reaps the child: its wait status.
int Reap(pid_t pid);

}  // namespace plugin
