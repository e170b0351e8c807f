#include "plugin/tool_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "plugin/text.h"

namespace plugin {

namespace {

// The exit code the job's processes get when the plugin ends them.
constexpr UINT kEndedCode = 0xE0000001;
constexpr DWORD kGraceMilliseconds = 2000;
// The tool prints at most a few MB: 64 diagnostic records of at most 32 KB
// each, the statement and a few lines.
constexpr size_t kMostKept = 4 << 20;

HANDLE gStop = nullptr;
volatile LONG gStopEvent = -1;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    InterlockedCompareExchange(&gStopEvent, static_cast<LONG>(event), -1);
    SetEvent(gStop);
    // CTRL_CLOSE_EVENT ends the process when this returns; give the main
    // thread the moment it needs to end the job.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kGraceMilliseconds);
    return TRUE;
}

std::string EventName(LONG event) {
    switch (event) {
    case CTRL_C_EVENT:
        return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
        return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
        return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
        return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
        return "CTRL_SHUTDOWN_EVENT";
    default:
        return "console event " + std::to_string(event);
    }
}

std::string ErrorText(DWORD error) {
    char* buffer = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer != nullptr ? std::string(buffer, n) : "error " + std::to_string(error);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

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

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (*this)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

}  // namespace

// The path must be absolute (the options see to that); who may write to it
// is the business of its folder's access list, Program Files' for the
// installed tool.
std::string TrustedProbe(const std::string& path, std::string&) {
    return path;
}

std::string DefaultTool(const std::string& installed) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::string path(self, n);
        std::string beside = path.substr(0, path.find_last_of("\\/") + 1) + "norvalix.exe";
        DWORD attributes = GetFileAttributesA(beside.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return beside;
    }
    return installed;
}

// The settings reach the tool on Windows by their path alone (-f): the
// plugin refuses the other ways before it gets here (HandOverPossible).
std::string FindProgram(const std::string& name, std::string& problem) {
    problem = name + ": no settings command runs on Windows";
    return "";
}

CommandRun::~CommandRun() = default;

void RunCommand(const std::string& program, const std::vector<std::string>&, double, SecretBuffer&, CommandRun& run) {
    run.end = CommandRun::End::kNotStarted;
    run.error = program + ": no settings command runs on Windows";
}

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    ToolRun run;
    auto fail = [&](const std::string& what) {
        run.end = ToolRun::End::kNotStarted;
        run.error = what + ": " + ErrorText(GetLastError());
        run.seconds = elapsed();
        return run;
    };

    if (gStop == nullptr) {
        gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }

    // Closing the plugin's last handle, at its end however it comes, ends
    // every process in the job.
    Handle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return fail("no job object");

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        return fail("no pipe");
    Handle null(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr));
    if (!null)
        return fail("cannot open NUL");

    std::string commandLine = QuoteArgument(tool);
    for (const std::string& arg : args)
        commandLine += " " + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that nothing it starts escapes;
    // a process group of its own keeps the console's Ctrl+C away from it.
    if (!CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return fail(tool);
    Handle child(process.hProcess);
    Handle thread(process.hThread);
    if (!AssignProcessToJobObject(job.get(), child.get())) {
        ToolRun failed = fail("cannot put the tool into a job object");
        TerminateProcess(child.get(), kEndedCode);
        WaitForSingleObject(child.get(), INFINITE);
        return failed;
    }
    ResumeThread(thread.get());
    thread.Reset();
    writeEnd.Reset();
    null.Reset();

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
        HANDLE waits[3] = {child.get(), gStop, reader->grew};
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
        run.signal = EventName(gStopEvent);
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
