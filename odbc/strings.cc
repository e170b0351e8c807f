/*
 * Keeps an ordered list of lines, calling OnChanging before each change and OnChange after it, so
 * an OnChanging that throws leaves the list as it was.
 */
#include "odbc/strings.h"

#include <stdexcept>

const std::string& TStrings::Strings(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return lines_[static_cast<size_t>(index)];
}

void TStrings::PutString(int index, const std::string& text) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    Changing();
    lines_[static_cast<size_t>(index)] = text;
    Changed();
}

int TStrings::Add(const std::string& text) {
    Changing();
    lines_.push_back(text);
    Changed();
    return Count() - 1;
}

void TStrings::Clear() {
    // An empty list fires no hooks, so clearing it can be neither vetoed nor counted as a change.
    if (lines_.empty())
        return;
    Changing();
    lines_.clear();
    Changed();
}

std::string TStrings::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        // Every line, the last one too, gets CR LF, so the two lines "a" and "" give "a\r\n\r\n".
        text += "\r\n";
    }
    return text;
}

void TStrings::Changing() {
    if (OnChanging)
        OnChanging();
}

void TStrings::Changed() {
    if (OnChange)
        OnChange();
}
