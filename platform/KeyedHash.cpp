/*
 * Wraps libsodium's crypto_generichash with a key generated once per process on first use and
 * shared by every KeyedHash. Each object holds its own hashing state behind a pointer; Update
 * feeds it, and Digest finalizes a copy so hashing can go on.
 */
#include "platform/KeyedHash.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

const std::array<unsigned char, crypto_generichash_KEYBYTES>& ProcessKey()
{
    // A function-local static is initialized once even under concurrent first calls, so every hash
    // in the process uses the one key.
    static const std::array<unsigned char, crypto_generichash_KEYBYTES> key = [] {
        if (sodium_init() < 0)
            std::abort(); // no source of randomness: nothing here can go on safely
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        crypto_generichash_keygen(k.data());
        return k;
    }();
    return key;
}

// The shortest digest libsodium allows; Digest keeps only its first 8 bytes.
constexpr std::size_t kDigestBytes = crypto_generichash_BYTES_MIN;

} // namespace

struct KeyedHash::State
{
    crypto_generichash_state hash;
};

KeyedHash::KeyedHash() : state_(std::make_unique<State>())
{
    const auto& key = ProcessKey();
    // The digest length is fixed at init, and the final call asks for the same length.
    crypto_generichash_init(&state_->hash, key.data(), key.size(), kDigestBytes);
}

KeyedHash::~KeyedHash() = default;
// A moved-from object holds a null state_ and must not be updated or digested.
KeyedHash::KeyedHash(KeyedHash&&) noexcept = default;
KeyedHash& KeyedHash::operator=(KeyedHash&&) noexcept = default;

void KeyedHash::Update(const void* data, std::size_t length)
{
    crypto_generichash_update(&state_->hash, static_cast<const unsigned char*>(data), length);
}

std::uint64_t KeyedHash::Digest() const
{
    // Finalizing a copy leaves state_ untouched, so later Update calls and digests continue from
    // every byte given so far.
    crypto_generichash_state copy = state_->hash;
    unsigned char digest[kDigestBytes];
    crypto_generichash_final(&copy, digest, sizeof digest);
    std::uint64_t value = 0;
    // Takes the first 8 digest bytes in the machine's byte order.
    std::memcpy(&value, digest, sizeof value);
    return value;
}

} // namespace platform
