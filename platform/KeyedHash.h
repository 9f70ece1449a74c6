#pragma once
// A keyed digest of bytes (HMAC-SHA-256 under a key drawn at random once per process): unlike a CRC, no one can
// make two different byte strings give one digest without knowing the key.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class KeyedHash
{
public:
    KeyedHash();
    ~KeyedHash();
    KeyedHash(const KeyedHash&) = delete;
    KeyedHash& operator=(const KeyedHash&) = delete;

    void Update(const void* data, std::size_t length);
    // The first 64 bits of the digest of everything given so far; ends the hash.
    std::uint64_t Digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
