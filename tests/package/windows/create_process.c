/* Runs the command line given in a file, as NSClient++ runs an external
 * script: CreateProcess with no application name, so that Windows splits the
 * line, and the standard handles inherited. Exits with the child's code. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    char line[4096];
    FILE* in = argc == 2 ? fopen(argv[1], "r") : NULL;
    if (in == NULL || fgets(line, sizeof line, in) == NULL)
        return 254;
    fclose(in);
    line[strcspn(line, "\r\n")] = '\0';
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child))
        return 255;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(child.hProcess, &code);
    return (int)code;
}
