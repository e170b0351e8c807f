#include "plugin/tool_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "plugin/child_windows.h"

namespace plugin {

namespace {

// The tool prints at most a few MB: 64 diagnostic records of at most 32 KB
// each, the statement and a few lines.
constexpr size_t kMostKept = 4 << 20;

// Anonymous pipes have no overlapped reads: a thread reads until the end.
// It owns its copy of the uncounted seconds' function, and tells the waiting
// thread through the event when they have grown.
struct Reader {
    HANDLE pipe = nullptr;
    std::chrono::steady_clock::time_point start;
    std::string text;
    UncountedSeconds uncounted;
    std::atomic<double> uncountedSeconds{0};
    HANDLE grew = nullptr;
};

DWORD WINAPI ReadAll(LPVOID parameter) {
    Reader* reader = static_cast<Reader*>(parameter);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        // Beyond what the tool ever prints, the rest is read and dropped.
        const size_t kept = std::min<size_t>(n, kMostKept - std::min(kMostKept, reader->text.size()));
        if (kept == 0)
            continue;
        reader->text.append(buffer, kept);
        if (!reader->uncounted)
            continue;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - reader->start).count();
        double seconds = reader->uncounted(reader->text, now);
        if (seconds != reader->uncountedSeconds.load()) {
            reader->uncountedSeconds = seconds;
            SetEvent(reader->grew);
        }
    }
    return 0;
}

}  // namespace

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    ToolRun run;
    auto fail = [&](const std::string& what, DWORD error) {
        run.end = ToolRun::End::kNotStarted;
        run.error = what + ": " + ErrorText(error);
        run.seconds = elapsed();
        return run;
    };
    const HANDLE stop = StopEvent();

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        return fail("no pipe", GetLastError());
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // A process group of its own keeps the console's Ctrl+C away from it.
    Handle job;
    Handle child;
    std::string failure;
    if (DWORD error = StartInJob(tool, argv, writeEnd.get(), writeEnd.get(), CREATE_NEW_PROCESS_GROUP, job, child,
                                 failure))
        return fail(failure, error);
    writeEnd.Reset();

    // Left to leak if the thread cannot be ended, rather than freed under it.
    Reader* reader = new Reader;
    reader->pipe = readEnd.get();
    reader->start = start;
    reader->uncounted = uncounted;
    reader->grew = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (reader->grew == nullptr)
        reader->uncounted = nullptr;
    Handle readerThread(CreateThread(nullptr, 0, ReadAll, reader, 0, nullptr));
    auto counted = [&] { return elapsed() - reader->uncountedSeconds.load(); };

    // The deadline moves on as the uncounted seconds grow.
    DWORD woke;
    do {
        double left = timeoutSeconds - counted();
        DWORD wait = static_cast<DWORD>(std::clamp(std::ceil(left * 1000), 0.0, 1e9));
        HANDLE waits[3] = {child.get(), stop, reader->grew};
        woke = WaitForMultipleObjects(readerThread && reader->grew != nullptr ? 3 : 2, waits, FALSE, wait);
    } while (woke == WAIT_OBJECT_0 + 2);
    bool exited = woke == WAIT_OBJECT_0;
    // Past the deadline, what the tool prints moves nothing.
    double uncountedAtStop = reader->uncountedSeconds.load();
    // Whatever else is left in the job: on a deadline or a stop, the tool too.
    TerminateJobObject(job.get(), kEndedCode);
    WaitForSingleObject(child.get(), kGraceMilliseconds);
    if (readerThread) {
        // Every write end is closed once the job is empty.
        if (WaitForSingleObject(readerThread.get(), 1000) != WAIT_OBJECT_0) {
            CancelSynchronousIo(readerThread.get());
            WaitForSingleObject(readerThread.get(), 1000);
        }
    }
    run.seconds = std::max(0.0, exited ? counted() : elapsed() - uncountedAtStop);
    DWORD threadCode = STILL_ACTIVE;
    if (readerThread && GetExitCodeThread(readerThread.get(), &threadCode) && threadCode != STILL_ACTIVE) {
        run.text = std::move(reader->text);
        if (reader->grew != nullptr)
            CloseHandle(reader->grew);
        delete reader;
    }

    if (woke == WAIT_OBJECT_0 + 1) {
        run.end = ToolRun::End::kInterrupted;
        run.signal = StopEventName();
    } else if (!exited) {
        run.end = ToolRun::End::kTimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(child.get(), &code);
        run.end = ToolRun::End::kExited;
        run.code = static_cast<int>(code);
    }
    return run;
}

}  // namespace plugin
