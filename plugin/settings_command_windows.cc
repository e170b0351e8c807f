/*
 * Runs a settings command on Windows as a child in a job, its standard output and standard error
 * on two pipes, each drained by a thread of its own. Standard output goes into the SecretBuffer;
 * standard error goes into run.errors, up to kMostErrors bytes, with run.errorsCut set once bytes
 * are dropped. RunCommand then waits for whichever comes first: the child's exit, the stop event
 * or the output buffer filling, all within the timeout. It then ends what is left of the job,
 * joins both readers, and only then records in run how the command ended.
 */
#include "plugin/settings_command.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "plugin/child_windows.h"
#include "sys/wipe.h"

namespace plugin {

CommandRun::~CommandRun() {
    // The text kept from standard error is wiped before its storage is released, as the reading
    // buffer is.
    sys::Wipe(errors);
}

namespace {

// The command's two pipes, each read by a thread of its own to its end.
struct CommandReader {
    HANDLE pipe = nullptr;
    SecretBuffer* out = nullptr;    // standard output: the settings
    std::string* errors = nullptr;  // or standard error
    bool* cut = nullptr;
    // Set by the reader thread and read by RunCommand only after that thread has been joined.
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
            // Reads straight into the buffer's free room. A failed read or a zero count, as when
            // every write end of the pipe is closed, ends the thread.
            if (!ReadFile(reader->pipe, out.data() + out.size(), static_cast<DWORD>(out.room()), &n, nullptr) || n == 0)
                break;
            out.Grew(n);
            // Filling the last byte counts as too much, so output exactly as large as the buffer
            // is refused. The event wakes RunCommand's wait at once, rather than at the timeout.
            if (out.room() == 0) {
                reader->tooMuch = true;
                SetEvent(reader->full);
                break;
            }
        } else {
            if (!ReadFile(reader->pipe, piece, sizeof piece, &n, nullptr) || n == 0)
                break;
            // The inner min keeps the subtraction from going below zero. With 10 bytes of room
            // left and n = 4096, kept is 10 and cut is set; once the limit is reached, kept is 0,
            // but the pipe is still read to its end.
            const size_t kept = std::min<size_t>(n, kMostErrors - std::min(kMostErrors, reader->errors->size()));
            // Reserving the limit once means the appends never reallocate and leave an unwiped
            // copy behind.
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

// Elapsed time counts from the start, pipe creation included, so the timeout covers the setup too.
void RunCommand(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds,
                SecretBuffer& out, CommandRun& run) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    auto fail = [&](const std::string& what, DWORD error) {
        run.end = CommandRun::End::kNotStarted;
        run.error = what + ": " + ErrorText(error);
        run.seconds = elapsed();
    };
    const HANDLE stop = StopEvent();
    // The pipes are made inheritable, then their read ends are made not, so the child inherits
    // only the two write ends.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inherit, 0) ||
        !SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0))
        return fail("no pipe", GetLastError());
    // No console: nothing to type a passphrase into.
    Handle job;
    Handle child;
    std::string failure;
    if (DWORD error = StartInJob(program, args, outWrite.get(), errWrite.get(),
                                 CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, job, child, failure))
        return fail(failure, error);
    // Only after the plugin's own write ends are closed does a reader see the end of its pipe once
    // the child's side closes.
    outWrite.Reset();
    errWrite.Reset();

    // Manual-reset and not signalled: it stays set after the output reader signals it.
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
        fail("no thread to read the settings command", GetLastError());
        TerminateJobObject(job.get(), kEndedCode);
        return;
    }
    // Rounded up: 0.0004 s left waits 1 ms, not 0.
    const double left = std::max(0.0, timeoutSeconds - elapsed());
    HANDLE waits[3] = {child.get(), stop, full.get()};
    DWORD woke = WaitForMultipleObjects(3, waits, FALSE, static_cast<DWORD>(std::ceil(left * 1000)));
    // A timeout or a failed wait leaves this false.
    const bool exited = woke == WAIT_OBJECT_0;
    // What is left of the job, the command too where it did not end.
    TerminateJobObject(job.get(), kEndedCode);
    WaitForSingleObject(child.get(), kGraceMilliseconds);
    // Each reader gets a second; one still blocked in ReadFile has its read cancelled and gets one
    // more.
    for (HANDLE reader : {outThread.get(), errThread.get()})
        if (WaitForSingleObject(reader, 1000) != WAIT_OBJECT_0) {
            CancelSynchronousIo(reader);
            WaitForSingleObject(reader, 1000);
        }
    run.seconds = elapsed();
    // The stop event comes first, then too much output, then the timeout. A command that fills the
    // buffer and exits before the wait wakes on its handle is still kTooMuch.
    if (woke == WAIT_OBJECT_0 + 1) {
        run.end = CommandRun::End::kInterrupted;
        run.signal = StopEventName();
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

}  // namespace plugin
