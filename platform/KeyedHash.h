#pragma once
// A keyed digest of bytes (keyed BLAKE2b under a key drawn at random once per process): unlike a CRC, no one can
// make two different byte strings give one digest without knowing the key. Incremental: bytes are fed as they
// are read, and a digest of what was fed so far can be taken at any point without ending the hash.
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
    KeyedHash(KeyedHash&&) noexcept;
    KeyedHash& operator=(KeyedHash&&) noexcept;

    void Update(const void* data, std::size_t length);
    // The first 64 bits of the digest of everything given so far; more may be given afterwards.
    std::uint64_t Digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
