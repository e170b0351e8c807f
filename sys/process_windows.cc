#include "sys/process.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

#include "sys/run_end.h"

namespace sys {

namespace {

void (*cancelCall)() = nullptr;

DWORD WINAPI CancelThread(LPVOID) {
    cancelCall();
    return 0;
}

BOOL WINAPI OnCtrlEvent(DWORD) {
    // A run that has finished has nothing left to cancel.
    if (run_end::Stop()) {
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

void PrepareProcess(const char*) {
    // No error dialog and no crash dump that would hold the password.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Without a console or a redirection the streams have no handle; writing
    // to them must not fail the run.
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        std::freopen("NUL", "w", stdout);
    if (_fileno(stdin) < 0 || _get_osfhandle(_fileno(stdin)) < 0)
        std::freopen("NUL", "r", stdin);
}

void OnTermination(void (*cancel)()) {
    cancelCall = cancel;
    SetConsoleCtrlHandler(OnCtrlEvent, TRUE);
}

bool Stopping() {
    return run_end::Stopping();
}

int FinishRun(int code) {
    if (run_end::Finish())
        return code;
    // The default handler ends the process once the cancel is through.
    for (;;)
        Sleep(INFINITE);
}

}  // namespace sys
