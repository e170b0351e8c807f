#pragma once

#include <functional>
#include <string>
#include <vector>

// An ordered list of text lines. Owners hook OnChanging to veto a change
// (by throwing) and OnChange to react to one, as the connection does for its
// parameter lines and the query for its statement.
class TStrings {
public:
    virtual ~TStrings() = default;

    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Strings(int index) const;
    void PutString(int index, const std::string& text);
    int Add(const std::string& text);
    void Clear();
    // Every line followed by CR LF, as the caller sees a multi-line text.
    std::string Text() const;

    std::function<void()> OnChanging;
    std::function<void()> OnChange;

protected:
    std::vector<std::string> lines_;

private:
    void Changing();
    void Changed();
};

class TStringList : public TStrings {};
