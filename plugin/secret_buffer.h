#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plugin {

// Memory for the decrypted settings while the plugin holds them: a block of
// its own, locked so that it is never swapped out (where the memory-lock
// limit allows), left out of core dumps, and wiped before it is given back.
// Its capacity is fixed at the start: it never moves, so no copy is left
// behind in freed memory.
class SecretBuffer {
public:
    explicit SecretBuffer(size_t capacity);
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    // False when no memory could be had.
    bool usable() const { return data_ != nullptr; }
    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Room left after what it holds.
    size_t room() const { return capacity_ - size_; }
    void Grew(size_t n) { size_ += n; }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The secrets of the settings the plugin holds: the password, read as the
// tool reads it, and each line of the settings that is not blank, CRs
// dropped. Nothing the plugin prints may hold one of them.
struct SettingsSecrets {
    std::string password;
    std::vector<std::string> lines;
    ~SettingsSecrets();
};

// The secrets of settings text.
void ReadSecrets(std::string_view settings, SettingsSecrets& secrets);

}  // namespace plugin
