/*
 * Splits a command line into words in one pass, as a POSIX shell would, and refuses characters
 * that a shell would act on. ShellMeaning names the refused character for the error text. The pass
 * tracks inWord apart from the word itself, so that an empty quoted word is still a word.
 */
#include "plugin/shell_words.h"

#include <cstring>

namespace plugin {

namespace {

// What a shell makes of the character, in words: the error is shown in a
// status line, where a '|' would start the perfdata.
const char* ShellMeaning(char c) {
    switch (c) {
    case '|':
        return "a pipe";
    case '<':
    case '>':
        return "a redirection";
    case ';':
    case '&':
        return "a command list";
    case '$':
        return "an expansion ($)";
    case '`':
        return "a command substitution (`)";
    case '(':
    case ')':
        return "a subshell";
    case '~':
        return "a home folder (~)";
    case '#':
        return "a comment (#)";
    // Only * ? and [ reach this case.
    default:
        return "a file name pattern";
    }
}

}  // namespace

std::vector<std::string> ShellWords(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    // Clears words, so every failure hands back an empty list along with the error.
    auto refuse = [&](const std::string& why) {
        error = why;
        words.clear();
        return words;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // inWord, not word.empty(), decides here, so '' and "" yield empty words.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Taken before inWord is set, so ~ and # are refused only at a word's start: "b~c" is kept
        // as it stands.
        const bool starts = !inWord;
        inWord = true;
        if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return refuse("a single quote is not closed");
            word.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    return refuse("a double quote is not closed");
                if (line[i] == '"')
                    break;
                // Only these five are escaped: \n inside double quotes keeps both characters, and
                // a backslash before a line feed drops both.
                if (line[i] == '\\' && i + 1 < line.size() && std::strchr("$`\"\\\n", line[i + 1]) != nullptr) {
                    if (line[++i] != '\n')
                        word += line[i];
                } else if (line[i] == '$' || line[i] == '`') {
                    return refuse(std::string(ShellMeaning(line[i])) +
                                  " in double quotes would be a shell's, and no shell runs the command");
                } else {
                    word += line[i];
                }
            }
        } else if (c == '\\') {
            if (i + 1 >= line.size())
                return refuse("a backslash ends the command");
            // Outside quotes a backslash and a line feed join the lines; at the start of a word it
            // resets inWord, so "a \<LF> b" gives a and b, with no empty word.
            if (line[++i] != '\n')
                word += line[i];
            else if (word.empty())
                inWord = false;
        } else if (std::strchr("|&;<>()$`*?[", c) != nullptr || (starts && (c == '~' || c == '#'))) {
            return refuse(std::string(ShellMeaning(c)) + " would be a shell's, and no shell runs the command: " +
                          "quote it, or leave it out");
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    // A line of blanks only is refused, like an empty one.
    if (words.empty())
        return refuse("the command is empty");
    return words;
}

}  // namespace plugin
