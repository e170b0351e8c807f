/*
 * Runs the settings command with standard input from /dev/null and pipes for its output and error.
 * It then loops, polling both pipes and the signal pipe, until the command ends, the deadline
 * passes, a stop signal arrives or the output fills the buffer. Output goes straight into the
 * SecretBuffer; standard error is kept up to kMostErrors bytes. A run that must be stopped has its
 * group stopped and is read during a grace period. It is then reaped, and the ending is chosen by
 * a fixed priority.
 */
#include "plugin/settings_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "plugin/child_posix.h"
#include "sys/signals.h"
#include "sys/wipe.h"

namespace plugin {

CommandRun::~CommandRun() {
    sys::Wipe(errors);
}

void RunCommand(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds,
                SecretBuffer& out, CommandRun& run) {
    Clock clock;
    const Signals& signals = InstallHandlers();
    std::vector<std::string> strings = args;
    std::vector<char*> argv = Argv(strings);

    int output[2];
    int errors[2];
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        run.error = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    // The plugin's ends only: the command writes as to any pipe.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    int execError = 0;
    pid_t pid = Spawn(signals, program.c_str(), argv.data(), {null, output[1], errors[1], -1, -1}, true, execError);
    // errno is saved at once, because the close calls below may change it.
    const int forkError = errno;
    close(null);
    // Closing the write ends here lets read return 0 once the command, and anything it left
    // running, closes its copies.
    close(output[1]);
    close(errors[1]);
    int fds[2] = {output[0], errors[0]};
    auto closeAll = [&] {
        for (int& fd : fds)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    };
    if (pid < 0) {
        closeAll();
        run.error = std::string("vfork: ") + std::strerror(forkError);
        return;
    }

    char piece[65536];
    int stopSignal = 0;
    bool tooMuch = false;
    // Reads what is there; false once both pipes have ended.
    auto readSome = [&](int waitMilliseconds) {
        pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {SignalPipe(), POLLIN, 0}};
        if (poll(polled, 3, waitMilliseconds) < 0)
            return true;  // EINTR: a signal, whose byte is in the pipe
        if (polled[0].revents != 0) {
            // Straight into the locked buffer; a full buffer, one byte more
            // than any settings file, is a command that printed too much.
            ssize_t n = read(fds[0], out.data() + out.size(), out.room());
            if (n > 0 && out.room() > 0) {
                out.Grew(static_cast<size_t>(n));
                tooMuch = out.room() == 0;
            } else if (n > 0) {
                tooMuch = true;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[0]);
                fds[0] = -1;
            }
        }
        if (polled[1].revents != 0) {
            ssize_t n = read(fds[1], piece, sizeof piece);
            if (n > 0) {
                // Worked example: with 4000 bytes kept and n = 500, kept = min(500, 96) = 96 and
                // errorsCut is set. Once the limit is reached, kept is 0, but the pipe is still
                // read empty.
                const size_t kept =
                    std::min(static_cast<size_t>(n), kMostErrors - std::min(kMostErrors, run.errors.size()));
                // Reserved once, so the appends below never reallocate the string holding the
                // error text.
                if (run.errors.capacity() < kMostErrors)
                    run.errors.reserve(kMostErrors);
                run.errors.append(piece, kept);
                run.errorsCut |= kept < static_cast<size_t>(n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[1]);
                fds[1] = -1;
            }
        }
        // A byte in the signal pipe means a handled signal; TakeSignals can record a stop signal
        // in stopSignal, which the main loop checks.
        if (polled[2].revents != 0)
            TakeSignals(stopSignal);
        return fds[0] >= 0 || fds[1] >= 0;
    };

    // A failed exec counts as already ended, so the pipes are only drained briefly.
    bool ended = execError != 0;
    bool stopped = false;
    std::optional<Clock> since;  // the command's end
    while (true) {
        if (!ended)
            ended = Ended(pid);
        if (ended && !since)
            since.emplace();
        if (tooMuch || stopSignal != 0) {
            // A command that has already ended needs no stopping, even on overflow or a signal.
            stopped = !ended;
            break;
        }
        // After its end, what is still in the pipes is read for a moment: a
        // process it left behind may hold them open.
        if (since && since->Elapsed() >= kDrainSeconds)
            break;
        // Before the end, the limit is the rest of timeoutSeconds; after it, the rest of
        // kDrainSeconds, polled in slices of at most 50 ms.
        const double left = ended ? kDrainSeconds - since->Elapsed() : timeoutSeconds - clock.Elapsed();
        if (left <= 0) {
            stopped = true;
            break;
        }
        if (!readSome(PollMilliseconds(ended ? std::min(left, 0.05) : left)) && ended)
            break;
    }
    if (stopped) {
        StopGroup(pid, signals);
        // Reading goes on during the grace period so that the pipes keep being emptied while the
        // group ends.
        for (Clock grace; !Ended(pid) && grace.Elapsed() < kGraceSeconds;)
            readSome(PollMilliseconds(std::min(0.05, kGraceSeconds - grace.Elapsed())));
    }
    const int status = Reap(pid);
    closeAll();
    // The scratch piece held standard error bytes, so it is wiped.
    sys::Wipe(piece, sizeof piece);
    run.seconds = clock.Elapsed();

    // The order decides the reported ending: an exec failure first, then a stop signal, overflow
    // and the deadline, and only then the exit status. Overflow is reported as kTooMuch even when
    // the command had already ended.
    if (execError != 0) {
        run.end = CommandRun::End::kNotStarted;
        run.error = program + ": " + std::strerror(execError);
    } else if (stopSignal != 0) {
        run.end = CommandRun::End::kInterrupted;
        run.signal = sys::SignalName(stopSignal);
    } else if (tooMuch) {
        run.end = CommandRun::End::kTooMuch;
    } else if (stopped) {
        run.end = CommandRun::End::kTimedOut;
    } else if (WIFEXITED(status)) {
        run.end = CommandRun::End::kExited;
        run.code = WEXITSTATUS(status);
    } else {
        run.end = CommandRun::End::kSignaled;
        run.signal = sys::SignalName(WTERMSIG(status));
    }
}

}  // namespace plugin
