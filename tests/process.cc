/*
 * Spawns child processes for tests with posix_spawn, giving each the parent's environment merged
 * with extra variables and standard input from /dev/null. RunProcess pipes stdout and stderr back,
 * drains both with poll until they close or a deadline passes, then reaps the child with wait4 to
 * record its exit status, signal, elapsed time and peak memory. StartProcess leaves all three
 * streams on /dev/null and returns the pid, which StopProcess later kills and reaps.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Covers both error conventions: pipe2 returns -1 and sets errno, while posix_spawn returns the
// error number itself.
void Check(int rc, const char* what) {
    if (rc != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc == -1 ? errno : rc));
}

// Texts as the NULL-ended array of C strings that posix_spawn takes.
class CStrings {
public:
    // pointers_ point into strings_, so a copy of a CStrings would hold pointers into the
    // original's strings.
    explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

using Arguments = CStrings;

// The parent's environment with some variables added or replaced.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> vars;
    // Entries without '=' are skipped, and the value is everything after the first '=', so "A=b=c"
    // yields A with value "b=c"; extras then override, and the map sorts the result by name.
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : extra)
        vars[name] = value;
    std::vector<std::string> strings;
    for (const auto& [name, value] : vars)
        strings.push_back(name + "=" + value);
    return strings;
}

}  // namespace

RunResult RunProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                     const std::map<std::string, std::string>& env, double timeoutSeconds) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies on fds 1 and 2 lose that
    // flag and stay open.
    Check(pipe2(outPipe, O_CLOEXEC), "pipe");
    Check(pipe2(errPipe, O_CLOEXEC), "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    CStrings environment(Environment(env));
    Arguments arguments(argv);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // "ls" is searched in PATH, while "./ls" is used as given.
    int rc = file.find('/') == std::string::npos
                 ? posix_spawnp(&pid, file.c_str(), &actions, nullptr, arguments.get(), environment.get())
                 : posix_spawn(&pid, file.c_str(), &actions, nullptr, arguments.get(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    // The read loop sees end of file only once every write end is closed, including these parent
    // copies.
    close(outPipe[1]);
    close(errPipe[1]);
    Check(rc, "posix_spawn");

    RunResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    double deadline = timeoutSeconds;
    while (open > 0) {
        // With a 60 s timeout, the child is killed at 60 s and the deadline moves to 62 s; if a
        // descendant still holds the pipes at 62 s, the loop gives up.
        double left = deadline - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0) {
            if (result.timedOut)
                break;  // a child of it still holds the pipes
            result.timedOut = true;
            kill(pid, SIGKILL);
            deadline += 2;  // collect what it printed before the kill
            continue;
        }
        // The added millisecond stops a remainder such as 0.0004 s truncating to a zero timeout
        // and spinning.
        int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            // A hangup also sets revents, so this read returns 0 and that stream is closed; a read
            // error is handled the same way.
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    rusage usage{};
    // This blocks until the child exits; after a timeout, the SIGKILL guarantees that it does.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.maxRssKb = usage.ru_maxrss;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

int StartProcess(const std::string& file, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    CStrings environment(Environment(env));
    Arguments arguments(argv);
    pid_t pid = 0;
    // Unlike RunProcess, this always calls posix_spawnp; a file containing a slash is still taken
    // as a path.
    int rc = posix_spawnp(&pid, file.c_str(), &actions, nullptr, arguments.get(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    Check(rc, "posix_spawn");
    return pid;
}

void StopProcess(int pid) {
    // The waitpid reaps the killed child so it is not left as a zombie.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
