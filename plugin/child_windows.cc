/*
 * Turns the console's stop events into one event object that waiting code can watch, gives Windows
 * error codes as text, and starts a child inside a job object. StopEvent creates the manual-reset
 * event and only then installs the handler, so the handler always has an event to set. The handler
 * keeps the kind of the first event only, and StopEventName reads it back. StartInJob starts the
 * child suspended, puts it into a job that kills its processes when the job's last handle closes,
 * and only then lets it run; the caller keeps the job and process handles.
 */
#include "plugin/child_windows.h"

#include "plugin/text.h"

namespace plugin {

namespace {

HANDLE gStop = nullptr;
// -1 means no event has come yet. The handler's exchange writes only over -1, so a later event
// never replaces the name of the first.
volatile LONG gStopEvent = -1;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    InterlockedCompareExchange(&gStopEvent, static_cast<LONG>(event), -1);
    SetEvent(gStop);
    // CTRL_CLOSE_EVENT ends the process when this returns; give the main
    // thread the moment it needs to end the job.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kGraceMilliseconds);
    // TRUE marks the event as handled, so the console's default handling does not run; for Ctrl+C
    // that handling would end the plugin at once.
    return TRUE;
}

}  // namespace

std::string ErrorText(DWORD error) {
    char* buffer = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // With a buffer the system allocated, the text is the message; without one, it is the code as
    // a number. Trailing line breaks, spaces and full stops are removed, so a message ending in
    // ".\r\n" loses those characters and fits inside a longer sentence.
    std::string text = n > 0 && buffer != nullptr ? std::string(buffer, n) : "error " + std::to_string(error);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

HANDLE StopEvent() {
    if (gStop == nullptr) {
        gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    return gStop;
}

std::string StopEventName() {
    const LONG event = gStopEvent;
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

DWORD StartInJob(const std::string& program, const std::vector<std::string>& argv, HANDLE out, HANDLE err, DWORD flags,
                 Handle& job, Handle& child, std::string& failure) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle null(
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!null) {
        failure = "cannot open NUL";
        return GetLastError();
    }
    std::string commandLine;
    for (const std::string& arg : argv)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null.get();
    startup.hStdOutput = out;
    startup.hStdError = err;
    job.Reset();
    *job.out() = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        failure = "no job object";
        return GetLastError();
    }
    PROCESS_INFORMATION process{};
    // The child starts suspended, so it runs no code and starts no process before it is in the
    // job.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | flags, nullptr,
                        nullptr, &startup, &process)) {
        failure = program;
        return GetLastError();
    }
    child.Reset();
    *child.out() = process.hProcess;
    Handle thread(process.hThread);
    // On failure the suspended child is ended and waited for, so no child runs outside a job.
    if (!AssignProcessToJobObject(job.get(), child.get())) {
        const DWORD error = GetLastError();
        failure = "cannot put " + program + " into a job object";
        TerminateProcess(child.get(), kEndedCode);
        WaitForSingleObject(child.get(), INFINITE);
        return error;
    }
    ResumeThread(thread.get());
    return 0;
}

}  // namespace plugin
