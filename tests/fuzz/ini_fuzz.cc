// libFuzzer target for the settings reader: any bytes must give a lookup that
// ends, a result that is either cleared or a match, and the same result
// without carriage returns and without what follows a byte 0x1A.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>

#include "ini/ini_file.h"

namespace {

using Result = std::tuple<int32_t, std::string, std::string, std::string>;

Result Lookup(const std::string& text, const std::string& head, const std::string& key, int32_t number) {
    std::istringstream in(text);
    FindIniEntry(head, key, number, in);
    return {EntryNumber, EntryHead, EntryKey, EntryValue};
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string withoutCr;
    for (char c : text)
        if (c != '\r')
            withoutCr += c;
    const std::string cut = text.substr(0, text.find('\x1a'));

    struct Query {
        const char* head;
        const char* key;
        int32_t number;
    };
    for (const Query& q : {Query{"", "LOGIN", 0}, Query{"", "PASS", 0}, Query{"sa", "DB_SYSTEM", 1},
                           Query{"-", "-", -7}}) {
        Result r = Lookup(text, q.head, q.key, q.number);
        const auto& [number, head, key, value] = r;
        bool cleared = number == 0 && head.empty() && key.empty() && value.empty();
        Require(cleared || head == q.head || key == q.key || number == q.number);
        for (const std::string* field : {&head, &key, &value})
            Require(field->find('\0') == std::string::npos && field->find('\r') == std::string::npos &&
                    field->find('\x1a') == std::string::npos);
        Require(Lookup(withoutCr, q.head, q.key, q.number) == r);
        Require(Lookup(cut, q.head, q.key, q.number) == r);
    }
    return 0;
}
