/*
 * Tests how the viewer loads plain text and RTF into its document. Each test gets a fresh fixture
 * with a temporary folder, a style component and a viewer, and reads the result back as text
 * through Paragraphs or as formats through FormatOf and BlockOf. The tests cover decoding of 8-bit
 * and UTF-16 bytes with line-end and control-character handling, reading a stream from its current
 * position, and how loads append to the document. They also check how Clear and Format set the
 * formatted mark, styles picked by index, RTF loading and its failures, and that the viewer
 * refuses typing.
 */
#include "richview/TRichView.h"
#include "richview/TRVStyle.h"
#include "tests/richview/RichTextProbe.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TRichViewTest : public ::testing::Test
{
protected:
    // The QFile closes when it leaves scope, so every byte is on disk before the caller opens the
    // returned path.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Paragraphs are joined by '\n', so two loads of "one" and "two" read back as "one\ntwo".
    QString Text() const { return Paragraphs(*view.document()); }

    // The members are destroyed in reverse order, so the view goes before the style that
    // SetStyle(&style) may have pointed it at.
    QTemporaryDir dir;
    TRVStyle style;
    TRichView view;
};

// wide picks LoadTextFromStreamW over LoadTextFromStream, and singleParagraph is passed as the
// loader's last argument.
struct PlainCase
{
    const char* what;
    QByteArray bytes;
    bool wide;
    bool singleParagraph;
    QString text;
};

TEST_F(TRichViewTest, PlainTextInBothForms)
{
    // With singleParagraph, line ends become U+2028 inside one paragraph. A trailing odd byte of
    // UTF-16 is dropped, and a high surrogate with no low one after it reads as U+FFFD. For 8-bit
    // bytes that fail to decode, E9 and 80 still map to é and €, while 81 becomes U+FFFD.
    const PlainCase cases[] = {
        {"line ends of every kind", "a\r\nb\nc\rd", false, false, u"a\nb\nc\nd"_s},
        {"single paragraph", "a\r\nb\nc", false, true, u"a\u2028b\u2028c"_s},
        {"trailing line end", "a\n", false, false, u"a\n"_s},
        {"utf-8 in the locale's character set", "caf\xC3\xA9 \xE2\x82\xAC", false, false, u"caf\u00E9 \u20AC"_s},
        {"bytes the locale cannot decode", "caf\xE9 \x80\x81", false, false, u"caf\u00E9 \u20AC\uFFFD"_s},
        {"control characters", QByteArray("a\0b\tc\x1b", 6), false, false, u"a\uFFFDb\tc\uFFFD"_s},
        {"empty", "", false, false, u""_s},
        {"utf-16 little-endian with mark",
         QByteArray("\xFF\xFE"
                    "a\0\xE9\0\r\0\n\0b\0",
                    12),
         true, false, u"a\u00E9\nb"_s},
        {"utf-16 big-endian with mark", QByteArray("\xFE\xFF\0a\x04\x1F", 6), true, false, u"a\u041F"_s},
        {"utf-16 without mark is little-endian", QByteArray("h\0i\0", 4), true, false, u"hi"_s},
        {"utf-16 odd last byte", QByteArray("\xFF\xFEh\0i", 5), true, false, u"h"_s},
        {"utf-16 surrogates", QByteArray("\x3D\xD8\x00\xDE\x3D\xD8x\0", 8), true, false, u"\U0001F600\uFFFDx"_s},
        {"utf-16 only a mark", "\xFF\xFE", true, false, u""_s},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads append to what is there, so each case starts from an empty document.
        view.Clear();
        const bool ok = c.wide ? view.LoadTextFromStreamW(c.bytes, -1, -1, c.singleParagraph)
                               : view.LoadTextFromStream(c.bytes, -1, -1, c.singleParagraph);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Text(), c.text);
    }
}

