#pragma once
// WStr: a UTF-16 text with its closing NUL unit in one exact-size heap block. Paths are held in the
// lossless form of the platform layer (see Helpers.h: ToNativePath / FromNativePath).
// A value class: every copy owns its buffer. A refused heap request shows the failure box and leaves
// the string without buffer (ByteSize 0); every later operation treats such a string as empty.
#include "foundation/Helpers.h"
#include "foundation/StrHeap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

class WStr
{
public:
    std::int32_t ByteSize = 0; // bytes of Buffer, the NUL unit included: 2 * length + 2
    char16_t* Buffer = nullptr;

    WStr() { NewBlock(u"", 0); }
    WStr(const char16_t* text) // NOLINT(google-explicit-constructor): texts are passed as literals
    {
        const char16_t* t = text ? text : u"";
        NewBlock(t, WideByteSize(t) / 2 - 1);
    }
    // From an 8-bit text in the locale's character set; an invalid text shows the conversion box and
    // gives the empty string. The empty text needs no conversion and shows nothing.
    WStr(const char* text) // NOLINT(google-explicit-constructor)
    {
        const char* t = text ? text : "";
        const auto length = static_cast<std::int32_t>(std::strlen(t));
        if (length == 0) {
            NewBlock(u"", 0);
            return;
        }
        const std::int32_t units = AnsiToWideLength(t, length);
        if (!NewBlock(nullptr, units))
            return;
        AnsiToWide(t, length, Buffer);
        ByteSize = WideByteSize(Buffer); // shorter when the conversion failed
    }
    WStr(const WStr& other) { NewBlock(other.Text(), other.Len()); }
    WStr(WStr&& other) noexcept
        : ByteSize(std::exchange(other.ByteSize, 0)), Buffer(std::exchange(other.Buffer, nullptr))
    {
    }
    WStr& operator=(WStr other) noexcept
    {
        std::swap(ByteSize, other.ByteSize);
        std::swap(Buffer, other.Buffer);
        return *this;
    }
    ~WStr() { StrHeap::Free(Buffer); }

    std::int32_t Length() const { return ByteSize / 2 - 1; }

    WStr& Assign(WStr text)
    {
        if (Resize(0))
            Append(text);
        return *this;
    }

    void Append(WStr text) { AppendUnits(text.Text(), text.Len()); }
    void Append(const char16_t* text) { Append(WStr(text)); }
    // An 8-bit text, converted from the locale's character set first.
    void Append(const char* text)
    {
        if (!text || !*text)
            return;
        Append(WStr(text));
    }

    WStr Concat(WStr text) const
    {
        WStr result(nullptr, 0);
        if (result.NewBlock(nullptr, Len() + text.Len())) {
            std::memcpy(result.Buffer, Text(), static_cast<std::size_t>(Len()) * 2);
            std::memcpy(result.Buffer + Len(), text.Text(), static_cast<std::size_t>(text.Len()) * 2);
            result.Buffer[Len() + text.Len()] = u'\0';
        }
        return result;
    }
    WStr Concat(const char16_t* text) const { return Concat(WStr(text)); }

    // Inserts text before the unit at pos; nothing happens for an empty text or pos outside 0..Length.
    void Insert(std::int32_t pos, WStr text)
    {
        const std::int32_t n = Len();
        const std::int32_t m = text.Len();
        if (m == 0 || pos < 0 || pos > n || !Revive())
            return;
        if (!Resize(n + m))
            return;
        std::memmove(Buffer + pos + m, Buffer + pos, static_cast<std::size_t>(n - pos + 1) * 2);
        std::memcpy(Buffer + pos, text.Text(), static_cast<std::size_t>(m) * 2);
    }

    // Index of the first occurrence of text at or after start, or -1; an empty text is never found.
    std::int32_t Find(WStr text, std::int32_t start) const
    {
        const std::int32_t n = Len();
        const std::int32_t m = text.Len();
        if (m == 0)
            return -1;
        if (start < 0)
            start = 0;
        if (start >= n)
            return -1;
        const std::u16string_view haystack(Text(), static_cast<std::size_t>(n));
        const std::size_t at = haystack.find(std::u16string_view(text.Text(), static_cast<std::size_t>(m)),
                                             static_cast<std::size_t>(start));
        return at == std::u16string_view::npos ? -1 : static_cast<std::int32_t>(at);
    }

