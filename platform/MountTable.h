#pragma once
// The mount table of this process's mount name space, as /proc/self/mountinfo lists it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry
{
    uint64_t Device = 0;    // the mounted file system's st_dev
    std::string MountPoint; // native bytes, octal escapes (\040, \012, ...) decoded
    std::string Type;       // file system type ("ext4", "devtmpfs"), escapes decoded
};

// The entries of a mountinfo text, in its order; a line that is not well formed is left out.
std::vector<MountEntry> ParseMountInfo(std::string_view Text);

// This process's mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

} // namespace platform
