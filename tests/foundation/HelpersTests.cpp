/*
 * Tests the foundation helpers on a TempDirTest fixture, which supplies dir and Write. Message
 * boxes are recorded by the platform seam: ShownBoxes lists them, ClearShownBoxes empties the
 * list, and SetNextAnswer chooses the reply. Clearing before each check lets every test expect
 * exactly one box. The other tests cover UTF-8 and UTF-16 conversion with its failure box, integer
 * and text conversion, path splitting, directory and file-type queries, and native path round
 * trips.
 */
#include "TestSupport.h"
#include "foundation/Helpers.h"
#include "foundation/WStr.h"

#include <QDir>
#include <climits>

namespace {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

class HelpersTest : public TempDirTest
{
protected:
    // Expects exactly one box carrying the conversion error text, the WStr caption, an Error icon
    // and no owner. It then clears the list so the next check starts empty.
    void ExpectConversionBox()
    {
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, "Multibyte string->UNICODE string conversion failed");
        EXPECT_EQ(boxes[0].caption, "WStr class");
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
        EXPECT_EQ(boxes[0].owner, nullptr);
        platform::ClearShownBoxes();
    }
};

TEST_F(HelpersTest, BoxesCarryTheirStyle)
{
    // A made-up pointer that is only compared, to prove the owner is passed through unchanged.
    auto* owner = reinterpret_cast<QWidget*>(0x1000); // only carried, never touched
    struct Case
    {
        int (*show)(QWidget*);
        MsgIcon icon;
        MsgButtons buttons;
        const char* text;
    } cases[] = {
        {[](QWidget* o) { return InfoBox(u"info", u"Info", o); }, MsgIcon::Information, MsgButtons::Ok, "info"},
        {[](QWidget* o) { return ErrorBox(u"error", u"Error", o); }, MsgIcon::Error, MsgButtons::Ok, "error"},
        {[](QWidget* o) { return ErrorBoxA("errorA", "Error", o); }, MsgIcon::Error, MsgButtons::Ok, "errorA"},
        {[](QWidget* o) { return AskYesNo(u"ask", u"Pelmora", o) ? 1 : 0; }, MsgIcon::Warning, MsgButtons::YesNo,
         "ask"},
    };
    // Each case starts from an empty list and shows one box. It then checks that box's text, icon,
    // button set and owner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::ClearShownBoxes();
        c.show(owner);
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_EQ(boxes[0].buttons, c.buttons);
        EXPECT_EQ(boxes[0].owner, owner);
    }
}

TEST_F(HelpersTest, AskYesNoIsTrueOnlyOnYes)
{
    platform::SetNextAnswer(MsgAnswer::Yes);
    EXPECT_TRUE(AskYesNo(u"q", u"c", nullptr));
    platform::SetNextAnswer(MsgAnswer::No);
    EXPECT_FALSE(AskYesNo(u"q", u"c", nullptr));
    EXPECT_FALSE(AskYesNo(u"q", u"c", nullptr)) << "unanswered without a GUI: the seam says No";
    platform::SetNextAnswer(MsgAnswer::Ok);
    // With Ok as the next answer, InfoBox returns 1.
    EXPECT_EQ(InfoBox(u"i", u"c", nullptr), 1);
}

TEST_F(HelpersTest, AnsiToWide)
{
    char16_t dst[8];
    // Two bytes give two characters plus a terminator, since dst is read back as a NUL-terminated
    // string.
    EXPECT_TRUE(AnsiToWide("0.", 2, dst));
    EXPECT_EQ(std::u16string(dst), u"0.");
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    EXPECT_EQ(AnsiToWideLength("0.", 2), 2);
    // The count is in UTF-16 units: é takes one, and the 4-byte character takes a surrogate pair,
    // making 3.
    EXPECT_EQ(AnsiToWideLength("\xC3\xA9\xF0\x9F\x98\x80", 6), 3); // é and one character outside the BMP

    // dst is preset so the test can see that a failed conversion writes an empty string.
    dst[0] = u'x';
    EXPECT_FALSE(AnsiToWide("0.", 0, dst));
    EXPECT_EQ(dst[0], u'\0');
    ExpectConversionBox();

    // A multibyte sequence cut short fails in the same way, clearing dst and showing one box, and
    // its length is reported as 0.
    EXPECT_FALSE(AnsiToWide("a\xC3", 2, dst)); // cut in the middle of a character
    EXPECT_EQ(dst[0], u'\0');
    ExpectConversionBox();
    EXPECT_EQ(AnsiToWideLength("a\xC3", 2), 0);
}

TEST_F(HelpersTest, WideToAnsi)
{
    char dst[8];
    // "héllo" is 6 UTF-8 bytes, and the NUL makes 7, which fits in 8.
    EXPECT_TRUE(WideToAnsi(u"héllo", dst, 8)); // 6 bytes and the NUL
    EXPECT_STREQ(dst, "h\xC3\xA9llo");
    // Adding "!!" makes 8 bytes, so the NUL would be the ninth. The call fails, leaves an empty
    // string and shows the box.
    EXPECT_FALSE(WideToAnsi(u"héllo!!", dst, 8)); // exactly dstSize bytes: the NUL would not fit
    EXPECT_STREQ(dst, "");
    ExpectConversionBox();
    EXPECT_FALSE(WideToAnsi(u"", dst, 8));
    EXPECT_STREQ(dst, "");
    ExpectConversionBox();
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDCE9, 0};
    EXPECT_TRUE(WideToAnsi(lone, dst, 8)); // a lone high surrogate cannot be held; U+DCE9 is byte E9
    EXPECT_STREQ(dst, "a?b\xE9");
}

