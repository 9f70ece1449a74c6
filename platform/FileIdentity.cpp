#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform {

namespace {

std::int64_t Nanoseconds(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

FileIdentity IdentityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool ReadIdentity(const QByteArray& nativePath, FileIdentity& identity)
{
    struct stat st = {};
    if (::lstat(nativePath.constData(), &st) != 0)
        return false;
    identity = IdentityOf(st);
    return true;
}

} // namespace platform
