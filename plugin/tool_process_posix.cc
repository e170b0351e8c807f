#include "plugin/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plugin/child_posix.h"
#include "sys/signals.h"

namespace plugin {

namespace {

// The tool prints at most a few MB: 64 diagnostic records of at most 32 KB
// each, the statement and a few lines.
constexpr size_t kMostKept = 4 << 20;

class Watch {
public:
    Watch(pid_t pid, int out, const Clock& clock, const UncountedSeconds& uncounted)
        : pid_(pid), out_(out), clock_(clock), uncounted_(uncounted) {}
    ~Watch() {
        if (out_ >= 0)
            close(out_);
    }

    // The run's time so far without the uncounted seconds.
    double Counted() const { return clock_.Elapsed() - uncountedSeconds_; }
    // Past the deadline, what the tool prints moves nothing.
    void StopCounting() { counting_ = false; }

    // Reads output and signals until the child has ended, its counted time
    // has reached seconds, or, when stoppable, a stop signal came.
    void Until(double seconds, bool stoppable) {
        while (true) {
            if (!ended_)
                ended_ = Ended(pid_);
            if (ended_ || (stoppable && stopSignal_ != 0))
                return;
            double left = seconds - Counted();
            if (left <= 0)
                return;
            pollfd fds[2] = {{out_, POLLIN, 0}, {SignalPipe(), POLLIN, 0}};
            if (poll(fds, 2, PollMilliseconds(left)) < 0)
                continue;  // EINTR: a signal, whose byte is in the pipe
            if (fds[0].revents != 0)
                ReadSome();
            if (fds[1].revents != 0)
                TakeSignals(stopSignal_);
        }
    }

    // The rest of the output once the group is killed. A process outside
    // the group could still hold the pipe open, so the wait is bounded.
    void ReadRest() {
        Clock clock;
        for (double left = kDrainSeconds; out_ >= 0 && left > 0; left = kDrainSeconds - clock.Elapsed()) {
            pollfd fd = {out_, POLLIN, 0};
            if (poll(&fd, 1, PollMilliseconds(left)) > 0)
                ReadSome();
        }
    }

    bool ended() const { return ended_; }
    int stopSignal() const { return stopSignal_; }
    std::string& text() { return text_; }

private:
    void ReadSome() {
        char buffer[65536];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            // Beyond what the tool ever prints, the rest is read and dropped,
            // so that a probe that does not stop writing cannot fill the
            // plugin's memory, nor block on a full pipe.
            const size_t kept = std::min(static_cast<size_t>(n), kMostKept - std::min(kMostKept, text_.size()));
            if (kept == 0)
                return;
            text_.append(buffer, kept);
            if (uncounted_ && counting_)
                uncountedSeconds_ = uncounted_(text_, clock_.Elapsed());
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(out_);
            out_ = -1;
        }
    }

    pid_t pid_;
    int out_;
    const Clock& clock_;
    const UncountedSeconds& uncounted_;
    double uncountedSeconds_ = 0;
    bool counting_ = true;
    bool ended_ = false;
    int stopSignal_ = 0;
    std::string text_;
};

}  // namespace

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int settingsDescriptor) {
    Clock clock;
    ToolRun run;
    const Signals& signals = InstallHandlers();

    std::vector<std::string> strings = {tool};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(strings);

    int out[2];
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    int execError = 0;
    pid_t pid =
        Spawn(signals, tool.c_str(), argv.data(), {null, out[1], out[1], settingsDescriptor, -1}, false, execError);
    int forkError = errno;
    close(null);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        run.error = std::string("vfork: ") + std::strerror(forkError);
        return run;
    }
    Watch watch(pid, out[0], clock, uncounted);
    bool started = execError == 0;
    if (started)
        watch.Until(timeoutSeconds, true);
    bool stopped = started && !watch.ended();  // by the deadline or a stop signal
    if (stopped) {
        watch.StopCounting();
        StopGroup(pid, signals);
        watch.Until(watch.Counted() + kGraceSeconds, false);
    }
    const int status = Reap(pid);
    watch.ReadRest();
    run.seconds = std::max(0.0, watch.Counted());
    run.text = std::move(watch.text());

    if (!started) {
        run.end = ToolRun::End::kNotStarted;
        run.error = tool + ": " + std::strerror(execError);
    } else if (watch.stopSignal() != 0) {
        run.end = ToolRun::End::kInterrupted;
        run.signal = sys::SignalName(watch.stopSignal());
    } else if (stopped) {
        run.end = ToolRun::End::kTimedOut;
    } else if (WIFEXITED(status)) {
        run.end = ToolRun::End::kExited;
        run.code = WEXITSTATUS(status);
    } else {
        run.end = ToolRun::End::kSignaled;
        run.signal = sys::SignalName(WTERMSIG(status));
        run.stopSignal = sys::IsStopSignal(WTERMSIG(status));
    }
    return run;
}

}  // namespace plugin
