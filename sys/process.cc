#include "sys/process.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "sys/stop_signals.h"
#endif

namespace sys {

namespace {

void (*cancelCall)() = nullptr;

// Whichever comes first, the end of the run or a stop, decides how the
// process ends.
enum RunState { kRunning, kFinished, kStopping };
std::atomic<int> runState{kRunning};

bool Stop() {
    int running = kRunning;
    return runState.compare_exchange_strong(running, kStopping);
}

bool Finish() {
    int running = kRunning;
    return runState.compare_exchange_strong(running, kFinished);
}

}  // namespace

#ifdef _WIN32

void PrepareProcess() {
    // No error dialog and no crash dump that would hold the password.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Without a console or a redirection the streams have no handle; writing
    // to them must not fail the run.
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        std::freopen("NUL", "w", stdout);
    if (_fileno(stdin) < 0 || _get_osfhandle(_fileno(stdin)) < 0)
        std::freopen("NUL", "r", stdin);
}

namespace {

DWORD WINAPI CancelThread(LPVOID) {
    cancelCall();
    return 0;
}

BOOL WINAPI OnCtrlEvent(DWORD) {
    // A run that has finished has nothing left to cancel.
    if (Stop()) {
        HANDLE thread = CreateThread(nullptr, 0, CancelThread, nullptr, 0, nullptr);
        if (thread != nullptr) {
            WaitForSingleObject(thread, 1000);
            CloseHandle(thread);
        }
    }
    // Not handled: the default handler ends the process as it would have.
    return FALSE;
}

}  // namespace

void OnTermination(void (*cancel)()) {
    cancelCall = cancel;
    SetConsoleCtrlHandler(OnCtrlEvent, TRUE);
}

int FinishRun(int code) {
    if (Finish())
        return code;
    // The default handler ends the process once the cancel is through.
    for (;;)
        Sleep(INFINITE);
}

#else

void PrepareProcess() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    // Nor may another process of the user read our memory. (LeakSanitizer
    // needs to trace the process, so the sanitized build keeps it readable.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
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
    // Blocked here, before any other thread exists, so that every thread
    // inherits the mask and only the watcher below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    ForEachStopSignal([&signals](int sig) { sigaddset(&signals, sig); });
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread([signals] {
            // A signal the process was started with ignored stays ignored:
            // its disposition was never changed, and it is dropped here.
            int sig = 0;
            for (;;) {
                struct sigaction action {};
                if (sigwait(&signals, &sig) == 0 && (sigaction(sig, nullptr, &action) != 0 || !Ignored(action)))
                    break;
            }
            // The driver is called from a thread, never from a signal
            // handler; a cancel that hangs does not keep the process alive.
            // A run that has finished has nothing left to cancel.
            if (Stop()) {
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
        }).detach();
    } catch (...) {
        // Without a watcher the signals end the process as they would have.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

int FinishRun(int code) {
    if (Finish())
        return code;
    // The watcher ends the process by its signal once the cancel is through;
    // every stop signal is blocked in this thread.
    for (;;)
        pause();
}

#endif

}  // namespace sys
