/*
 * Checks what AErrorHandler::Report writes to the error log and shows in message boxes. A new log
 * starts with a system-information header; each report then adds a record with a separator, a time
 * stamp, the code and text from ErrorSource, the class, method, result, call text and Params. The
 * tests also cover logging switched off, AErrorNotify thrown after logging, a log that cannot be
 * opened, and constructors of handler-owning classes that delete an old log, including the
 * LogKnownAbsent scope under which some of those deletions are skipped.
 */
#include "TestSupport.h"
#include "foundation/ABaseClass.h"
#include "foundation/AErrorHandler.h"
#include "foundation/WFile.h"
#include "platform/SystemInfo.h"
#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// An error source with a fixed code and text.
class FixedError : public AErrorClass
{
public:
    FixedError(std::int32_t code, const char* text) : code_(code), text_(text) {}
    // Hands back the same code and text on every call and returns true, so Report always has an
    // error to log; Report adds its own CRLF after the text, giving the blank line in the worked
    // example.
    bool GetError(std::int32_t& Code, AStr& Text) override
    {
        Code = code_;
        Text.Assign(text_);
        return true;
    }

private:
    std::int32_t code_;
    AStr text_;
};

class ErrorLogTest : public ErrorLogFixture
{
protected:
    // Written once at the top of a new log, with nothing after the version text: each record
    // begins with its own CRLF.
    static QByteArray Header()
    {
        return QByteArray("--------------------------------------------------\r\nSystem information\r\n"
                          "--------------------------------------------------\r\n") +
               QByteArray::fromStdString(platform::SystemVersionText());
    }

    // The worked example: a failed seek reported by a "WFile" handler.
    static void ReportSeek(AErrorHandler& h)
    {
        h.ClassName.Assign("WFile");
        h.CallText.Assign("SetFilePointer(hFile,dwSeek,NULL,FILE_BEGIN)");
        // Params begins with CRLF so each parameter lands on its own line after the call text; a
        // logged report empties it.
        h.Params.Append("\r\nhFile = 1a4h\r\ndwSeek = 0");
        // The result text follows " = " in the record; the empty extra adds nothing after the
        // error text, and the last argument true is what makes Report throw in
        // RaiseThrowsAfterTheLog.
        EXPECT_TRUE(h.Report("SeekB()", AStr("0xFFFFFFFF"), 0, AStr(""), false));
    }
};

TEST_F(ErrorLogTest, WorkedExampleByteForByte)
{
    AErrorHandler h;
    FixedError source(6, "The handle is invalid.\r\n");
    h.ErrorSource = &source;
    h.ShowErrors = false;
    ReportSeek(h);
    // The record opens with CRLF and a dashed line, so it follows the header or an earlier record
    // directly; the stamp shows hour 14 and day 3 unpadded and minute 05 padded.
    const QByteArray record = "\r\n--------------------------------------------------\r\n"
                              "[14:05 - 3.2.2012] - #6 The handle is invalid.\r\n\r\n"
                              "WFile::SeekB() = 0xFFFFFFFF\r\n"
                              "     SetFilePointer(hFile,dwSeek,NULL,FILE_BEGIN)\r\n"
                              "\r\nhFile = 1a4h\r\ndwSeek = 0";
    EXPECT_EQ(Log(), Header() + record);
    // An emptied Params is left with a ByteSize of 1, here and in the unopenable cases below.
    EXPECT_EQ(h.Params.ByteSize, 1) << "a logged report empties Params";
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());

    // A second report appends its record, no second header.
    ReportSeek(h);
    EXPECT_EQ(Log(), Header() + record + record);
}

TEST_F(ErrorLogTest, HeaderReadsLinuxVersion)
{
    const QByteArray version = QByteArray::fromStdString(platform::SystemVersionText());
    EXPECT_TRUE(version.startsWith("Linux ")) << version.constData();
    // The number is taken from just after "Linux " up to the next space and must split at dots
    // into three parts, as "6.1.0" gives 6, 1 and 0.
    const QList<QByteArray> parts = version.mid(6, version.indexOf(' ', 6) - 6).split('.');
    EXPECT_EQ(parts.size(), 3);
    // Ending in ")" with no newline keeps the version on one line before the first record's CRLF.
    EXPECT_TRUE(version.endsWith(")"));
    EXPECT_FALSE(version.contains('\n'));
}

