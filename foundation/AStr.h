#pragma once
// AStr: an 8-bit text in the locale's character set with its closing NUL in one exact-size heap block.
// A value class: every copy owns its buffer. A refused heap request shows the failure box and leaves
// the string without buffer (ByteSize 0); every later operation treats such a string as empty.
#include "foundation/Helpers.h"
#include "foundation/StrHeap.h"

#include <cstdint>
#include <cstring>
#include <utility>

class AStr
{
public:
    std::int32_t ByteSize = 0; // bytes of Buffer, the NUL included: length + 1
    char* Buffer = nullptr;    // the text and one NUL byte

    AStr() { NewBlock("", 0); }
    AStr(const char* text) // NOLINT(google-explicit-constructor): texts are passed as literals
    {
        const char* t = text ? text : "";
        NewBlock(t, static_cast<std::int32_t>(std::strlen(t)));
    }
    AStr(const AStr& other) { NewBlock(other.Text(), other.Len()); }
    AStr(AStr&& other) noexcept
        : ByteSize(std::exchange(other.ByteSize, 0)), Buffer(std::exchange(other.Buffer, nullptr))
    {
    }
    AStr& operator=(AStr other) noexcept
    {
        std::swap(ByteSize, other.ByteSize);
        std::swap(Buffer, other.Buffer);
        return *this;
    }
    ~AStr() { StrHeap::Free(Buffer); }

    std::int32_t Length() const { return ByteSize - 1; }

    AStr& Assign(AStr text)
    {
        if (Resize(1)) {
            Buffer[0] = '\0';
            Append(text);
        }
        return *this;
    }

    void Append(AStr text) { AppendBytes(text.Text(), text.Len()); }
    void Append(const char* text)
    {
        const char* t = text ? text : "";
        const auto length = static_cast<std::int32_t>(std::strlen(t));
        const auto at = reinterpret_cast<std::uintptr_t>(t);
        const auto base = reinterpret_cast<std::uintptr_t>(Buffer);
        if (Buffer && at >= base && at < base + static_cast<std::uintptr_t>(ByteSize)) {
            // The text lies inside this string's own buffer, which the resize may move.
            const std::int32_t offset = static_cast<std::int32_t>(at - base);
            const std::int32_t old = Len();
            if (!Resize(old + length + 1))
                return;
            std::memmove(Buffer + old, Buffer + offset, static_cast<std::size_t>(length));
            Buffer[old + length] = '\0';
            return;
        }
        AppendBytes(t, length);
    }

    AStr Concat(const char* text) const
    {
        AStr result(*this);
        result.Append(text);
        return result;
    }

    bool Equals(AStr text) const
    {
        return Len() == text.Len() && std::memcmp(Text(), text.Text(), static_cast<std::size_t>(Len())) == 0;
    }

    void TrimLeft()
    {
        const std::int32_t n = Len();
        std::int32_t skip = 0;
        while (skip < n && Buffer[skip] == ' ')
            ++skip;
        if (skip == 0)
            return;
        std::memmove(Buffer, Buffer + skip, static_cast<std::size_t>(n - skip + 1));
        Resize(n - skip + 1);
    }

    void TrimRight()
    {
        std::int32_t n = Len();
        if (!Buffer)
            return;
        while (n > 0 && Buffer[n - 1] == ' ')
            --n;
        if (n == Len())
            return;
        Buffer[n] = '\0';
        Resize(n + 1);
    }

    std::int32_t CountChar(char ch) const
    {
        if (ch == '\0')
            return -1;
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < Len(); ++i)
            count += Buffer[i] == ch ? 1 : 0;
        return count;
    }

    // The count bytes from index start; a run reaching outside the text is cut to it.
    AStr Mid(std::int32_t start, std::int32_t count) const
    {
        const std::int32_t n = Len();
        start = start < 0 ? 0 : (start > n ? n : start);
        count = count < 0 ? 0 : (count > n - start ? n - start : count);
        AStr result(nullptr, 0);
        result.NewBlock(Text() + start, count);
        return result;
    }

    // Replaces the text by the system's message for the calling thread's last error (ending in
    // CRLF), or by fallback when no error is pending. Defined with the error reporting.
    void SetSystemErrorText(const char* fallback);

private:
    AStr(std::nullptr_t, int) {}

    std::int32_t Len() const { return Buffer ? ByteSize - 1 : 0; }
    const char* Text() const { return Buffer ? Buffer : ""; }

    void NewBlock(const char* text, std::int32_t length)
    {
        Buffer = static_cast<char*>(StrHeap::Alloc(static_cast<std::size_t>(length) + 1));
        if (!Buffer) {
            ByteSize = 0;
            ErrorBoxA("The memory for the class AStr was not allocated.", "Error", nullptr);
            return;
        }
        std::memcpy(Buffer, text, static_cast<std::size_t>(length));
        Buffer[length] = '\0';
        ByteSize = length + 1;
    }

    // Resizes the buffer to exactly size bytes, keeping its start; false after a refusal.
    bool Resize(std::int32_t size)
    {
        void* block = StrHeap::Realloc(Buffer, static_cast<std::size_t>(size));
        if (!block) {
            StrHeap::Free(Buffer);
            Buffer = nullptr;
            ByteSize = 0;
            ErrorBoxA("The memory for the class AStr was not reallocated.", "Error", nullptr);
            return false;
        }
        Buffer = static_cast<char*>(block);
        ByteSize = size;
        return true;
    }

    void AppendBytes(const char* text, std::int32_t length)
    {
        const std::int32_t old = Len();
        if (!Resize(old + length + 1))
            return;
        std::memcpy(Buffer + old, text, static_cast<std::size_t>(length));
        Buffer[old + length] = '\0';
    }
};
