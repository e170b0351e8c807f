#include "sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "sys/run_end.h"
#include "sys/signals.h"

namespace sys {

namespace {

void (*cancelCall)() = nullptr;

// The handler hands each stop to the watcher as a byte through this pipe.
int stopPipe[2] = {-1, -1};

// The descriptor that a path such as /dev/fd/N names, or -1.
int NamedDescriptor(const char* path) {
    if (path == nullptr)
        return -1;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(path, prefix, length) != 0 || path[length] == '\0')
            continue;
        char* end = nullptr;
        long fd = std::strtol(path + length, &end, 10);
        return *end == '\0' && fd >= 0 && fd < 1 << 30 ? static_cast<int>(fd) : -1;
    }
    return -1;
}

void CloseFrom(unsigned first, unsigned last) {
    if (first > last)
        return;
    if (close_range(first, last, 0) == 0)
        return;
    // A kernel without close_range: the open ones, as /proc lists them.
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr)
        return;
    const int own = dirfd(open);
    std::vector<int> found;
    while (dirent* entry = readdir(open)) {
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && fd != own && static_cast<unsigned>(fd) >= first &&
            static_cast<unsigned>(fd) <= last)
            found.push_back(fd);
    }
    closedir(open);
    for (int fd : found)
        close(fd);
}

// Async-signal-safe: an atomic and a write.
void OnStopSignal(int sig, siginfo_t* info, void*) {
    // A write past the file-size limit gets the kernel's SIGXFSZ, in the
    // thread that writes, as sent by the process itself: that write fails
    // as on a full disk, and the run goes on. Sent by another, it is a stop.
    if (sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid())
        return;
    const int saved = errno;
    run_end::Stop();
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(stopPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

[[noreturn]] void EndBy(int sig) {
    // The driver is called from a thread, never from a signal handler; a
    // cancel that hangs does not keep the process alive. A run that has
    // finished has nothing left to cancel.
    if (run_end::Stopping()) {
        try {
            auto done = std::make_shared<std::promise<void> >();
            std::future<void> finished = done->get_future();
            std::thread([done] {
                cancelCall();
                done->set_value();
            }).detach();
            finished.wait_for(std::chrono::seconds(1));
        } catch (...) {
            // No thread for the cancel: the process ends without it.
        }
    }
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void PrepareProcess(const char* settingsPath) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    // Nor may another process of the user read our memory. (LeakSanitizer
    // needs to trace the process, so the sanitized build keeps it readable.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // What the caller left open is none of the run's, nor its driver's.
    const int keep = NamedDescriptor(settingsPath);
    if (keep > 2) {
        CloseFrom(3, static_cast<unsigned>(keep) - 1);
        CloseFrom(static_cast<unsigned>(keep) + 1, ~0U);
    } else {
        CloseFrom(3, ~0U);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    signal(SIGPIPE, SIG_IGN);
}

void OnTermination(void (*cancel)()) {
    cancelCall = cancel;
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return;  // without a watcher the signals end the process as they would have
    // A stop may be sent to the process or to any one of its threads, and
    // only that thread can take one sent to it: every thread takes every
    // stop by the handler, which hands it to the watcher. The first decides.
    struct sigaction action {};
    action.sa_sigaction = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ForEachStopSignal([&action](int sig) { sigaddset(&action.sa_mask, sig); });
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigset_t taken;
    sigemptyset(&taken);
    ForEachStopSignal([&](int sig) {
        // A signal the process was started with ignored stays ignored.
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && !Ignored(before) && sigaction(sig, &action, nullptr) == 0)
            sigaddset(&taken, sig);
    });
    // Even one its caller had blocked: a stop is a stop.
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    try {
        std::thread([] {
            unsigned char byte = 0;
            for (;;) {
                ssize_t n = read(stopPipe[0], &byte, 1);
                if (n == 1)
                    EndBy(byte);
                if (n == 0 || (n < 0 && errno != EINTR))
                    return;
            }
        }).detach();
    } catch (...) {
        ForEachStopSignal([&taken](int sig) {
            if (sigismember(&taken, sig))
                signal(sig, SIG_DFL);
        });
    }
}

bool Stopping() {
    return run_end::Stopping();
}

int FinishRun(int code) {
    if (run_end::Finish())
        return code;
    // The watcher ends the process by its signal once the cancel is through.
    for (;;)
        pause();
}

}  // namespace sys
