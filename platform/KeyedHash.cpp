#include "platform/KeyedHash.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cstring>

namespace platform {

namespace {

const std::array<unsigned char, 32>& ProcessKey()
{
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k{};
        std::size_t got = 0;
        while (got < k.size()) {
            const ssize_t n = ::getrandom(k.data() + got, k.size() - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        return k;
    }();
    return key;
}

} // namespace

struct KeyedHash::State
{
    GHmac* hmac = nullptr;
};

KeyedHash::KeyedHash() : state_(std::make_unique<State>())
{
    const auto& key = ProcessKey();
    state_->hmac = g_hmac_new(G_CHECKSUM_SHA256, key.data(), key.size());
}

KeyedHash::~KeyedHash()
{
    g_hmac_unref(state_->hmac);
}

void KeyedHash::Update(const void* data, std::size_t length)
{
    g_hmac_update(state_->hmac, static_cast<const guchar*>(data), static_cast<gssize>(length));
}

std::uint64_t KeyedHash::Digest()
{
    guint8 digest[32];
    gsize size = sizeof digest;
    g_hmac_get_digest(state_->hmac, digest, &size);
    std::uint64_t value = 0;
    std::memcpy(&value, digest, sizeof value);
    return value;
}

} // namespace platform