// seek(3) steps past the three UTF-8 mark bytes, so the load starts at "hello" and leaves the
// stream at its end.
TEST_F(TRichViewTest, StreamIsReadFromItsPosition)
{
    QByteArray bytes = "\xEF\xBB\xBFhello";
    QBuffer stream(&bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    stream.seek(3);
    EXPECT_TRUE(view.LoadTextFromStream(stream, -1, -1, false));
    EXPECT_EQ(Text(), u"hello"_s);
    EXPECT_TRUE(stream.atEnd());

    // A QBuffer that was never opened cannot be read, so the wide loader reports failure.
    QBuffer closed;
    EXPECT_FALSE(view.LoadTextFromStreamW(closed, -1, -1, false));
}

// Each load adds a paragraph, but an empty load adds none, which gives "one\ntwo" and not
// "one\n\ntwo". Format sets the mark and puts the cursor at 0. Clear drops both the text and the
// mark, and any load after Format drops the mark again.
TEST_F(TRichViewTest, LoadsAppendClearEmptiesAndFormatMarks)
{
    EXPECT_FALSE(view.IsFormatted());
    view.LoadTextFromStream(QByteArrayView("one"), -1, -1, false);
    view.LoadTextFromStream(QByteArrayView(""), -1, -1, false);
    view.LoadTextFromStream(QByteArrayView("two"), -1, -1, false);
    EXPECT_EQ(Text(), u"one\ntwo"_s);
    view.Format();
    EXPECT_TRUE(view.IsFormatted());
    EXPECT_EQ(view.RichViewer()->textCursor().position(), 0);

    view.Clear();
    EXPECT_FALSE(view.IsFormatted());
    EXPECT_TRUE(view.document()->isEmpty());
    view.LoadTextFromStream(QByteArrayView("three"), -1, -1, false);
    EXPECT_EQ(Text(), u"three"_s);
    view.Format();
    view.LoadTextFromStream(QByteArrayView("four"), -1, -1, false);
    EXPECT_FALSE(view.IsFormatted());
}

TEST_F(TRichViewTest, FormatShowsTheTopOfALongText)
{
    view.resize(300, 200);
    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    view.show();
    view.LoadTextFromStream(lines, -1, -1, false);
    // The scroll bar only gets a range once the shown widget has laid out 2000 lines, so the test
    // waits for that before it scrolls to the bottom.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Viewer()->verticalScrollBar()->maximum() > 0; }));
    view.Viewer()->verticalScrollBar()->setValue(view.Viewer()->verticalScrollBar()->maximum());
    view.Format();
    EXPECT_EQ(view.Viewer()->verticalScrollBar()->value(), 0);
}

// Indices 1,1 give the bold, blue, centred heading style, while 99,99 fall back to a style that is
// not bold.
TEST_F(TRichViewTest, TextTakesTheChosenStyles)
{
    view.SetStyle(&style);
    view.LoadTextFromStream(QByteArrayView("normal"), -1, -1, false);
    view.LoadTextFromStream(QByteArrayView("heading"), 1, 1, false);
    view.LoadTextFromStream(QByteArrayView("fallback"), 99, 99, false);

    auto normal = FormatOf(*view.document(), u"normal"_s);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->fontFamilies().toStringList(), QStringList{u"Arial"_s});
    EXPECT_DOUBLE_EQ(normal->fontPointSize(), 10);
    EXPECT_NE(normal->fontWeight(), QFont::Bold);
    auto heading = FormatOf(*view.document(), u"heading"_s);
    EXPECT_EQ(heading->fontWeight(), QFont::Bold);
    EXPECT_EQ(heading->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(BlockOf(*view.document(), u"heading"_s)->blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_NE(FormatOf(*view.document(), u"fallback"_s)->fontWeight(), QFont::Bold);
}

TEST_F(TRichViewTest, StyleComponentStartsWithSixArialTextStylesAndTwoParagraphStyles)
{
    ASSERT_EQ(style.TextStyleCount(), 6);
    EXPECT_EQ(style.TextStyle(0).StyleName, u"Normal text"_s);
    for (int i = 0; i < style.TextStyleCount(); ++i)
        EXPECT_EQ(style.TextStyle(i).FontName, u"Arial"_s);
    EXPECT_EQ(style.ParaStyleCount(), 2);
}

// RTF fonts become new text styles after the six defaults, so this one lands at index 6. \fs30
// counts half-points, so its size is 15.
TEST_F(TRichViewTest, LoadRtfAddsStylesToTheComponent)
{
    view.SetStyle(&style);
    const QString path = WriteFile(u"doc.rtf"_s, R"({\rtf1{\fonttbl{\f0 Courier New;}}\f0\fs30\b Big bold\par x})");
    EXPECT_TRUE(view.LoadRTF(path));
    view.Format();
    EXPECT_EQ(Text(), u"Big bold\nx"_s);
    EXPECT_EQ(style.TextStyleCount(), 7);
    EXPECT_EQ(style.TextStyle(6).FontName, u"Courier New"_s);
    EXPECT_DOUBLE_EQ(style.TextStyle(6).Size, 15);
    EXPECT_TRUE(style.TextStyle(6).Bold);

    // After plain text the document starts a new paragraph.
    view.Clear();
    view.LoadTextFromStream(QByteArrayView("plain"), -1, -1, false);
    EXPECT_TRUE(view.LoadRTF(path));
    EXPECT_EQ(Text(), u"plain\nBig bold\nx"_s);
}

// A missing file or one without an RTF header leaves the document empty. A cut-off RTF still
// returns false but keeps the text read so far.
TEST_F(TRichViewTest, LoadRtfFailuresShowWhatWasRead)
{
    EXPECT_FALSE(view.LoadRTF(dir.filePath(u"missing.rtf"_s)));
    EXPECT_TRUE(view.document()->isEmpty());

    EXPECT_FALSE(view.LoadRTF(WriteFile(u"plain.rtf"_s, "just text")));
    EXPECT_TRUE(view.document()->isEmpty());

    EXPECT_FALSE(view.LoadRTF(WriteFile(u"cut.rtf"_s, R"({\rtf1 Hello {\b wor)")));
    EXPECT_EQ(Text(), u"Hello wor"_s);

    // Cleared because the cut-off RTF left "Hello wor" behind.
    view.Clear();
    EXPECT_FALSE(view.LoadRTF(dir.path())); // a folder reads as nothing
    const QByteArray fifo = QFile::encodeName(dir.filePath(u"pipe.rtf"_s));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    EXPECT_FALSE(view.LoadRTF(dir.filePath(u"pipe.rtf"_s))); // and never waits for a writer
    EXPECT_TRUE(view.document()->isEmpty());
}

TEST_F(TRichViewTest, LoadRtfOpensNamesThatAreNotUtf8)
{
    // The name holds the Latin-1 byte E9; the program carries such a byte as the unit U+DCE9.
    const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9.rtf";
    QFile file;
    // The file is made through ::open with the raw byte name, not through Qt's name encoding.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    file.write(R"({\rtf1 named})");
    file.close();
    EXPECT_TRUE(view.LoadRTF(dir.path() + u"/caf"_s + QChar(0xDCE9) + u".rtf"_s));
    EXPECT_EQ(Text(), u"named"_s);
    ::unlink(native.constData()); // QTemporaryDir cannot name it
}

// Once the outside style is destroyed, Style() falls back to the viewer's own component, and
// loading with indices 3,0 still succeeds.
TEST_F(TRichViewTest, DestroyedStyleComponentFallsBackToTheViewersOwn)
{
    auto external = std::make_unique<TRVStyle>();
    view.SetStyle(external.get());
    EXPECT_EQ(view.Style(), external.get());
    external.reset();
    ASSERT_NE(view.Style(), nullptr);
    EXPECT_EQ(view.Style()->TextStyle(0).StyleName, u"Normal text"_s);
    EXPECT_TRUE(view.LoadTextFromStream(QByteArrayView("still works"), 3, 0, false));
}

TEST_F(TRichViewTest, ViewerIsReadOnly)
{
    view.LoadTextFromStream(QByteArrayView("fixed"), -1, -1, false);
    view.show();
    view.RichViewer()->setFocus();
    view.RichViewer()->moveCursor(QTextCursor::End);
    // Typing at the end of the text must leave the document as it was.
    QTest::keyClicks(view.RichViewer(), "typed");
    EXPECT_EQ(Text(), u"fixed"_s);
}

} // namespace
