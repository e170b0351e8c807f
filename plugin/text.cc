/*
 * Makes text fit for output. CleanText walks the bytes once: it copies runs of plain ASCII, drops
 * carriage returns and NULs, and turns '|' into '/'. It keeps each sequence that SequenceLength
 * accepts and rewrites every other byte as the UTF-8 form of its Latin-1 character. FormatSeconds
 * prints seconds by whole microseconds, QuoteArgument builds one Windows argument, and no function
 * keeps state.
 */
#include "plugin/text.h"

#include <cmath>
#include <cstdint>

namespace plugin {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when there is
// none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(const std::string& text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    // The lead byte sets the length; for E0, ED, F0 and F4 it also narrows the second byte's
    // range, which rules out overlong forms, surrogates and code points above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any byte past i is read, so a sequence cut off at the end is
    // rejected; bytes after the second need only be continuation bytes.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

std::string CleanText(const std::string& bytes) {
    auto plain = [](unsigned char c) { return c < 0x80 && c != '|' && c != '\r' && c != '\0'; };
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (plain(c)) {
            // Most of the text: copied a run at a time.
            size_t end = i + 1;
            while (end < bytes.size() && plain(static_cast<unsigned char>(bytes[end])))
                ++end;
            text.append(bytes, i, end - i);
            i = end;
        } else if (c < 0x80) {
            if (c == '|')
                text += '/';
            ++i;
        } else if (size_t length = SequenceLength(bytes, i)) {
            text.append(bytes, i, length);
            i += length;
        } else {
            // A byte at 0x80 or above read as Latin-1: 0xE9 becomes 0xC3 0xA9, and 0x80 becomes
            // 0xC2 0x80.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return text;
}

std::string FormatSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return "0";
    std::string sign = seconds < 0 ? "-" : "";
    // Integer arithmetic: no exponent, no locale's decimal comma.
    auto micros = static_cast<std::uint64_t>(std::fabs(seconds) * 1e6 + 0.5);
    std::string text = sign + std::to_string(micros / 1000000);
    std::string fraction = std::to_string(micros % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text == "-0" ? "0" : text;
}

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    // Backslashes are literal unless they come before a quote; there, and
    // before the closing quote, each one is doubled.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // One backslash before a quote becomes three, the last of them escaping the quote
            // itself.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace plugin
