/*
 * Implements the error handler's reporting and the thread-local state that lets handlers skip
 * deleting a log already deleted. Constructing a handler deletes its log file in the state folder,
 * unless this thread's LogKnownAbsent scope has recorded that deletion. Report takes code and text
 * from ErrorSource, optionally shows a box, then builds a timestamped record and appends it to the
 * log. When the log file is empty, a system-information header is written before the record.
 * ASysError supplies the thread's last error and its system text.
 */
#include "foundation/AErrorHandler.h"

#include "platform/StateFolder.h"
#include "platform/SystemInfo.h"

#include <cerrno>

namespace {

const char* const kDashes = "--------------------------------------------------";

AStr Number(std::int32_t value)
{
    return AStr(IntToText(value).get());
}

// A name left without buffer by a refused allocation becomes an empty name.
QByteArray LogPath(const AErrorLog& log)
{
    return platform::StateFilePath(QByteArray(log.LogFileName.Buffer ? log.LogFileName.Buffer : ""));
}

// The thread's LogKnownAbsent scope: whether one is open, and whether the log is known to be deleted.
struct KnownAbsent
{
    bool Scope = false;
    bool Deleted = false;
};
// Per thread, so a scope on one thread never stops handlers of another from deleting the log.
thread_local KnownAbsent t_absent;

} // namespace

LogKnownAbsent::LogKnownAbsent()
{
    t_absent = {true, false};
}

LogKnownAbsent::~LogKnownAbsent()
{
    t_absent = {};
}

void AStr::SetSystemErrorText(const char* fallback)
{
    const int code = platform::GetLastError();
    // Code 0 means no error is pending, so the fallback text is used.
    if (code != 0)
        Assign(AStr(platform::SystemErrorText(code).c_str()));
    else
        Assign(AStr(fallback));
}

AErrorClass::~AErrorClass() = default;

bool AErrorClass::GetError(std::int32_t&, AStr&)
{
    return true;
}

ASysError::~ASysError() = default;

bool ASysError::GetError(std::int32_t& Code, AStr& Text)
{
    // When no error is pending, Code becomes 0 and Text becomes the fallback.
    Code = platform::GetLastError();
    Text.SetSystemErrorText("Unknown system error");
    return true;
}

AErrorHandler::AErrorHandler()
{
    // Inside a scope, the log was deleted by this thread and not written since, so another delete
    // would find nothing.
    if (t_absent.Deleted)
        return;
    // ENOENT counts as success: the log is absent either way.
    const bool deleted = platform::DeleteFileNative(LogPath(Log)) || errno == ENOENT;
    // Deleted is only recorded inside a scope; outside one, every handler deletes.
    t_absent.Deleted = t_absent.Scope && deleted;
}

bool AErrorHandler::Report(const char* Method, AStr Value, std::int32_t Code, AStr Extra, bool Raise)
{
    // The source reads the failed call's error: keep it through this allocation (and its box).
    const int pending = platform::GetLastError();
    AStr description("");
    platform::SetLastError(pending);
    if (ErrorSource)
        ErrorSource->GetError(Code, description);
    description.Append(Extra);

    if (ShowErrors) {
        AStr caption = ClassName.Concat("::");
        caption.Append(Method);
        ErrorBoxA(description.Buffer, caption.Buffer, nullptr);
    }
    // Without logging, Raise is ignored, no exception is thrown and Params keeps its lines.
    if (!LogErrors)
        return true;

    const platform::LocalTime now = platform::GetLocalTime();
    AStr record("\r\n");
    record.Append(kDashes);
    record.Append("\r\n[");
    record.Append(Number(now.hour));
    record.Append(":");
    // Only minutes are padded: 9 hours 5 minutes gives "9:05".
    if (now.minute < 10)
        record.Append("0");
    record.Append(Number(now.minute));
    record.Append(" - ");
    record.Append(Number(now.day));
    record.Append(".");
    record.Append(Number(now.month));
    record.Append(".");
    record.Append(Number(now.year));
    record.Append("] - #");
    record.Append(Number(Code));
    record.Append(" ");
    record.Append(description);
    record.Append("\r\n");
    record.Append(ClassName);
    record.Append("::");
    record.Append(Method);
    record.Append(" = ");
    record.Append(Value);
    record.Append("\r\n     ");
    record.Append(CallText);
    record.Append("\r\n");
    record.Append(Params);

    // Cleared before writing so that handlers made later on this thread delete this log again.
    t_absent.Deleted = false;
    Log.LogHandle = platform::MakeStateFolder() ? platform::OpenFile(LogPath(Log), platform::FileAccess::Write,
                                                                     platform::FileDisposition::OpenAlways)
                                                : platform::InvalidFileHandle;
    if (Log.LogHandle == platform::InvalidFileHandle) {
        if (Log.ReportFailures)
            ErrorBoxA("Couldn't open a log file. Maybe its directory is protected or damaged.", "Error", nullptr);
    } else {
        // An empty file gets the system-information header once, before its first record.
        if (platform::GetFileSize(Log.LogHandle) == 0) {
            AStr header(kDashes);
            header.Append("\r\nSystem information\r\n");
            header.Append(kDashes);
            header.Append("\r\n");
            header.Append(platform::SystemVersionText().c_str());
            const auto size = static_cast<std::size_t>(header.Buffer ? header.Length() : 0);
            if (platform::WriteFile(Log.LogHandle, header.Buffer, size) != static_cast<std::int64_t>(size) &&
                Log.ReportFailures)
                ErrorBoxA("Couldn't create a record in the log file", "Error", nullptr);
        }
        const auto size = static_cast<std::size_t>(record.Buffer ? record.Length() : 0);
        // Seeking to the end first makes the record follow earlier records rather than overwrite
        // them.
        if ((platform::SeekFile(Log.LogHandle, 0, platform::SeekOrigin::End) < 0 ||
             platform::WriteFile(Log.LogHandle, record.Buffer, size) != static_cast<std::int64_t>(size)) &&
            Log.ReportFailures)
            ErrorBoxA("Couldn't create a record in the log file", "Error", nullptr);
        platform::CloseFile(Log.LogHandle);
    }

    // Emptied so the next report does not repeat this call's parameters.
    Params.Assign(AStr(""));
    if (Raise)
        throw AErrorNotify{description, ClassName, AStr(Method), Code};
    return true;
}
