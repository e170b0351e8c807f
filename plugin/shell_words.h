#pragma once

#include <string>
#include <vector>

namespace plugin {

// A command line split into words as a POSIX shell splits them: blanks,
// tabs and line feeds between words, 'single quotes' taken as they stand,
// "double quotes" in which a backslash escapes only $ ` " \ and a line feed,
// and a backslash outside quotes that escapes the next character. The
// command is run without a shell, so what only a shell would act on (| & ;
// < > ( ) $ ` and unquoted * ? [, a word that begins with ~ or #) is refused
// rather than passed on as text the operator did not mean. Returns the
// words, or none with why in error.
std::vector<std::string> ShellWords(const std::string& line, std::string& error);

}  // namespace plugin
