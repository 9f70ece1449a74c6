#include "platform/MountTable.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace platform {

namespace {

// Far beyond any real table (about 150 bytes a mount); what lies past it is not read.
constexpr std::size_t kMaxTableBytes = 16 * 1024 * 1024;

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes a blank, tab, new line or backslash in a field as a backslash and three octal digits.
std::string Unescape(std::string_view Field)
{
    std::string out;
    out.reserve(Field.size());
    for (std::size_t i = 0; i < Field.size(); ++i) {
        if (Field[i] == '\\' && i + 3 < Field.size() && Field[i + 1] >= '0' && Field[i + 1] <= '3' &&
            IsOctal(Field[i + 2]) && IsOctal(Field[i + 3])) {
            out.push_back(
                static_cast<char>((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(Field[i]);
        }
    }
    return out;
}

bool ParseDevice(std::string_view Field, uint64_t& Device)
{
    const std::size_t colon = Field.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned major = 0, minor = 0;
    const char* end = Field.data() + Field.size();
    const auto a = std::from_chars(Field.data(), Field.data() + colon, major);
    const auto b = std::from_chars(Field.data() + colon + 1, end, minor);
    if (a.ec != std::errc() || a.ptr != Field.data() + colon || b.ec != std::errc() || b.ptr != end || colon == 0)
        return false;
    Device = makedev(major, minor);
    return true;
}

// One line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
bool ParseLine(std::string_view Line, MountEntry& Entry)
{
    std::vector<std::string_view> fields;
    for (std::size_t from = 0; from <= Line.size();) {
        std::size_t to = Line.find(' ', from);
        if (to == std::string_view::npos)
            to = Line.size();
        fields.push_back(Line.substr(from, to - from));
        from = to + 1;
    }
    if (fields.size() < 9 || !ParseDevice(fields[2], Entry.Device) || fields[4].empty())
        return false;
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (dash + 1 >= fields.size() || fields[dash + 1].empty())
        return false;
    Entry.MountPoint = Unescape(fields[4]);
    Entry.Type = Unescape(fields[dash + 1]);
    return true;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view Text)
{
    std::vector<MountEntry> entries;
    while (!Text.empty()) {
        const std::size_t end = Text.find('\n');
        const std::string_view line = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
        MountEntry entry;
        if (ParseLine(line, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable()
{
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The file reports size 0: read until its end.
    std::string text;
    char chunk[16384];
    while (text.size() < kMaxTableBytes) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    // A line cut short by the bound is not a mount.
    if (text.size() >= kMaxTableBytes)
        text.resize(text.rfind('\n') + 1);
    return ParseMountInfo(text);
}

} // namespace platform
