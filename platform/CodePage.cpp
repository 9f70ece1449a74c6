/*
 * Converts between UTF-16 and UTF-8 bytes in two modes. Text decoding is strict: Utf8Sequence
 * checks each sequence and DecodeUnits gives up at the first bad one. Path decoding is lossless:
 * each byte that starts no valid sequence becomes a unit U+DC80..U+DCFF, and EncodeUnits writes
 * such a unit back as that byte, so bytes passed through PathFromNative and then PathToNative come
 * back unchanged. The QString variants reinterpret the UTF-16 units and call the same pair.
 */
#include "platform/CodePage.h"

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at bytes[0] (1..4) and its code point, or 0 when invalid.
// Rejects overlong forms, surrogates and values above U+10FFFF.
int Utf8Sequence(const unsigned char* s, std::size_t avail, char32_t& cp)
{
    const unsigned char b0 = s[0];
    // A byte below 0x80 is always a whole sequence, so lossless decoding never turns a byte below
    // 0x80 into a surrogate; that is why encoding maps back only DC80..DCFF.
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int n;
    char32_t min;
    // The lead byte fixes the length, its payload bits and the smallest code point that may use
    // this length; a stray continuation byte (80..BF) and F8..FF fall to the else branch.
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, so lossless decoding maps its lead
    // byte alone and goes on with the next byte.
    if (avail < static_cast<std::size_t>(n))
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the 0x80 that two bytes need, so this overlong form is
    // refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void PutUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        // Example: U+1F600 minus 0x10000 is 0xF600, giving D83D and DE00.
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

template <typename Out> void PutUtf8(Out& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Shared by text and path encoding; lone surrogates DC80..DCFF become their byte, others '?'
// (or, for paths, U+FFFD: a name must not silently gain a '?').
template <typename Out> void EncodeUnits(Out& out, const char16_t* u, std::size_t n, bool path)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = u[i];
        // A high surrogate followed by a low one is a pair: D83D DE00 gives back 0x1F600 and takes
        // both units.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            PutUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // Only lossless decoding makes these units, so each becomes its original byte again.
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (path)
                PutUtf8(out, 0xFFFD);
            else
                out.push_back('?');
        } else {
            PutUtf8(out, c);
        }
    }
}

// Strict decoding gives nothing for an invalid sequence; lossless decoding turns each byte that
// starts no valid sequence into U+DC80 + byte.
std::optional<std::u16string> DecodeUnits(const char* bytes, std::size_t length, bool lossless)
{
    std::u16string out;
    // Each valid sequence of n bytes gives at most n units and each bad byte gives one, so length
    // units always suffice.
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length;) {
        char32_t cp;
        const int n = Utf8Sequence(s + i, length - i, cp);
        if (n > 0) {
            PutUtf16(out, cp);
            i += static_cast<std::size_t>(n);
        } else if (lossless) {
            // Example: a lone byte FF becomes U+DCFF, and decoding resumes at the very next byte.
            out.push_back(static_cast<char16_t>(0xDC00 + s[i]));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::optional<std::u16string> DecodeLocaleText(const char* bytes, std::size_t length)
{
    return DecodeUnits(bytes, length, false);
}

std::string EncodeLocaleText(const char16_t* units, std::size_t length)
{
    std::string out;
    out.reserve(length);
    EncodeUnits(out, units, length, false);
    return out;
}

std::u16string PathFromNative(const char* bytes, std::size_t length)
{
    // Lossless decoding never returns nullopt, so this dereference always has a value.
    return *DecodeUnits(bytes, length, true);
}

QByteArray PathToNative(const char16_t* units, std::size_t length)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(length));
    EncodeUnits(out, units, length, true);
    return out;
}

QString PathFromNativeQ(const QByteArray& bytes)
{
    const std::u16string u = PathFromNative(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

QByteArray PathToNativeQ(const QString& path)
{
    return PathToNative(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<std::size_t>(path.size()));
}

} // namespace platform
