#include "foundation/WFile.h"

#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

AStr Decimal(std::uint32_t value)
{
    return AStr(IntToText(static_cast<std::int32_t>(value)).get());
}

AStr Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llxh", static_cast<unsigned long long>(value));
    return AStr(text);
}

// The native bytes of path: a plain ASCII path is its own bytes (the common case, copied without the
// general encoder); any other goes through ToNativePath.
QByteArray NativeName(const char16_t* path)
{
    if (!path)
        return QByteArray();
    std::size_t length = 0;
    char16_t any = 0;
    for (; path[length]; ++length)
        any |= path[length];
    if (any >= 0x80)
        return ToNativePath(path);
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    char* out = bytes.data();
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(path[i]);
    return bytes;
}

} // namespace

WFile::WFile()
{
    // The handler's strings start empty: appending the name costs one heap request, not four (two
    // objects are made per comparison of a scan).
    ErrorHandler.ClassName.Append("WFile");
    ErrorHandler.ErrorSource = &SysError;
}

WFile::~WFile() = default;

void WFile::AddParam(const char* name, AStr value)
{
    AStr line("\r\n");
    line.Append(name);
    line.Append(" = ");
    line.Append(value);
    ErrorHandler.Params.Append(line);
}

// The texts are built first, so that nothing runs between restoring the failed call's error and
// the handler reading it.
void WFile::ReportFailure(const char* method, AStr value, int error)
{
    AStr extra("");
    platform::SetLastError(error);
    ErrorHandler.Report(method, std::move(value), 0, std::move(extra), false);
}

void WFile::Open(const char16_t* path)
{
    Open(NativeName(path));
}

void WFile::Open(const QByteArray& nativePath)
{
    platform::FileAccess access = platform::FileAccess::Read;
    if ((AccessMode & GENERIC_READ_WRITE) == GENERIC_READ_WRITE)
        access = platform::FileAccess::ReadWrite;
    else if (AccessMode & GENERIC_WRITE)
        access = platform::FileAccess::Write;

    hFile = INVALID_HANDLE_VALUE;
    if (AsFound) {
        hFile = platform::OpenFileAsFound(nativePath, FoundDevice, FoundInode, FoundFolder);
    } else {
        switch (OpenMode) {
        case CREATE_NEW:
        case CREATE_ALWAYS:
        case OPEN_EXISTING:
        case OPEN_ALWAYS:
        case TRUNCATE_EXISTING: {
            static constexpr platform::FileDisposition kDisposition[] = {
                platform::FileDisposition::CreateNew, platform::FileDisposition::CreateAlways,
                platform::FileDisposition::OpenExisting, platform::FileDisposition::OpenAlways,
                platform::FileDisposition::TruncateExisting};
            hFile = platform::OpenFile(nativePath, access, kDisposition[OpenMode - 1]);
            break;
        }
        default:
            platform::SetLastError(EINVAL);
            break;
        }
    }
    if (hFile != INVALID_HANDLE_VALUE) {
        IsOpen = true;
        return;
    }

    const int error = platform::GetLastError();
    ErrorHandler.CallText.Assign(AStr("CreateFile(FileName,AccessMode,ShareMode,NULL,OpenMode,Flags+Attrs,NULL)"));
    // The whole path in the 8-bit form: bytes that are not valid text are given as they are.
    AStr name("\"");
    if (!nativePath.isEmpty())
        name.Append(nativePath.constData());
    name.Append("\"");
    AddParam("FileName", name);
    AddParam("AccessMode", Decimal(AccessMode));
    AddParam("ShareMode", Decimal(ShareMode));
    AddParam("OpenMode", Decimal(OpenMode));
    AddParam("Flags", Decimal(Flags));
    AddParam("Attrs", Decimal(Attrs));
    ReportFailure("Open()", AStr("INVALID_HANDLE_VALUE"), error);
}

void WFile::SeekB(std::int32_t dwSeek)
{
    if (platform::SeekFile(hFile, dwSeek, platform::SeekOrigin::Begin) >= 0)
        return;
    const int error = platform::GetLastError();
    ErrorHandler.CallText.Assign(AStr("SetFilePointer(hFile,dwSeek,NULL,FILE_BEGIN)"));
    AddParam("hFile", Hex(hFile));
    AddParam("dwSeek", Decimal(static_cast<std::uint32_t>(dwSeek)));
    ReportFailure("SeekB()", AStr("0xFFFFFFFF"), error);
}

std::uint32_t WFile::Read(void* lpBuffer, std::uint32_t BytesToRead)
{
    const std::int64_t count = platform::ReadFile(hFile, lpBuffer, BytesToRead);
    if (count >= 0)
        return static_cast<std::uint32_t>(count);
    const int error = platform::GetLastError();
    ErrorHandler.CallText.Assign(AStr("ReadFile(hFile,lpBuffer,BytesToRead,&BytesToRead,NULL)"));
    AddParam("hFile", Hex(hFile));
    AddParam("lpBuffer", Hex(reinterpret_cast<std::uintptr_t>(lpBuffer)));
    AddParam("BytesToRead", Decimal(BytesToRead));
    ReportFailure("Read()", AStr("NULL"), error);
    return 0;
}