TEST_F(ErrorLogTest, NoPendingErrorGivesUnknownSystemError)
{
    AErrorHandler h;
    ASysError source;
    h.ErrorSource = &source;
    h.ShowErrors = false;
    h.ClassName.Assign("WFile");
    h.CallText.Assign("Call()");
    // With errno 0 ASysError finds no pending error: the record shows code 0 and "Unknown system
    // error", and with Params empty the call text line ends the record.
    errno = 0;
    h.Report("Read()", AStr("NULL"), 0, AStr(""), false);
    EXPECT_EQ(Log(), Header() + "\r\n--------------------------------------------------\r\n"
                                "[14:05 - 3.2.2012] - #0 Unknown system error\r\n"
                                "WFile::Read() = NULL\r\n     Call()\r\n");
}

TEST_F(ErrorLogTest, SystemErrorTextEndsInCrlf)
{
    AErrorHandler h;
    ASysError source;
    h.ErrorSource = &source;
    h.ShowErrors = false;
    errno = ENOENT;
    h.Report("Open()", AStr("X"), 0, AStr("+extra"), false);
    // The system text for ENOENT ends in CRLF, the extra "+extra" follows it, then the CRLF Report
    // adds; ClassName is empty, so the next line starts with "::".
    const QByteArray expected =
        QByteArray("] - #") + QByteArray::number(ENOENT) + " " + std::strerror(ENOENT) + "\r\n+extra\r\n::Open() = X";
    EXPECT_TRUE(Log().contains(expected)) << Log().constData();
}

// A refused string request inside the report shows its box before the error is read; whatever the
// box does must not replace the failed call's error.
TEST_F(ErrorLogTest, FailedCallErrorSurvivesABoxInsideTheReport)
{
    AErrorHandler h;
    ASysError source;
    h.ErrorSource = &source;
    h.ShowErrors = false;
    // Stands in for the box of a refused string request and sets errno to 0, so ENOENT reaches the
    // log only if Report keeps the failed call's error across the box.
    platform::SetMessageHandler([](const platform::MessageRequest&) {
        errno = 0; // a real box does plenty that sets errno
        return platform::MsgAnswer::Ok;
    });
    AStr value("V");
    AStr extra("");
    errno = ENOENT;
    // The first string request inside Report is refused, which shows the box; -1 afterwards stops
    // the refusals so later requests succeed.
    StrHeap::FailRequestAfter(0); // the report's first text
    h.Report("Open()", std::move(value), 0, std::move(extra), false);
    StrHeap::FailRequestAfter(-1);
    platform::SetMessageHandler({});
    // ShowErrors is off, so the one box is the refused request's.
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_TRUE(Log().contains(QByteArray("] - #") + QByteArray::number(ENOENT) + " " + std::strerror(ENOENT)))
        << Log().constData();
}

