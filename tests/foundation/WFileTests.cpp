/*
 * Tests WFile, a file wrapper that reports failures through its ErrorHandler. Each failure writes
 * one record to ERROR.log in the state folder, dated with ErrorLogFixture's fixed clock. The
 * record holds the error number and text, the failing method with its result, the system call it
 * stands for, and its parameters. ScanSettings sets up read-only access with no exceptions and no
 * boxes, as the scan engine uses it. The tests check the defaults, the exact record text, that
 * parameter lines gather while logging is off, short reads, an injected read error, and that the
 * handle outlives the object.
 */
#include "TestSupport.h"
#include "foundation/WFile.h"
#include "platform/FileHandle.h"
#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstring>

namespace {

class WFileTest : public ErrorLogFixture
{
protected:
    // The scan engine's settings.
    static void ScanSettings(WFile& f)
    {
        f.ThrowErrors = false;
        f.ErrorHandler.ShowErrors = false;
        f.AccessMode = GENERIC_READ;
        f.ShareMode = FILE_SHARE_READ;
    }

    static WStr W(const QString& s) { return ToWStr(s); }
};

TEST_F(WFileTest, DefaultsAfterConstruction)
{
    WFile f;
    // The log prints AccessMode as a signed 32-bit number, so the 0xC0000000 default appears there
    // as -1073741824.
    EXPECT_EQ(f.Attrs, 0x80u);
    EXPECT_EQ(f.Flags, 0u);
    EXPECT_EQ(f.ShareMode, 1u);
    EXPECT_EQ(f.AccessMode, 0xC0000000u);
    EXPECT_EQ(f.CreateMode, 2u);
    EXPECT_EQ(f.OpenMode, 3u);
    EXPECT_TRUE(f.ThrowErrors);
    EXPECT_EQ(f.hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.FileName.ByteSize, 2);
    EXPECT_FALSE(f.IsOpen);
    EXPECT_STREQ(f.ErrorHandler.ClassName.Buffer, "WFile");
    // The handler takes its error number from this object's SysError field.
    EXPECT_EQ(f.ErrorHandler.ErrorSource, &f.SysError);
}

TEST_F(WFileTest, MissingFileWithScanSettingsLogsOneRecord)
{
    WFile f;
    ScanSettings(f);
    const QString path = dir.filePath("missing.bin");
    f.Open(W(path).Buffer);
    EXPECT_EQ(f.hFile, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(f.IsOpen);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    // Record layout: the time as hh:mm, then d.m.yyyy without leading zeros, then #errno and its
    // text, a blank line, the method and its result, the call line, and one name = value line per
    // parameter, with no final line end.
    const QByteArray expected = "[14:05 - 3.2.2012] - #" + QByteArray::number(ENOENT) + " " + std::strerror(ENOENT) +
                                "\r\n\r\nWFile::Open() = INVALID_HANDLE_VALUE\r\n"
                                "     CreateFile(FileName,AccessMode,ShareMode,NULL,OpenMode,Flags+Attrs,NULL)\r\n"
                                "\r\nFileName = \"" +
                                QFile::encodeName(path) +
                                "\"\r\nAccessMode = -2147483648\r\nShareMode = 1\r\nOpenMode = 3\r\nFlags = 0"
                                "\r\nAttrs = 128";
    EXPECT_TRUE(Log().endsWith(expected)) << Log().constData();
    // The open failure is logged exactly once.
    EXPECT_EQ(Log().count("WFile::Open()"), 1);
}

TEST_F(WFileTest, EmptyPathIsReportedWithoutAConversionBox)
{
    WFile f;
    ScanSettings(f);
    // The empty name is logged as an empty quoted string, and no box appears.
    f.Open(u"");
    EXPECT_EQ(f.hFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty()) << "a scan's reports never show a box";
    EXPECT_TRUE(Log().contains("\r\nFileName = \"\"\r\nAccessMode = ")) << Log().constData();
}

TEST_F(WFileTest, SecondFailureLogsOnlyItsOwnParams)
{
    WFile f;
    ScanSettings(f);
    f.Open(W(dir.filePath("a")).Buffer);
    f.SeekB(0); // hFile is still INVALID_HANDLE_VALUE
    const QByteArray log = Log();
    // The SeekB record starts at its method name. FileName must not appear after that point,
    // because each record carries only the parameters of its own call.
    const QByteArray second = log.mid(log.indexOf("WFile::SeekB()"));
    EXPECT_TRUE(second.endsWith("     SetFilePointer(hFile,dwSeek,NULL,FILE_BEGIN)\r\n"
                                "\r\nhFile = ffffffffh\r\ndwSeek = 0"))
        << second.constData();
    EXPECT_FALSE(second.contains("FileName"));
    // A failed seek reports 0xFFFFFFFF as its result. The handle prints in lower-case hex with an
    // h suffix.
    EXPECT_TRUE(log.contains("WFile::SeekB() = 0xFFFFFFFF\r\n"));
}

TEST_F(WFileTest, LinesGatherWhileLogErrorsIsOff)
{
    WFile f;
    ScanSettings(f);
    // With logging off, the parameter lines pile up in Params and are never written, so no log
    // file is created.
    f.ErrorHandler.LogErrors = false;
    f.SeekB(-1);
    f.SeekB(7);
    EXPECT_STREQ(f.ErrorHandler.Params.Buffer,
                 "\r\nhFile = ffffffffh\r\ndwSeek = -1\r\nhFile = ffffffffh\r\ndwSeek = 7");
    EXPECT_FALSE(LogExists());
}

TEST_F(WFileTest, ReadsShortAndAtTheEndWithoutReport)
{
    Write("hundred.bin", QByteArray(100, 'x'));
    WFile f;
    ScanSettings(f);
    f.Open(W(dir.filePath("hundred.bin")).Buffer);
    ASSERT_NE(f.hFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(f.IsOpen);
    char buffer[512];
    // A short read returns the 100 bytes that exist, and a read at the end returns 0. Neither
    // counts as a failure.
    EXPECT_EQ(f.Read(buffer, 512), 100u);
    EXPECT_EQ(f.Read(buffer, 512), 0u);
    f.SeekB(90);
    // After SeekB(90), only 10 bytes remain.
    EXPECT_EQ(f.Read(buffer, 512), 10u);
    EXPECT_FALSE(LogExists());
    // Closed by hand, because destroying a WFile leaves its handle open (see
    // HandleOutlivesTheObject).
    platform::CloseFile(f.hFile);
}

TEST_F(WFileTest, ReadFailureRecord)
{
    WFile f;
    ScanSettings(f);
    char buffer[16];
    EXPECT_EQ(f.Read(buffer, 16), 0u);
    char address[32];
    // lpBuffer is logged as the buffer's address in lower-case hex with an h suffix, so the
    // expected text is built from that address.
    std::snprintf(address, sizeof address, "%llxh",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(buffer)));
    EXPECT_TRUE(Log().endsWith(QByteArray("WFile::Read() = NULL\r\n"
                                          "     ReadFile(hFile,lpBuffer,BytesToRead,&BytesToRead,NULL)\r\n"
                                          "\r\nhFile = ffffffffh\r\nlpBuffer = ") +
                               address + "\r\nBytesToRead = 16"))
        << Log().constData();
}

TEST_F(WFileTest, ReadErrorMidFileIsReported)
{
    const QByteArray path = Write("failing.bin", QByteArray(2048, 'z'));
    // The failure at offset 1000 lies in the second 512-byte block. The first read succeeds, and
    // the second returns 0 and writes a record.
    platform::InjectReadFailure(path, 1000, EIO);
    WFile f;
    ScanSettings(f);
    f.Open(W(dir.filePath("failing.bin")).Buffer);
    char block[512];
    EXPECT_EQ(f.Read(block, 512), 512u);
    EXPECT_EQ(f.Read(block, 512), 0u);
    // Cleared right away so the injected failure cannot reach later tests.
    platform::ClearReadFailures();
    EXPECT_TRUE(Log().contains(QByteArray("] - #") + QByteArray::number(EIO) + " " + std::strerror(EIO) +
                               "\r\n\r\nWFile::Read() = NULL\r\n"))
        << Log().constData();
    char handle[24];
    // The real handle, printed in hex with an h suffix, as the log writes it.
    std::snprintf(handle, sizeof handle, "\r\nhFile = %xh\r\n", f.hFile);
    EXPECT_TRUE(Log().contains(handle));
    EXPECT_TRUE(Log().endsWith("\r\nBytesToRead = 512"));
    platform::CloseFile(f.hFile);
}

TEST_F(WFileTest, HandleOutlivesTheObject)
{
    Write("data.bin", "0123456789");
    platform::FileHandle handle;
    char buffer[4] = {};
    {
        WFile first;
        ScanSettings(first);
        first.Open(W(dir.filePath("data.bin")).Buffer);
        // Copied out before the object is destroyed at the end of the block.
        handle = first.hFile;
        ASSERT_EQ(first.Read(buffer, 4), 4u);
    }
    WFile second;
    second.hFile = handle;
    // The second object continues from offset 4 and reads "4567". This shows the destructor
    // neither closed nor rewound the handle.
    ASSERT_EQ(second.Read(buffer, 4), 4u);
    EXPECT_EQ(QByteArray(buffer, 4), "4567");
    EXPECT_TRUE(platform::CloseFile(handle));
}

TEST_F(WFileTest, DefaultAccessWithBoxShowsCaption)
{
    WFile f; // ShowErrors on: the box is answered by the seam
    f.Open(W(dir.filePath("nope")).Buffer);
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // The box caption is the failing method's name.
    EXPECT_EQ(boxes[0].caption, "WFile::Open()");
    EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Error);
    EXPECT_TRUE(Log().contains("AccessMode = -1073741824"));
}

TEST_F(WFileTest, PathWithNonAsciiAndInvalidBytesWrittenWhole)
{
    // A name with a multi-byte character and a byte that is not UTF-8: the log line holds the real bytes.
    const QByteArray native = QFile::encodeName(dir.path()) + "/\xC3\xA9t\xE9-missing";
    WFile f;
    ScanSettings(f);
    // FromNativePath keeps the raw bytes, so the log holds the name unchanged, including the byte
    // that is not UTF-8.
    f.Open(FromNativePath(native).Buffer);
    EXPECT_TRUE(Log().contains("\r\nFileName = \"" + native + "\"\r\n")) << Log().constData();
}

} // namespace
