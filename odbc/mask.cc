/*
 * Decides whether a text holds a password, and when it does, replaces the whole text with a fixed
 * notice.
 */
#include "odbc/mask.h"

#include "sys/ascii.h"

namespace odbc {

namespace {

constexpr size_t kShortestSecretSoughtInWords = 4;

}  // namespace

const char kWithheld[] = "******** (withheld: the text contains the password)";

bool HoldsSecret(std::string_view text, std::string_view secret) {
    if (secret.empty())
        return false;
    const bool everywhere = secret.size() >= kShortestSecretSoughtInWords;
    // Each occurrence is tried, overlapping ones too, since pos advances by one. For secret "ab"
    // in "xab1 ab", the first hit is inside a word and the second stands alone, so the result is
    // true.
    for (size_t pos = text.find(secret); pos != std::string_view::npos; pos = text.find(secret, pos + 1)) {
        size_t end = pos + secret.size();
        bool word = (pos == 0 || !ascii::IsAlnum(text[pos - 1])) && (end == text.size() || !ascii::IsAlnum(text[end]));
        if (everywhere || word)
            return true;
    }
    return false;
}

std::string Mask(std::string text, std::string_view secret) {
    return HoldsSecret(text, secret) ? std::string(kWithheld) : text;
}

}  // namespace odbc
