#pragma once
// The values of the file settings of WFile, named and numbered as the classic file API numbers them,
// so settings and log records read the same everywhere. WFile maps them onto the platform's open.
#include "platform/FileHandle.h"

#include <cstdint>

inline constexpr platform::FileHandle INVALID_HANDLE_VALUE = platform::InvalidFileHandle;

// File flags.
inline constexpr std::uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr std::uint32_t FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr std::uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr std::uint32_t FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr std::uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
inline constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
inline constexpr std::uint32_t FILE_FLAG_POSIX_SEMANTICS = 0x01000000u;

// File attributes.
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x800u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100u;

// Access.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t GENERIC_READ_WRITE = GENERIC_READ | GENERIC_WRITE;

// Sharing (accepted and written to the log; Linux has no share modes).
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
inline constexpr std::uint32_t FILE_SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Creation disposition.
inline constexpr std::uint32_t CREATE_NEW = 1u;
inline constexpr std::uint32_t CREATE_ALWAYS = 2u;
inline constexpr std::uint32_t OPEN_EXISTING = 3u;
inline constexpr std::uint32_t OPEN_ALWAYS = 4u;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5u;
