/*
 * Hands the settings to the tool on Windows through a named pipe with a random name, whose access
 * list admits only the process's user. A thread writes the whole text to each client that
 * connects, one client at a time. Make builds the name, the access list, the pipe and the Server
 * it shares with that thread. The destructor raises stopping, opens the pipe itself to release a
 * waiting ConnectNamedPipe, and joins the thread before freeing the Server.
 */
#define _CRT_RAND_S  // rand_s, the system's random numbers
#include "plugin/settings_source.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/wipe.h"

namespace plugin {

bool ReadCredential(const std::string&, SecretBuffer&, std::string& problem) {
    problem = "--settings-credential reads a systemd credentials directory, which Windows does not have";
    return false;
}

namespace {

// The pipe's server: it answers every open of the pipe with the whole text,
// then lets go, until the plugin has done with the tool.
struct Server {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    SecretBuffer text;
    std::atomic<bool> stopping{false};
    // An empty text still gets a one-byte buffer; its size stays 0, so nothing is written to a
    // client.
    explicit Server(size_t size) : text(size == 0 ? 1 : size) {}
};

DWORD WINAPI Serve(LPVOID parameter) {
    Server* server = static_cast<Server*>(parameter);
    while (!server->stopping) {
        // ERROR_PIPE_CONNECTED means a client connected before this call, which counts as a
        // connection.
        if (!ConnectNamedPipe(server->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            break;
        // The destructor's own wake-up open connects too, and is sent nothing.
        if (server->stopping)
            break;
        const char* data = server->text.data();
        // A failed write ends only this client's turn; the pipe is still disconnected and the next
        // open awaited.
        for (size_t done = 0; done < server->text.size();) {
            DWORD n = 0;
            if (!WriteFile(server->pipe, data + done, static_cast<DWORD>(server->text.size() - done), &n, nullptr))
                break;
            done += n;
        }
        // Waits until the client has read what was written, since disconnecting throws away unread
        // bytes.
        FlushFileBuffers(server->pipe);
        DisconnectNamedPipe(server->pipe);
    }
    return 0;
}

// Only this process's user may open it: a DACL of that one user.
bool OwnerOnly(SECURITY_ATTRIBUTES& attributes, std::string& problem) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        problem = "the plugin's user is not known";
        return false;
    }
    char buffer[512];
    DWORD length = 0;
    // The call fails if the 512 bytes cannot hold the user and its SID, which is reported as an
    // unknown user.
    const bool known = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    CloseHandle(token);
    char* sid = nullptr;
    if (!known || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        problem = "the plugin's user is not known";
        return false;
    }
    // P protects the DACL from inherited entries, and its single entry grants generic all to the
    // user's SID; anyone else is denied.
    const std::string sddl = std::string("D:P(A;;GA;;;") + sid + ")";
    LocalFree(sid);
    // The descriptor is allocated for the caller, who frees it with LocalFree once the pipe
    // exists.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr)) {
        problem = "no access list for the settings' pipe";
        return false;
    }
    return true;
}

}  // namespace

HandedSettings::~HandedSettings() {
    Server* server = static_cast<Server*>(server_);
    if (server == nullptr)
        return;
    // Raised before the wake-up open, so Serve stops after that connection instead of serving
    // again.
    server->stopping = true;
    // An open of our own wakes a server that waits for one.
    HANDLE wake = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (wake != INVALID_HANDLE_VALUE)
        CloseHandle(wake);
    if (WaitForSingleObject(server->thread, 1000) != WAIT_OBJECT_0) {
        CancelSynchronousIo(server->thread);
        WaitForSingleObject(server->thread, 1000);
    }
    CloseHandle(server->thread);
    CloseHandle(server->pipe);
    delete server;
}

bool HandedSettings::Make(std::string_view text, std::string& problem) {
    unsigned int random[4];
    for (unsigned int& part : random)
        if (rand_s(&part) != 0) {
            problem = "no random name for the settings' pipe";
            return false;
        }
    char name[96];
    // Four 32-bit random values as eight hex digits each give a 32-digit name, well within the 96
    // bytes.
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\norvalix-settings-%08x%08x%08x%08x", random[0], random[1],
                  random[2], random[3]);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!OwnerOnly(attributes, problem))
        return false;
    Server* server = new Server(text.size());
    // The first instance of the name, so that no other process made it
    // before us; no client from another machine.
    server->pipe = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0,
                                    &attributes);
    // Freed whether creation succeeded or not; the pipe keeps its own copy of the access list.
    LocalFree(attributes.lpSecurityDescriptor);
    if (server->pipe == INVALID_HANDLE_VALUE || !server->text.usable()) {
        problem = "no pipe for the settings";
        if (server->pipe != INVALID_HANDLE_VALUE)
            CloseHandle(server->pipe);
        delete server;
        return false;
    }
    std::memcpy(server->text.data(), text.data(), text.size());
    server->text.Grew(text.size());
    // The thread starts only once the text is in place, since it reads text without a lock.
    server->thread = CreateThread(nullptr, 0, Serve, server, 0, nullptr);
    if (server->thread == nullptr) {
        problem = "no thread to serve the settings' pipe";
        CloseHandle(server->pipe);
        delete server;
        return false;
    }
    // Set only on success, so after a failed Make the destructor does nothing.
    server_ = server;
    path_ = name;
    return true;
}

std::string HandedSettings::Path() const {
    return path_;
}

void GuardTheProcess() {
    // No error dialog and no crash dump that would hold the settings.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace plugin
