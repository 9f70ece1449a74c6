#pragma once
// WFile: opens an existing file by UTF-16 path, seeks from the start and reads; every failed call is
// reported through the inherited ErrorHandler (box and/or ERROR.log record with the call's arguments).
// WFile never closes a handle, not even when destroyed: the user closes it with platform::CloseFile,
// and may hand it to a later WFile through hFile. Construction deletes the error log (see AErrorHandler).
// One object is used by one thread.
#include "foundation/ABaseClass.h"
#include "foundation/FileConstants.h"
#include "foundation/WStr.h"

#include <cstdint>

class WFile : public ABaseClass
{
public:
    std::uint32_t Attrs = FILE_ATTRIBUTE_NORMAL;
    std::uint32_t Flags = 0;
    std::uint32_t ShareMode = FILE_SHARE_READ;
    std::uint32_t AccessMode = GENERIC_READ | GENERIC_WRITE;
    std::uint32_t CreateMode = CREATE_ALWAYS; // not used by the operations
    std::uint32_t OpenMode = OPEN_EXISTING;
    bool ThrowErrors = true; // not read by the operations; their reports never throw
    platform::FileHandle hFile = INVALID_HANDLE_VALUE;
    WStr FileName; // stays empty: Open does not store its path
    ASysError SysError;
    bool IsOpen = false;
    // When set, Open reaches for reading only the file a folder walk listed with this device and inode,
    // through no link (platform::OpenFileAsFound); a file that is no longer that one fails to open.
    bool AsFound = false;
    std::uint64_t FoundDevice = 0;
    std::uint64_t FoundInode = 0;
    int FoundFolder = -1; // with AsFound: a descriptor of the path's folder to look the name up in, or -1

    WFile();
    ~WFile() override;

    // Opens path with the settings above into hFile (INVALID_HANDLE_VALUE on failure, reported).
    // A handle already in hFile is overwritten, not closed.
    void Open(const char16_t* path);
    // The same for a path in the file system's own bytes.
    void Open(const QByteArray& nativePath);
    // Moves the position of hFile to dwSeek bytes from the start; a failure is reported.
    void SeekB(std::int32_t dwSeek);
    // Reads up to BytesToRead bytes from hFile; the count read (short at the end of the file),
    // or 0 after a reported failure.
    std::uint32_t Read(void* lpBuffer, std::uint32_t BytesToRead);

private:
    void AddParam(const char* name, AStr value);
    // Hands a failure to the handler with the error code of the failed call.
    void ReportFailure(const char* method, AStr value, int error);
};