TEST_F(ErrorLogTest, TimeStampPadsOnlyTheMinute)
{
    struct Case
    {
        platform::LocalTime time;
        const char* stamp;
    } cases[] = {
        {{2012, 11, 15, 9, 7}, "[9:07 - 15.11.2012]"},
        {{2012, 2, 3, 14, 30}, "[14:30 - 3.2.2012]"},
        {{2026, 1, 1, 0, 0}, "[0:00 - 1.1.2026]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // The clock is fixed per case: hours and days are written unpadded (9, 0, 3), minutes with
        // two digits (07, 00).
        platform::SetLocalTimeOverride(c.time);
        AErrorHandler h; // deletes the previous log
        FixedError source(1, "x");
        h.ErrorSource = &source;
        h.ShowErrors = false;
        h.Report("M()", AStr("V"), 0, AStr(""), false);
        EXPECT_TRUE(Log().contains(QByteArray(c.stamp) + " - #1 x\r\n")) << Log().constData();
    }
}

TEST_F(ErrorLogTest, NegativeCodeAndBoxCaption)
{
    AErrorHandler h;
    // 0x80070005 is above INT32_MAX, so the cast gives 2147942405 − 4294967296 = −2147024891, and
    // the log prints the code signed.
    FixedError source(static_cast<std::int32_t>(0x80070005u), "Denied");
    h.ErrorSource = &source;
    // ShowErrors is left as constructed and one box appears: its caption is ClassName::method and
    // its text is the error text without the code.
    h.ClassName.Assign("WFile");
    h.Report("Read()", AStr("NULL"), 0, AStr(""), false);
    EXPECT_TRUE(Log().contains("- #-2147024891 Denied\r\n"));
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "WFile::Read()");
    EXPECT_EQ(boxes[0].text, "Denied");
    EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(ErrorLogTest, LogErrorsOffTouchesNoFileKeepsParamsAndNeverThrows)
{
    AErrorHandler h;
    FixedError source(2, "x");
    h.ErrorSource = &source;
    h.ShowErrors = false;
    // With LogErrors off Report creates no log, leaves Params as it was and does not throw though
    // the last argument is true, yet still returns true.
    h.LogErrors = false;
    h.Params.Append("\r\nA = 1");
    EXPECT_TRUE(h.Report("M()", AStr("V"), 0, AStr(""), true));
    EXPECT_FALSE(LogExists());
    EXPECT_STREQ(h.Params.Buffer, "\r\nA = 1");
}

TEST_F(ErrorLogTest, RaiseThrowsAfterTheLog)
{
    AErrorHandler h;
    FixedError source(5, "Broken");
    h.ErrorSource = &source;
    h.ShowErrors = false;
    h.ClassName.Assign("WFile");
    try {
        h.Report("Read()", AStr("NULL"), 0, AStr("!"), true);
        FAIL() << "no AErrorNotify thrown";
    } catch (const AErrorHandler::AErrorNotify& e) {
        // The description joins the error text and the extra ("Broken" + "!"), and Code is the
        // source's code; the check after the catch shows the record was written before the throw.
        EXPECT_STREQ(e.Description.Buffer, "Broken!");
        EXPECT_STREQ(e.ClassName.Buffer, "WFile");
        EXPECT_STREQ(e.Method.Buffer, "Read()");
        EXPECT_EQ(e.Code, 5);
    }
    EXPECT_TRUE(Log().contains("Broken!"));
}

TEST_F(ErrorLogTest, UnopenableLogStillEmptiesParams)
{
    ASSERT_TRUE(QDir().mkpath(LogPath())); // a folder in the log's place cannot be opened as a file
    AErrorHandler h;                       // deleting it fails silently
    FixedError source(2, "x");
    h.ErrorSource = &source;
    h.ShowErrors = false;
    h.Params.Append("\r\nA = 1");
    EXPECT_TRUE(h.Report("M()", AStr("V"), 0, AStr(""), false));
    EXPECT_EQ(h.Params.ByteSize, 1);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty()) << "ReportFailures is off";
    // With ReportFailures off an unopenable log stays silent; turned on, the next report shows one
    // box captioned "Error" and leaves the folder where it was.
    h.Log.ReportFailures = true;
    h.Report("M()", AStr("V"), 0, AStr(""), false);
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Couldn't open a log file. Maybe its directory is protected or damaged.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(QFileInfo(LogPath()).isDir());
}

TEST_F(ErrorLogTest, EveryConstructionDeletesTheLog)
{
    WriteLog("old");
    {
        // Constructing ABaseClass deletes an existing log at once, before any report.
        ABaseClass base;
        EXPECT_FALSE(LogExists());
    }
    WriteLog("old");
    {
        WFile file; // constructed and destroyed unused: deletes, creates nothing
    }
    EXPECT_FALSE(LogExists());
}

