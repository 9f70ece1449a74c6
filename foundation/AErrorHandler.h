#pragma once
// Error reporting of the library's classes: error sources, the handler that shows a box, appends a
// record to the error log "ERROR.log" in the program's state folder (platform/StateFolder.h) and may
// throw, and the log itself.
// A handler belongs to one object and is used by one thread at a time.
#include "foundation/AStr.h"
#include "platform/FileHandle.h"

#include <cstdint>

// The source of an error's code and text.
class AErrorClass
{
public:
    virtual ~AErrorClass();
    // The base source changes nothing and answers true.
    virtual bool GetError(std::int32_t& Code, AStr& Text);
};

// The source for system calls: the calling thread's last error (errno) and its system text, or
// code 0 and "Unknown system error" when none is pending.
class ASysError : public AErrorClass
{
public:
    ~ASysError() override;
    bool GetError(std::int32_t& Code, AStr& Text) override;
};

// The log file of one handler; no handle stays open between reports.
class AErrorLog
{
public:
    platform::FileHandle LogHandle = platform::InvalidFileHandle;
    AStr LogFileName{"ERROR.log"}; // a name in the state folder, never in the current directory
    // Show a box when the log cannot be opened or written. Off: the log is a side channel, and a scan
    // (which reports with its boxes off) must not stop on a box because its folder is read-only.
    bool ReportFailures = false;
};

class AErrorHandler
{
public:
    // Thrown by Report when asked to.
    class AErrorNotify
    {
    public:
        AStr Description;
        AStr ClassName;
        AStr Method;
        std::int32_t Code = 0;
    };

    AStr Params; // lines "\r\nname = value" of the failed call; emptied by logged reports
    std::int32_t Reserved = 100;
    bool LogErrors = true;  // append a record to the log on each report
    bool ShowErrors = true; // show an error box on each report
    AStr ClassName;         // the owner's class, for example "WFile"
    AStr CallText;          // the failed call written out, set by the owner before each report
    AErrorLog Log;
    AErrorClass* ErrorSource = nullptr; // not owned; the owner points it at its own source

    // Deletes the log file (whether it exists is not looked at); creates no folder. Inside a
    // LogKnownAbsent scope of its thread, a log that thread deleted and has not written since is
    // not deleted again.
    AErrorHandler();
    AErrorHandler(const AErrorHandler&) = delete;
    AErrorHandler& operator=(const AErrorHandler&) = delete;

    // Reports a failed call: takes code and text from ErrorSource, shows the box captioned
    // ClassName + "::" + Method when ShowErrors, appends the record when LogErrors (then empties
    // Params), throws AErrorNotify when Raise and LogErrors. Always returns true otherwise.
    bool Report(const char* Method, AStr Value, std::int32_t Code, AStr Extra, bool Raise);
};

// While one lives, handlers made on its thread remember that they deleted the log, until a report of that
// thread writes it again, and skip deleting it in between: a scan makes file objects by the ten thousand,
// and each would otherwise ask the system to delete a log that is not there. A log that another program
// writes meanwhile is not seen. Scopes do not nest.
class LogKnownAbsent
{
public:
    LogKnownAbsent();
    ~LogKnownAbsent();
    LogKnownAbsent(const LogKnownAbsent&) = delete;
    LogKnownAbsent& operator=(const LogKnownAbsent&) = delete;
};
