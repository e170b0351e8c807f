#include "plugin/shell_words.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

// Each case as `sh -c 'printf "[%s]" LINE'` splits it, where a shell takes it
// at all.
TEST(ShellWords, SplitsAsAShellDoes) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"gpg --batch --quiet --decrypt /etc/quarvello/QV.INI.gpg",
         {"gpg", "--batch", "--quiet", "--decrypt", "/etc/quarvello/QV.INI.gpg"}},
        {"  age\t--decrypt  -i key.txt\nQV.INI.age  ", {"age", "--decrypt", "-i", "key.txt", "QV.INI.age"}},
        {"systemd-creds decrypt /etc/quarvello/QV.INI.cred -", {"systemd-creds", "decrypt", "/etc/quarvello/QV.INI.cred", "-"}},
        {"qvdecrypt '/etc/my keys/k' \"/etc/my files/QV.INI\"", {"qvdecrypt", "/etc/my keys/k", "/etc/my files/QV.INI"}},
        {"a 'b''c' d\"e\"f", {"a", "bc", "def"}},
        {"a '' \"\"", {"a", "", ""}},
        {"a 'it\"s' \"it's\"", {"a", "it\"s", "it's"}},
        {"a b\\ c \\'d\\' \\\\e", {"a", "b c", "'d'", "\\e"}},
        // In double quotes a backslash escapes only $ ` " \ and a line feed.
        {"a \"\\$x \\` \\\" \\\\ \\n\"", {"a", "$x ` \" \\ \\n"}},
        {"a 'no $expansion | here; * ~'", {"a", "no $expansion | here; * ~"}},
        {"a \"no | here ; & * ? [ ~ #\"", {"a", "no | here ; & * ? [ ~ #"}},
        // A backslash before a line feed joins the lines.
        {"a b\\\nc", {"a", "bc"}},
        {"a \\\n b", {"a", "b"}},
        // ~ and # mean something only at a word's start.
        {"a b~c d#e", {"a", "b~c", "d#e"}},
        {"a --opt=x=y,z:1 %s @f +g -", {"a", "--opt=x=y,z:1", "%s", "@f", "+g", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_EQ(ShellWords(c.line, error), c.words);
        EXPECT_EQ(error, "");
    }
}

// What a shell would act on is refused: the command runs without one, and
// the operator would not get what was written.
TEST(ShellWords, RefusesWhatOnlyAShellWouldDo) {
    const std::string refused = " would be a shell's, and no shell runs the command: quote it, or leave it out";
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"", "the command is empty"},
        {" \t\n", "the command is empty"},
        {"gpg -d 'QV.INI.gpg", "a single quote is not closed"},
        {"gpg -d \"QV.INI.gpg", "a double quote is not closed"},
        {"gpg -d QV.INI.gpg\\", "a backslash ends the command"},
        {"gpg -d QV.INI.gpg | tail -n +2", "a pipe" + refused},
        {"gpg -d QV.INI.gpg 2>/dev/null", "a redirection" + refused},
        {"gpg -d QV.INI.gpg </dev/null", "a redirection" + refused},
        {"gpg -d QV.INI.gpg; rm x", "a command list" + refused},
        {"gpg -d QV.INI.gpg &", "a command list" + refused},
        {"gpg -d $HOME/QV.INI.gpg", "an expansion ($)" + refused},
        {"gpg -d `cat f`", "a command substitution (`)" + refused},
        {"(gpg -d f)", "a subshell" + refused},
        {"gpg -d /etc/*.gpg", "a file name pattern" + refused},
        {"gpg -d QV.INI.gp?", "a file name pattern" + refused},
        {"gpg -d QV.INI.[g]pg", "a file name pattern" + refused},
        {"gpg -d ~/QV.INI.gpg", "a home folder (~)" + refused},
        {"gpg -d f #comment", "a comment (#)" + refused},
        {"gpg -d \"$HOME/f\"", "an expansion ($) in double quotes would be a shell's, and no shell runs the command"},
        {"gpg -d \"`f`\"", "a command substitution (`) in double quotes would be a shell's, and no shell runs the command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_TRUE(ShellWords(c.line, error).empty());
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace plugin
