#pragma once

// What the comparison (ScanThreadCompare.cpp) and the content index (ScanThreadIndex.cpp) of the scan thread share.

#include "foundation/WFile.h"
#include "platform/FileHandle.h"
#include "scan/FileTable.h"

#include <cstdint>

namespace scanstep {

// Every read loop lets a pause take hold at least this often (bytes).
inline constexpr std::int64_t kPauseEvery = 1024 * 1024;

inline void CloseKept(AFTItem* Item)
{
    if (Item->Handle != INVALID_HANDLE_VALUE) {
        platform::CloseFile(Item->Handle);
        Item->Handle = INVALID_HANDLE_VALUE;
    }
}

// File objects of the comparison report to the error log only.
inline void Quiet(WFile& File)
{
    File.ThrowErrors = false;
    File.ErrorHandler.ShowErrors = false;
    File.AccessMode = GENERIC_READ;
    File.ShareMode = FILE_SHARE_READ;
}

} // namespace scanstep
