#pragma once

#include <string>
#include <string_view>

namespace odbc {

// What stands in for a text that holds a secret.
extern const char kWithheld[];

// Whether text holds secret: anywhere, or, for a secret of fewer than four
// characters, only where it stands as a word of its own, since inside other
// words it would be found in nearly every text while hiding nothing.
bool HoldsSecret(std::string_view text, std::string_view secret);

// text, or where it holds secret, kWithheld in its place: a mask over the
// secret alone would show where it stood, and with the user's name or a
// driver's fixed words around it give the rest away.
std::string Mask(std::string text, std::string_view secret);

}  // namespace odbc
