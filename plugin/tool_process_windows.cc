#include "plugin/tool_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "plugin/text.h"
#include "sys/wipe.h"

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

// A name is looked up as CreateProcess would not: in PATH only, with .exe
// added, never in the current folder; an absolute path is taken as given,
// its folder's access list being what keeps others from changing it.
std::string FindProgram(const std::string& name, std::string& problem) {
    const bool hasFolder = name.find_first_of("/\\") != std::string::npos;
    if (hasFolder) {
        DWORD attributes = GetFileAttributesA(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            problem = name + ": " + ErrorText(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
            return "";
        }
        return name;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(';', begin);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        // Only a folder given by its full path: not the engine's current one.
        const bool absolute = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
        if (!absolute)
            continue;
        if (folder.back() != '\\' && folder.back() != '/')
            folder += '\\';
        for (const char* suffix : {"", ".exe"}) {
            const std::string candidate = folder + name + suffix;
            DWORD attributes = GetFileAttributesA(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return candidate;
        }
    }
    problem = name + ": not found in PATH (" + folders + ")";
    return "";
}

CommandRun::~CommandRun() {
    sys::Wipe(errors);
}

namespace {

// The command's two pipes, each read by a thread of its own to its end.
struct CommandReader {
    HANDLE pipe = nullptr;
    SecretBuffer* out = nullptr;  // standard output: the settings
    std::string* errors = nullptr;  // or standard error
    bool* cut = nullptr;
    std::atomic<bool> tooMuch{false};
    HANDLE full = nullptr;  // set when out is full
};

DWORD WINAPI ReadCommand(LPVOID parameter) {
    CommandReader* reader = static_cast<CommandReader*>(parameter);
    char piece[4096];
    DWORD n = 0;
    for (;;) {
        if (reader->out != nullptr) {
            SecretBuffer& out = *reader->out;
            if (!ReadFile(reader->pipe, out.data() + out.size(), static_cast<DWORD>(out.room()), &n, nullptr) || n == 0)
                break;
            out.Grew(n);
            if (out.room() == 0) {
                reader->tooMuch = true;
                SetEvent(reader->full);
                break;
            }
        } else {
            if (!ReadFile(reader->pipe, piece, sizeof piece, &n, nullptr) || n == 0)
                break;
            const size_t kept = std::min<size_t>(n, kMostErrors - std::min(kMostErrors, reader->errors->size()));
            if (reader->errors->capacity() < kMostErrors)
                reader->errors->reserve(kMostErrors);
            reader->errors->append(piece, kept);
            *reader->cut |= kept < n;
        }
    }
    sys::Wipe(piece, sizeof piece);
    return 0;
}

}  // namespace

void RunCommand(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds,
                SecretBuffer& out, CommandRun& run) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    auto fail = [&](const std::string& what) {
        run.end = CommandRun::End::kNotStarted;
        run.error = what + ": " + ErrorText(GetLastError());
        run.seconds = elapsed();
    };
    if (gStop == nullptr) {
        gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    Handle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return fail("no job object");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inherit, 0) ||
        !SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0))
        return fail("no pipe");
    Handle null(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr));
    if (!null)
        return fail("cannot open NUL");
    std::string commandLine;
    for (const std::string& arg : args)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    // No console: nothing to type a passphrase into.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        fail(program);
        return;
    }
    Handle child(process.hProcess);
    Handle thread(process.hThread);
    if (!AssignProcessToJobObject(job.get(), child.get())) {
        fail("cannot put the settings command into a job object");
        TerminateProcess(child.get(), kEndedCode);
        WaitForSingleObject(child.get(), INFINITE);
        return;
    }
    ResumeThread(thread.get());
    thread.Reset();
    outWrite.Reset();
    errWrite.Reset();
    null.Reset();

    Handle full(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CommandReader outReader;
    outReader.pipe = outRead.get();
    outReader.out = &out;
    outReader.full = full.get();
    CommandReader errReader;
    errReader.pipe = errRead.get();
    errReader.errors = &run.errors;
    errReader.cut = &run.errorsCut;
    Handle outThread(CreateThread(nullptr, 0, ReadCommand, &outReader, 0, nullptr));
    Handle errThread(CreateThread(nullptr, 0, ReadCommand, &errReader, 0, nullptr));
    if (!outThread || !errThread) {
        TerminateJobObject(job.get(), kEndedCode);
        fail("no thread to read the settings command");
        return;
    }
    const double left = std::max(0.0, timeoutSeconds - elapsed());
    HANDLE waits[3] = {child.get(), gStop, full.get()};
    DWORD woke = WaitForMultipleObjects(3, waits, FALSE, static_cast<DWORD>(std::ceil(left * 1000)));
    const bool exited = woke == WAIT_OBJECT_0;
    // What is left of the job, the command too where it did not end.
    TerminateJobObject(job.get(), kEndedCode);
    WaitForSingleObject(child.get(), kGraceMilliseconds);
    for (HANDLE reader : {outThread.get(), errThread.get()})
        if (WaitForSingleObject(reader, 1000) != WAIT_OBJECT_0) {
            CancelSynchronousIo(reader);
            WaitForSingleObject(reader, 1000);
        }
    run.seconds = elapsed();
    if (woke == WAIT_OBJECT_0 + 1) {
        run.end = CommandRun::End::kInterrupted;
        run.signal = EventName(gStopEvent);
    } else if (outReader.tooMuch) {
        run.end = CommandRun::End::kTooMuch;
    } else if (!exited) {
        run.end = CommandRun::End::kTimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(child.get(), &code);
        run.end = CommandRun::End::kExited;
        run.code = static_cast<int>(code);
    }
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
