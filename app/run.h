#pragma once

// Exit code of a run that an unexpected exception ended. It is none of the
// codes a stage gives, and never the code of success.
constexpr int kUnhandledExceptionExit = 90;

// The whole run: stages, connection open and close, exit code.
int NorvalixMain(int argc, char** argv);