TEST_F(HelpersTest, WideByteSize)
{
    // The size includes the terminator: "" is 2 bytes, and "abc" is (3+1)*2 = 8.
    EXPECT_EQ(WideByteSize(u""), 2);
    EXPECT_EQ(WideByteSize(u"abc"), 8);
}

TEST_F(HelpersTest, IntToText)
{
    // INT32_MIN is included because its magnitude does not fit in int32. IntToText returns an
    // owning pointer, read through get().
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"}, {128, "128"}, {-1, "-1"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const auto& [value, text] : cases)
        EXPECT_STREQ(IntToText(value).get(), text);
}

TEST_F(HelpersTest, TextToInt)
{
    // Leading whitespace is skipped and one sign is allowed, then digits are read until the first
    // non-digit. No digits, or a space after the sign, gives 0, and out-of-range values clamp to
    // INT32_MAX or INT32_MIN.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"  -42abc", -42},
        {"abc", 0},
        {"+17", 17},
        {"\t\n\v\f\r 5", 5},
        {"-", 0},
        {"", 0},
        {"- 5", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TextToInt(text), value);
    }
}

TEST_F(HelpersTest, SplitPathOnLinuxPaths)
{
    struct Case
    {
        const char16_t* path;
        bool result;
        const char* folder;
    } cases[] = {
        {u"/home/user/a.txt", true, "/home/user/"},
        {u"/home/user/", true, "/home/user/"},
        {u"/a.txt", true, "/"},
        {u"/", true, "/"},
        {u"a.txt", false, "unchanged"},
        {u"", false, "unchanged"},
        {u"dir/a", true, "dir/"},
    };
    // SplitPath puts everything up to and including the last '/' into folder. Without a '/', it
    // returns false and leaves folder as it was, so "dir/a" gives "dir/", while "a.txt" leaves
    // "unchanged".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        WStr folder(u"unchanged");
        EXPECT_EQ(SplitPath(c.path, folder), c.result);
        EXPECT_EQ(ToQString(folder), c.folder);
    }
}

TEST_F(HelpersTest, IsDirectory)
{
    Write("file.txt", "x");
    QDir(dir.path()).mkdir("sub");
    EXPECT_TRUE(IsDirectory(ToWStr(dir.path()).Buffer));
    EXPECT_TRUE(IsDirectory(ToWStr(dir.filePath("sub")).Buffer));
    EXPECT_FALSE(IsDirectory(ToWStr(dir.filePath("file.txt")).Buffer));
    EXPECT_FALSE(IsDirectory(ToWStr(dir.filePath("missing")).Buffer));
    // An empty path is not a directory.
    EXPECT_FALSE(IsDirectory(u""));
}

TEST_F(HelpersTest, GetFileTypeName)
{
    Write("notes.txt", "hello\n");
    Write("picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    Write("noextension", "#!/bin/sh\necho hi\n");
    // The extensionless file is named by its content, a shell script header.
    EXPECT_EQ(ToQString(GetFileTypeName(ToWStr(dir.filePath("notes.txt")).Buffer)), "plain text document");
    EXPECT_EQ(ToQString(GetFileTypeName(ToWStr(dir.filePath("picture.png")).Buffer)), "PNG image");
    EXPECT_EQ(ToQString(GetFileTypeName(ToWStr(dir.filePath("noextension")).Buffer)), "shell script");
    // A missing file gives an empty WStr, whose ByteSize of 2 is just the terminator.
    EXPECT_EQ(GetFileTypeName(ToWStr(dir.filePath("missing.txt")).Buffer).ByteSize, 2);
    EXPECT_FALSE(ToQString(GetFileTypeName(ToWStr(dir.path()).Buffer)).isEmpty()); // a folder has a type too
}

TEST_F(HelpersTest, NativePathsRoundTrip)
{
    // The names mix plain ASCII, valid multibyte UTF-8, bytes that are not valid UTF-8 and encoded
    // surrogate bytes. Each must come back byte for byte through WStr, through a QString detour
    // and through the Buffer overload.
    const QByteArray names[] = {"/plain/ascii.txt", "/caf\xC3\xA9/\xF0\x9F\x98\x80.png", "/bad\xFF\xFE/x\xC3",
                                "/\xED\xA0\x80surrogate-bytes"};
    for (const QByteArray& native : names) {
        SCOPED_TRACE(native.toHex().toStdString());
        const WStr w = FromNativePath(native);
        EXPECT_EQ(ToNativePath(w), native);
        EXPECT_EQ(ToNativePath(ToWStr(ToQString(w))), native);
        EXPECT_EQ(ToNativePath(w.Buffer), native);
    }
    // A file whose name is not valid UTF-8 is found again through its WStr path.
    const QByteArray native = QFile::encodeName(dir.path()) + "/odd\xFF";
    Write("placeholder", "x");
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("placeholder")).constData(), native.constData()), 0);
    EXPECT_FALSE(ToQString(GetFileTypeName(FromNativePath(native).Buffer)).isEmpty());
}

} // namespace