// Inside the scope the log is still deleted by the first handler and after every record of the thread, so it
// holds what it would without the scope as long as only this thread writes it.
TEST_F(ErrorLogTest, KnownAbsentScopeSkipsOnlyDeletionsOfADeletedLog)
{
    WriteLog("old");
    {
        LogKnownAbsent scope;
        WFile first;
        EXPECT_FALSE(LogExists()) << "the first handler of the scope deletes";
        AErrorHandler failed;
        failed.ShowErrors = false;
        ReportSeek(failed);
        EXPECT_TRUE(LogExists());
        WFile afterRecord;
        EXPECT_FALSE(LogExists()) << "a record of this thread is deleted by the next handler";
        // The scope already counts the log as deleted and no record of this thread came since, so
        // the next handler leaves this file in place.
        WriteLog("written by someone else");
        WFile skipped;
        EXPECT_TRUE(LogExists()) << "known deleted: not asked again";
    }
    // Once the scope ends the next handler deletes again, removing the file written by someone
    // else as well.
    WFile outside;
    EXPECT_FALSE(LogExists()) << "every handler deletes once the scope is gone";
}

} // namespace

namespace {

TEST_F(ErrorLogTest, UsersOwnErrorLogInTheCurrentDirectoryIsLeftAlone)
{
    // A file named ERROR.log in the current directory is not the program's log, so deleting and
    // writing the log leave it untouched.
    Write("ERROR.log", "the user's own file");
    WriteLog("old");
    WFile file; // deletes the program's log only
    EXPECT_FALSE(LogExists());
    FixedError source(2, "x");
    file.ErrorHandler.ErrorSource = &source;
    file.ErrorHandler.ShowErrors = false;
    file.ErrorHandler.Report("M()", AStr("V"), 0, AStr(""), false);
    // With ClassName, CallText and Params empty the record ends in "M() = V", CRLF, the five-space
    // indent of the empty call text and a CRLF.
    EXPECT_TRUE(Log().endsWith("M() = V\r\n     \r\n"));
    EXPECT_EQ(ReadAll(dir.filePath("ERROR.log")), "the user's own file");
}

TEST_F(ErrorLogTest, StateFolderThatCannotBeMadeIsAnUnopenableLog)
{
    Write("file", "x");
    qputenv("XDG_STATE_HOME", PathOf("file")); // a folder cannot be made under a file
    AErrorHandler h;
    FixedError source(2, "x");
    h.ErrorSource = &source;
    h.ShowErrors = false;
    h.Log.ReportFailures = true;
    h.Params.Append("\r\nA = 1");
    h.Report("M()", AStr("V"), 0, AStr(""), false);
    EXPECT_EQ(h.Params.ByteSize, 1);
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(platform::ShownBoxes()[0].text, "Couldn't open a log file. Maybe its directory is protected or damaged.");
    // Only "file" is in the test folder afterwards, so the failed attempt left no folders behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});
}

// A state folder the user may not write in, met as a user meets it (as nobody when the tests run as root).
TEST_F(ErrorLogTest, ProtectedStateFolderIsAnUnopenableLog)
{
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("protected")));
    // Owner and others may read and enter but not write, so the unprivileged child cannot create
    // the log inside.
    ASSERT_TRUE(QFile::setPermissions(QStringLiteral("protected"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const UnprivilegedResult r = RunUnprivileged(dir.path().toStdString(), [](std::string& out) {
        // Through the current directory: the folders above it are closed to nobody.
        qputenv("XDG_STATE_HOME", "/proc/self/cwd/protected");
        platform::ClearShownBoxes();
        AErrorHandler h;
        FixedError source(13, "x");
        h.ErrorSource = &source;
        h.ShowErrors = false;
        h.Log.ReportFailures = true;
        h.Report("M()", AStr("V"), 0, AStr(""), false);
        for (const platform::MessageRequest& box : platform::ShownBoxes())
            out += box.text.toStdString() + '\n';
        return 0;
    });
    // Write permission is given back before any ASSERT can end the test, so the folder can still
    // be emptied and removed.
    QFile::setPermissions(QStringLiteral("protected"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(r.Ended);
    ASSERT_EQ(r.Code, 0);
    // The child writes the text of each box it saw, one per line: exactly the one open failure.
    EXPECT_EQ(r.Out, "Couldn't open a log file. Maybe its directory is protected or damaged.\n");
    // Nothing was created inside the protected folder.
    EXPECT_TRUE(QDir(QStringLiteral("protected")).isEmpty());
}

} // namespace
