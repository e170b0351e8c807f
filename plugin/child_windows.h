#pragma once

// What running the tool and running the settings command share on Windows:
// the console's stop events, handles, and starting a child in a job object.
#include <windows.h>

#include <string>
#include <vector>

namespace plugin {

// The exit code the job's processes get when the plugin ends them.
constexpr UINT kEndedCode = 0xE0000001;
constexpr DWORD kGraceMilliseconds = 2000;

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

std::string ErrorText(DWORD error);

// The event set when the console tells the plugin to stop (Ctrl+C, Ctrl+Break,
// the window closed, logoff, shutdown); the handler is installed the first
// time. StopEventName names the event that came.
HANDLE StopEvent();
std::string StopEventName();

// Starts program (argv its whole command line, argv[0] included) with the
// null device as its standard input and out and err as its standard output
// and error, suspended, puts it into a new job object, then lets it run:
// nothing it starts escapes the job, and closing the plugin's last handle to
// the job, at its end however it comes, ends every process in it. 0 when it
// runs; else the error, and in failure what failed.
DWORD StartInJob(const std::string& program, const std::vector<std::string>& argv, HANDLE out, HANDLE err, DWORD flags,
                 Handle& job, Handle& child, std::string& failure);

}  // namespace plugin