    // Replaces count units at pos by text; a run past the end is cut there. The caller keeps
    // 0 <= pos <= Length and count >= 0 (outside them nothing happens).
    void Replace(std::int32_t pos, std::int32_t count, WStr text)
    {
        const std::int32_t n = Len();
        if (pos < 0 || pos > n || count < 0 || !Revive())
            return;
        if (count > n - pos)
            count = n - pos;
        const std::int32_t m = text.Len();
        const std::int32_t tail = n - pos - count + 1; // units after the run, the NUL included
        if (m < count)
            std::memmove(Buffer + pos + m, Buffer + pos + count, static_cast<std::size_t>(tail) * 2);
        if (!Resize(n + m - count))
            return;
        if (m > count)
            std::memmove(Buffer + pos + m, Buffer + pos + count, static_cast<std::size_t>(tail) * 2);
        std::memcpy(Buffer + pos, text.Text(), static_cast<std::size_t>(m) * 2);
    }

    // Replaces every occurrence of find by repl, left to right; the search goes on after the
    // inserted text, so repl is never searched again.
    void ReplaceAll(WStr find, WStr repl)
    {
        const std::int32_t findLength = find.Len();
        const std::int32_t replLength = repl.Len();
        std::int32_t p = 0;
        while ((p = Find(find, p)) != -1) {
            Replace(p, findLength, repl);
            p += replLength;
        }
    }

    bool Equals(WStr text) const
    {
        return Len() == text.Len() && std::memcmp(Text(), text.Text(), static_cast<std::size_t>(Len()) * 2) == 0;
    }

    // Appends the value in plain decimal notation rounded to at most `decimals` places (ties to even,
    // on the exact binary value), without trailing zeros after the point and without a bare point.
    // A negative value that rounds to zero keeps its sign ("-0").
    void AppendFloat(double value, std::int8_t decimals)
    {
        const int places = decimals < 0 ? 0 : decimals;
        char text[512];
        if (!std::isfinite(value)) {
            std::snprintf(text, sizeof text, "%s", std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf"));
        } else {
            // %f rounds the exact binary value with ties to even, as fcvt does.
            int len = std::snprintf(text + 1, sizeof text - 2, "%.*f", places, std::fabs(value));
            if (len < 0 || len >= static_cast<int>(sizeof text) - 3)
                len = 0;
            text[0] = std::signbit(value) ? '-' : ' ';
            char* end = text + 1 + len;
            if (!std::memchr(text + 1, '.', static_cast<std::size_t>(len)))
                *end++ = '.';
            while (end[-1] == '0')
                --end;
            if (end[-1] == '.')
                --end;
            *end = '\0';
            if (text[0] == ' ')
                std::memmove(text, text + 1, static_cast<std::size_t>(end - text));
        }
        char16_t units[512];
        std::size_t i = 0;
        for (; text[i]; ++i)
            units[i] = static_cast<char16_t>(text[i]);
        units[i] = u'\0';
        Append(units);
    }

private:
    WStr(std::nullptr_t, int) {}

    std::int32_t Len() const { return Buffer ? ByteSize / 2 - 1 : 0; }
    const char16_t* Text() const { return Buffer ? Buffer : u""; }

    // A string left without buffer by a refused request starts again from the empty text.
    bool Revive() { return Buffer || NewBlock(u"", 0); }

    // A new block for `length` units and the NUL, filled from text when it is given.
    bool NewBlock(const char16_t* text, std::int32_t length)
    {
        Buffer = static_cast<char16_t*>(StrHeap::Alloc((static_cast<std::size_t>(length) + 1) * 2));
        if (!Buffer) {
            ByteSize = 0;
            ErrorBoxA("The memory for the class WStr was not allocated.", "Error", nullptr);
            return false;
        }
        ByteSize = (length + 1) * 2;
        if (text) {
            std::memcpy(Buffer, text, static_cast<std::size_t>(length) * 2);
            Buffer[length] = u'\0';
        } else {
            Buffer[0] = u'\0';
        }
        return true;
    }

    // Resizes the buffer to hold `length` units and the NUL (the NUL is not written); false after a refusal.
    bool Resize(std::int32_t length)
    {
        const std::int32_t size = (length + 1) * 2;
        void* block = StrHeap::Realloc(Buffer, static_cast<std::size_t>(size));
        if (!block) {
            StrHeap::Free(Buffer);
            Buffer = nullptr;
            ByteSize = 0;
            ErrorBoxA("The memory for the class 'WStr' was not reallocated.", "Error", nullptr);
            return false;
        }
        Buffer = static_cast<char16_t*>(block);
        ByteSize = size;
        if (length == 0)
            Buffer[0] = u'\0';
        return true;
    }

    void AppendUnits(const char16_t* text, std::int32_t length)
    {
        const std::int32_t old = Len();
        if (!Resize(old + length))
            return;
        std::memcpy(Buffer + old, text, static_cast<std::size_t>(length) * 2);
        Buffer[old + length] = u'\0';
    }
};
