#include "richview/TRVLoader.h"
#include "richview/TPlainText.h"
#include "richview/TRichView.h"
#include "tests/richview/RichTextProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QString Lines(const TPlainText& text)
{
    QStringList lines;
    for (int i = 0; i < text.LineCount(); ++i)
        lines << text.Line(i).toString();
    return lines.join(u'|');
}

// The same text cut into pieces at every place gives the same lines: a CR LF, a pair of surrogates or a long
// line may be split between two reads.
TEST(TPlainText, LinesDoNotDependOnWhereThePiecesEnd)
{
    const QString longLine(TPlainText::kMaxLineChars + 5, u'y');
    const struct
    {
        const char* what;
        QString text;
        QString lines;
    } cases[] = {
        {"line ends of every kind", u"a\r\nb\nc\rd\u2029e"_s, u"a|b|c|d|e"_s},
        {"trailing line end", u"a\n"_s, u"a|"_s},
        {"empty lines", u"\n\r\n\r"_s, u"|||"_s},
        {"control characters", u"a\u0000b\tc\u001b\u007f"_s, u"a\uFFFDb\tc\uFFFD\uFFFD"_s},
        {"pair of surrogates", u"x\U0001F600y"_s, u"x\U0001F600y"_s},
        {"line longer than a line may be", longLine + u"\nz"_s,
         QString(TPlainText::kMaxLineChars, u'y') + u"|yyyyy|z"_s},
        // A pair of surrogates is never parted by the cut of a long line.
        {"pair across the line bound", QString(TPlainText::kMaxLineChars - 1, u'y') + u"\U0001F600z"_s,
         QString(TPlainText::kMaxLineChars - 1, u'y') + u"|\U0001F600z"_s},
        {"pair at the end of a full line", QString(TPlainText::kMaxLineChars - 2, u'y') + u"\U0001F600z"_s,
         QString(TPlainText::kMaxLineChars - 2, u'y') + u"\U0001F600|z"_s},
        {"pair after a full line", QString(TPlainText::kMaxLineChars, u'y') + u"\U0001F600"_s,
         QString(TPlainText::kMaxLineChars, u'y') + u"|\U0001F600"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (qsizetype cut = 0; cut <= c.text.size(); ++cut) {
            TPlainTextBuilder builder;
            builder.Append(QStringView(c.text).first(cut));
            builder.Append(QStringView(c.text).sliced(cut));
            const TPlainText text = builder.Take();
            ASSERT_EQ(Lines(text), c.lines) << "cut at " << cut;
            EXPECT_LE(text.LongestLine, TPlainText::kMaxLineChars);
        }
    }
}

// Line starts take about a byte a line: every line reads back whole, whatever its length (empty, just below and
// above what a byte holds, cut at the bound) and wherever it falls among the lines around it.
TEST(TPlainText, EveryLineReadsBackAmongShortAndLongLines)
{
    std::mt19937 rng(5);
    const int lengths[] = {0, 1, 2, 253, 254, 255, 256, 999, 1000, 1001, 3000};
    QString text;
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        const int length = i < 300 ? 0 : lengths[rng() % std::size(lengths)]; // first a run of empty lines
        const QString line(length, QChar(u'a' + i % 26));
        text += line + u'\n';
        for (int at = 0; at == 0 || at < length; at += TPlainText::kMaxLineChars)
            lines << line.mid(at, TPlainText::kMaxLineChars);
    }
    lines << QString();
    TPlainTextBuilder builder;
    builder.Append(text);
    const TPlainText plain = builder.Take();
    ASSERT_EQ(plain.LineCount(), lines.size());
    EXPECT_EQ(Lines(plain), lines.join(u'|'));
    EXPECT_EQ(plain.Text, text);
}

class LoaderTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    void TearDown() override { platform::ReleaseHeldReads(); } // a failed test leaves no read held

    platform::FileHandle Open(const QString& name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        return platform::OpenFile(QFile::encodeName(path), platform::FileAccess::Read,
                                  platform::FileDisposition::OpenExisting);
    }
    static TRVContent ReadNow(platform::FileHandle file, TRVLoader::Format format, std::int64_t maxBytes = 1 << 30)
    {
        TRVContent content;
        EXPECT_TRUE(TRVLoader::Read(
            file, format, maxBytes, TRVStyle().TextStyle(0), [] { return false; }, content));
        return content;
    }
};

// 8-bit text is decoded in pieces of about a megabyte: characters that straddle a piece keep their bytes.
TEST_F(LoaderTest, PlainTextReadsWholeInEveryEncoding)
{
    const QByteArray euros = QByteArray("\xE2\x82\xAC").repeated(700000); // one line of 2.1 MB
    const struct
    {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf-16 little-endian", QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10), u"hi\n"_s},
        {"utf-16 big-endian", QByteArray("\xFE\xFF\0a\x04\x1F", 6), u"a\u041F"_s},
        {"mark of utf-8 skipped", "\xEF\xBB\xBFok", u"ok"_s},
        {"half a mark", "\xEF\xBB", u"\u00EF\u00BB"_s},
        {"long line of three-byte characters", euros, QString(700000, QChar(0x20AC))},
        {"empty", "", u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRVContent content = ReadNow(Open("t.txt", c.bytes), TRVLoader::Format::PlainByMark);
        ASSERT_TRUE(content.Plain);
        EXPECT_EQ(content.Plain->Text, c.text);
        EXPECT_TRUE(content.Complete);
    }
}

TEST_F(LoaderTest, FileGrownPastTheBoundShowsWhatFits)
{
    const TRVContent content = ReadNow(Open("big.txt", QByteArray(5000, 'x')), TRVLoader::Format::PlainByMark, 3000);
    EXPECT_EQ(content.Plain->Text, QString(3000, u'x'));
    EXPECT_FALSE(content.Complete);
}

TEST_F(LoaderTest, RtfOfTooManyParagraphsComesAsPlainTextWithAllOfIt)
{
    const TRVContent content =
        ReadNow(Open("p.rtf", "{\\rtf1 a" + QByteArray("\\par").repeated(30000) + " z}"), TRVLoader::Format::Rtf);
    ASSERT_TRUE(content.Plain);
    EXPECT_FALSE(content.Document);
    EXPECT_EQ(content.Plain->Text, u"a"_s + QString(30000, u'\n') + u"z"_s);

    const TRVContent rich = ReadNow(Open("r.rtf", "{\\rtf1 {\\b bold} plain}"), TRVLoader::Format::Rtf);
    ASSERT_TRUE(rich.Document);
    EXPECT_EQ(rich.Document->toPlainText(), u"bold plain"_s);
}

// Reading runs on the loader's thread and delivery on the window's; a load that a newer one replaced, or that
// was abandoned, never delivers, however far it had got.
TEST_F(LoaderTest, OnlyTheNewestLoadDelivers)
{
    TRVLoader loader;
    QStringList delivered;
    auto record = [&](const QString& name) {
        return [&delivered, name](TRVContent& content) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            if (!content.More)
                delivered << name + u':' + content.Plain->Text.left(8);
        };
    };
    const QByteArray big = QByteArray("old text\n").repeated(400000);
    loader.Load(Open("a.txt", big), TRVLoader::Format::PlainByMark, 1 << 30, TRVStyle().TextStyle(0), record("a"));
    EXPECT_TRUE(loader.Busy());
    loader.Load(Open("b.txt", "new"), TRVLoader::Format::PlainByMark, 1 << 30, TRVStyle().TextStyle(0), record("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.Busy(); }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(delivered, QStringList{u"b:new"_s});

    loader.Load(Open("c.txt", big), TRVLoader::Format::PlainByMark, 1 << 30, TRVStyle().TextStyle(0), record("c"));
    loader.Abandon();
    EXPECT_FALSE(loader.Busy());
    QTest::qWait(300);
    EXPECT_EQ(delivered, QStringList{u"b:new"_s});
}

// A read that stops answering (a stalled network file system) holds up neither a later load, which shows, nor
// the loader's end. Loads left behind that way are bounded in number: past the bound a new load waits until one
// of them ends, and every one ends on its own once its read answers, without delivering.
TEST_F(LoaderTest, StuckReadsHoldUpNeitherLaterLoadsNorTheLoadersEnd)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return TRVLoader::ThreadsRunning() == 0; })); // loads of tests before
    QStringList delivered;
    const auto record = [&delivered](const char* name) {
        return [&delivered, name](TRVContent& content) {
            delivered << QLatin1String(name) + u':' + (content.Plain ? content.Plain->Text : u"(rtf)"_s);
        };
    };
    const TFontInfo normal = TRVStyle().TextStyle(0);
    const auto loadStuck = [&](TRVLoader& loader, int i, TRVLoader::Format format = TRVLoader::Format::PlainByMark) {
        const bool rtf = format == TRVLoader::Format::Rtf;
        const QString name = u"stuck%1.%2"_s.arg(i).arg(rtf ? u"rtf"_s : u"txt"_s);
        const platform::FileHandle file = Open(name, rtf ? "{\\rtf1 held}" : "held");
        platform::HoldReads(QFile::encodeName(Dir.filePath(name)));
        const int held = platform::HeldReadCount();
        loader.Load(file, format, 1 << 30, normal, record("stuck"));
        return QTest::qWaitFor([held] { return platform::HeldReadCount() == held + 1; });
    };
    TRVLoader loader;
    ASSERT_TRUE(loadStuck(loader, 0));
    loader.Load(Open("b.txt", "28 bytes of a later preview"), TRVLoader::Format::PlainByMark, 1 << 30, normal,
                record("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.Busy(); }));
    EXPECT_EQ(delivered, QStringList{u"b:28 bytes of a later preview"_s});

    for (int i = 1; i < TRVLoader::kMaxThreads; ++i)
        ASSERT_TRUE(loadStuck(loader, i));
    loader.Load(Open("c.txt", "after the bound"), TRVLoader::Format::PlainByMark, 1 << 30, normal, record("c"));
    QCoreApplication::processEvents();
    EXPECT_EQ(TRVLoader::ThreadsRunning(), TRVLoader::kMaxThreads);
    EXPECT_TRUE(loader.Busy());
    platform::ReleaseHeldReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.Busy(); }));
    EXPECT_EQ(delivered.last(), u"c:after the bound"_s);

    // The loader ends while its read is held; the read ends later, on its own.
    auto* leaving = new TRVLoader;
    ASSERT_TRUE(loadStuck(*leaving, 9, TRVLoader::Format::Rtf));
    delete leaving;
    EXPECT_EQ(platform::HeldReadCount(), 1);
    platform::ReleaseHeldReads();
    ASSERT_TRUE(QTest::qWaitFor([] { return TRVLoader::ThreadsRunning() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 2);
}

// A long text shows its start first; the whole of it then keeps the place the user scrolled to.
TEST_F(LoaderTest, LongTextShowsItsStartAndThenAllOfItInPlace)
{
    TRichView view;
    view.resize(400, 300);
    view.show();
    TRVLoader loader;
    int parts = 0;
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    loader.Load(Open("long.txt", bytes), TRVLoader::Format::PlainByMark, 1 << 30, TRVStyle().TextStyle(0),
                [&](TRVContent& content) {
                    ++parts;
                    if (content.More) {
                        view.ShowContent(content);
                        view.Format();
                        view.Viewer()->verticalScrollBar()->setValue(100);
                    } else {
                        EXPECT_TRUE(content.Continues);
                        view.ShowContent(content);
                    }
                });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.Busy(); }, 20000));
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(view.PlainViewer()->TopLine(), 100);
    EXPECT_TRUE(view.IsFormatted());
    EXPECT_EQ(view.toPlainText(), QString::fromLatin1(bytes));
    // Every line can be scrolled to: the last page ends with the last line.
    QScrollBar* bar = view.Viewer()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(view.PlainViewer()->TopLine() + bar->pageStep(), view.PlainViewer()->Text().LineCount());
}

} // namespace
