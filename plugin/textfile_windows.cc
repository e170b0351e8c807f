/*
 * Writes text to a temporary file beside the target, flushes it and moves it over the target, so
 * the target is replaced whole or not at all. On any failure it removes the temporary file and
 * returns a message with the system's text for the error; on success it returns "".
 */
#include <windows.h>

#include "plugin/formats.h"

namespace plugin {

namespace {

std::string LastError() {
    DWORD code = GetLastError();
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    // Trailing line breaks and a final period are cut, so that the message can sit inside the
    // caller's sentence.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    return length > 0 ? text : "error " + std::to_string(code);
}

}  // namespace

std::string WriteTextfile(const std::string& path, const std::string& text) {
    // Beside the target, under a name that the collector skips; the
    // process id keeps two checks of one file apart.
    std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "cannot create a temporary file beside " + path + ": " + LastError();
    std::string problem;
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size() ||
        !FlushFileBuffers(file))
        problem = "cannot write " + temp + ": " + LastError();
    CloseHandle(file);
    if (problem.empty() && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        problem = "cannot rename " + temp + " to " + path + ": " + LastError();
    if (!problem.empty())
        DeleteFileA(temp.c_str());
    return problem;
}

}  // namespace plugin
