#pragma once
// The heap of the string classes: every block of AStr and WStr comes from here, so a test can
// make a chosen request fail and see the failure box.
#include <cstddef>
#include <cstdlib>

namespace StrHeap {

// Requests left before the refused one on this thread; -1 = refuse nothing.
inline thread_local int t_failCountdown = -1;

inline bool Refuse()
{
    if (t_failCountdown < 0)
        return false;
    return t_failCountdown-- == 0;
}

inline void* Alloc(std::size_t bytes)
{
    return Refuse() ? nullptr : std::malloc(bytes);
}

// Like realloc: a null block is a new one. On refusal the old block is left as it was.
inline void* Realloc(void* block, std::size_t bytes)
{
    return Refuse() ? nullptr : std::realloc(block, bytes);
}

inline void Free(void* block)
{
    std::free(block);
}

// Test seam: the request that comes after `granted` more successful ones is refused (0 = the next
// one), on the calling thread only; -1 turns refusal off.
inline void FailRequestAfter(int granted)
{
    t_failCountdown = granted;
}

} // namespace StrHeap
