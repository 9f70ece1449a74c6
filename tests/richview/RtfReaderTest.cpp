/*
 * Checks RtfReader, which writes RTF bytes through a QTextCursor into a QTextDocument and adds the
 * looks it uses to a TRVStyle. It covers the text it yields, the runs of formatting, fonts,
 * colours and paragraph layout, and whether Read reports the input as read whole. Most tests go
 * through ReadRtf and then read the result back with Paragraphs, FormatOf and BlockOf from
 * RichTextProbe.h. Truncated, randomly damaged, deeply nested and oversized inputs must still end,
 * keeping the text read before the damage. The TextBlocks bounds on block length and runs per
 * block are checked, as is packing paragraphs past TextBlocks::kFreeBlocks into shared blocks as
 * lines.
 */
#include "richview/RtfReader.h"
#include "richview/TRVStyle.h"
#include "richview/TextBlocks.h"
#include "tests/richview/RichTextProbe.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Keeps the document and its style table together on the heap. QTextDocument is a QObject and
// cannot be copied or moved, and the cursor and style pointer handed to the reader must stay
// valid.
struct Read
{
    QTextDocument doc;
    TRVStyle styles;
    // The value RtfReader::Read returned: false for truncated, unbalanced or non-RTF input.
    bool complete = false;
    // Kept raw, so \line shows up as U+2028 and \~ as U+00A0 in the expected strings.
    QString text;
};

std::unique_ptr<Read> ReadRtf(QByteArrayView rtf)
{
    auto read = std::make_unique<Read>();
    QTextCursor cursor(&read->doc);
    // The reader starts at the beginning of an empty document with text style 0 as its base look.
    // The last argument is false here, while the style test passes true for its second read into
    // the same document.
    RtfReader reader(cursor, &read->styles, read->styles.TextStyle(0), false);
    read->complete = reader.Read(rtf);
    read->text = Paragraphs(read->doc);
    return read;
}

struct TextCase
{
    const char* what;
    QByteArray rtf;
    QString text;
    // Defaults to true, so only the damaged cases have to set it.
    bool complete = true;
};

TEST(RtfReader, TextOfSmallDocuments)
{
    const TextCase cases[] = {
        {"paragraphs", R"({\rtf1\ansi Hello\par World})", u"Hello\nWorld"_s},
        {"closing paragraph mark adds no empty line", R"({\rtf1 A\par})", u"A"_s},
        {"empty paragraph kept", R"({\rtf1 A\par\par B})", u"A\n\nB"_s},
        {"line ends in the source are not text", "{\\rtf1 a\r\nb\n}", u"ab"_s},
        {"backslash before a line end is a paragraph", "{\\rtf1 a\\\nb}", u"a\nb"_s},
        {"escaped symbols", R"({\rtf1 \\ \{ \}})", u"\\ { }"_s},
        {"special characters",
         R"({\rtf1 a\tab b\line c\~d\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\-\_})",
         u"a\tb\u2028c\u00A0d\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00AD\u2011"_s},
        {"table cells and rows", R"({\rtf1\trowd\cellx1000\cellx2000 \intbl A\cell B\cell\row C})", u"A\tB\t\nC"_s},
        {"hidden text", R"({\rtf1 a{\v hidden}b\v x\v0 c})", u"abc"_s},
        {"list text shown", R"({\rtf1{\listtext\'b7\tab}Item})", u"\u00B7\tItem"_s},
        {"unicode with fallback", R"({\rtf1\uc1 \u1055?\u1088?\u-3913?})", u"\u041F\u0440\uF0B7"_s},
        {"fallback of two hex bytes", R"({\rtf1\uc2\u26085\'93\'fa x})", u"\u65E5 x"_s},
        {"no fallback", R"({\rtf1\uc0\u233\u234 x})", u"\u00E9\u00EAx"_s},
        {"fallback ends at a group edge", R"({\rtf1\uc3{\u233}abc})", u"\u00E9abc"_s},
        {"uc is scoped to its group", R"({\rtf1{\uc0\u233}\u234?x})", u"\u00E9\u00EAx"_s},
        {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", u"\U0001F600"_s},
        {"unpaired surrogate", R"({\rtf1\u-10179? x})", u"\uFFFD x"_s},
        {"control character by number", R"({\rtf1 a\u10?b})", u"ab"_s},
        {"1252 characters", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80})", u"caf\u00E9 \u20AC"_s},
        {"1252 by default", R"({\rtf1 \'e9})", u"\u00E9"_s},
        {"1251 document", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", u"\u041F\u0440\u0438"_s},
        {"charset of the font",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}{\f2\fcharset161 Greek;}})"
         R"(\f1\'c0\f2\'e1\f0\'e9})",
         u"\u0410\u03B1\u00E9"_s},
        {"932 double-byte pair", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", u"\u3042"_s},
        {"932 trail byte written as a symbol", R"({\rtf1\ansi\ansicpg932 \'95\\})", u"\u8868"_s},
        {"mac code page", R"({\rtf1\mac \'8e})", u"\u00E9"_s},
        {"skipped destinations",
         R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}})"
         R"({\info{\title T}{\author A}}{\*\generator Gen;}{\*\unknown junk}{\pict\pngblip 89504e47})"
         R"({\object\objemb{\*\objclass X}{\objdata 0102}{\result shown?}}{\header H}{\footnote N})"
         R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} body})",
         u"link body"_s},
        {"binary data inside a group", R"({\rtf1 a{\*\blob\bin5 {{{{{}b})", u"ab"_s},
        {"bad hex digits", R"({\rtf1 a\'zzb\'4})", u"azzb"_s},
        {"huge numbers", R"({\rtf1\fs99999999999999999999\cf-99999999999999 x\u99999999?y})", u"x\uFFFDy"_s},
        {"unknown words ignored", R"({\rtf1\foo\bar42 x\baz-7 y})", u"xy"_s},
        {"text after the document ignored", R"({\rtf1 one} two})", u"one"_s},
        {"header after blanks", " \r\n{\\rtf1 x}", u"x"_s},
        {"truncated", R"({\rtf1 Hello {\b wor)", u"Hello wor"_s, false},
        {"truncated inside a control word", R"({\rtf1 Hello\pa)", u"Hello"_s, false},
        {"truncated after a backslash", "{\\rtf1 Hi\\", u"Hi"_s, false},
        {"unbalanced open groups", R"({\rtf1 {a{b{c})", u"abc"_s, false},
        {"binary length past the end", R"({\rtf1 a\bin999999999999 xyz})", u"a"_s, false},
        {"not rtf", "Hello", u""_s, false},
        {"empty", "", u""_s, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = ReadRtf(c.rtf);
        EXPECT_EQ(read->text, c.text);
        EXPECT_EQ(read->complete, c.complete);
    }
}

TEST(RtfReader, FormattingRunsFollowGroupsAndResets)
{
    // A closing group restores the formatting in force when it opened, \b0 turns only bold off,
    // and \plain clears all character formatting at once.
    auto read = ReadRtf(R"({\rtf1 AAA {\b BBB{\i CCC}DDD}{\ul EEE}{\strike FFF} \b GGG\b0 HHH \b\i III\plain JJJ})");
    const QTextDocument& doc = read->doc;
    struct Expect
    {
        const char* text;
        bool bold, italic, underline, strike;
    };
    const Expect expects[] = {{"AAA", false, false, false, false}, {"BBB", true, false, false, false},
                              {"CCC", true, true, false, false},   {"DDD", true, false, false, false},
                              {"EEE", false, false, true, false},  {"FFF", false, false, false, true},
                              {"GGG", true, false, false, false},  {"HHH", false, false, false, false},
                              {"III", true, true, false, false},   {"JJJ", false, false, false, false}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.text);
        // FormatOf returns the first fragment that contains the needle, so each expected text
        // occurs only once in the sample.
        auto format = FormatOf(doc, QString::fromLatin1(e.text));
        ASSERT_TRUE(format);
        // fontWeight is a number, so only the Bold weight counts as bold here.
        EXPECT_EQ(format->fontWeight() == QFont::Bold, e.bold);
        EXPECT_EQ(format->fontItalic(), e.italic);
        EXPECT_EQ(format->fontUnderline(), e.underline);
        EXPECT_EQ(format->fontStrikeOut(), e.strike);
    }
}

TEST(RtfReader, FontsSizesAndColours)
{
    // \fs is in half points, so \fs36 gives 18 pt and \fs20 gives 10 pt. The colour table's empty
    // first entry is index 0, the automatic colour. The \*\panose group inside a font entry is
    // skipped, which leaves the name as "Times New Roman".
    auto read =
        ReadRtf(R"({\rtf1\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman{\*\panose 0203}Times New Roman;}})"
                R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                R"(\f1\fs36 big\f0\fs20 small \cf1 red\cf2 blue\cf0 auto \highlight2 back\highlight0 \f7 nofont})");
    const QTextDocument& doc = read->doc;
    auto big = FormatOf(doc, u"big"_s);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->fontFamilies().toStringList(), QStringList{u"Times New Roman"_s});
    EXPECT_DOUBLE_EQ(big->fontPointSize(), 18);
    auto small = FormatOf(doc, u"small"_s);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->fontFamilies().toStringList(), QStringList{u"Arial"_s});
    EXPECT_DOUBLE_EQ(small->fontPointSize(), 10);
    EXPECT_EQ(FormatOf(doc, u"red"_s)->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatOf(doc, u"blue"_s)->foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatOf(doc, u"auto"_s)->foreground().color(), QColor(Qt::black));
    EXPECT_EQ(FormatOf(doc, u"back"_s)->background().color(), QColor(0, 0, 255));
    // "auto" comes before any \highlight, so it has no background brush at all.
    EXPECT_EQ(FormatOf(doc, u"auto"_s)->background().style(), Qt::NoBrush);
    // An unknown font number falls back to the default font.
    EXPECT_EQ(FormatOf(doc, u"nofont"_s)->fontFamilies().toStringList(), QStringList{u"Arial"_s});

    // A font table whose entries have no braces of their own is still split at each ';' into
    // numbered fonts.
    auto plainTable = ReadRtf(R"({\rtf1{\fonttbl\f0 Courier;\f1 Helvetica;}\f1 x})");
    EXPECT_EQ(FormatOf(plainTable->doc, u"x"_s)->fontFamilies().toStringList(), QStringList{u"Helvetica"_s});
}

TEST(RtfReader, ParagraphLayout)
{
    // Lengths are in twips, read here at 15 twips a pixel: \li1440 gives 96 px, \fi-720 gives -48
    // px and \sb300 gives 20 px. \pard resets alignment, so the last paragraph falls back to left.
    auto read = ReadRtf(R"({\rtf1\qc centered\par\pard\qr right\par\pard\li1440\fi-720\sb300 indented\par\pard left})");
    const QTextDocument& doc = read->doc;
    EXPECT_EQ(BlockOf(doc, u"centered"_s)->blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(BlockOf(doc, u"right"_s)->blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextBlockFormat indented = BlockOf(doc, u"indented"_s)->blockFormat();
    EXPECT_DOUBLE_EQ(indented.leftMargin(), 96);
    EXPECT_DOUBLE_EQ(indented.textIndent(), -48);
    EXPECT_DOUBLE_EQ(indented.topMargin(), 20);
    EXPECT_EQ(BlockOf(doc, u"left"_s)->blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST(RtfReader, AddsTheLooksItNeedsToTheStyleOnce)
{
    // A plain Read on the stack, because both reads share one document and one style table.
    Read read;
    const int before = read.styles.TextStyleCount();
    const QByteArray rtf = R"({\rtf1\qc {\b x}{\b y}\par\pard z})";
    for (int i = 0; i < 2; ++i) {
        QTextCursor cursor(&read.doc);
        cursor.movePosition(QTextCursor::End);
        // The second pass puts its cursor at the end and passes true. The count check below shows
        // it adds no new looks, and the first pass's paragraphs stay in front of it.
        RtfReader(cursor, &read.styles, read.styles.TextStyle(0), i > 0).Read(rtf);
    }
    // Bold 12 pt and plain 12 pt Arial are new looks; the centred paragraph is the second paragraph style.
    EXPECT_EQ(read.styles.TextStyleCount(), before + 2);
    EXPECT_EQ(read.styles.ParaStyleCount(), 2);
    // Each pass adds the two paragraphs "xy" and "z", the second pass after the first.
    EXPECT_EQ(Paragraphs(read.doc), u"xy\nz\nxy\nz"_s);
}

TEST(RtfReader, DeepNestingStopsWithoutCrashing)
{
    QByteArray rtf = "{\\rtf1 start";
    // 200000 open groups would exhaust the stack if each level were a nested call. The reader has
    // to stop, report the input as incomplete, and keep "start".
    rtf += QByteArray(200000, '{');
    rtf += "x";
    auto read = ReadRtf(rtf);
    EXPECT_FALSE(read->complete);
    EXPECT_TRUE(read->text.startsWith(u"start"_s));
}

// The sample mixes code pages: \f1 has charset 204, so \'cf\'f0\'e8 is read as 1251. It also holds
// binary that must be skipped: in \bin3 the space ends the control word, the next three bytes
// "}}}" are data, and the fourth "}" closes the blob group.
const QByteArray kSample =
    R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}})"
    R"({\colortbl;\red200\green0\blue0;}{\*\generator Test 1.0;}{\info{\title Sample}})"
    "\r\n"
    R"(\pard\qc\b\fs32 Title\b0\par)"
    "\r\n"
    R"(\pard\fs20 Plain {\i italic {\ul both}} caf\'e9 \f1\'cf\'f0\'e8\f0  \uc1\u1071?\u8364? {\cf1 red})"
    R"({\pict\wmetafile8\picw10 0102030405}{\*\blob\bin3 }}}} tab\tab end\par )"
    R"(Line two\line same paragraph\par})";

TEST(RtfReader, EveryTruncationShowsAPrefixAndReportsDamage)
{
    auto full = ReadRtf(kSample);
    ASSERT_TRUE(full->complete);
    ASSERT_EQ(full->text, u"Title\nPlain italic both caf\u00E9 \u041F\u0440\u0438 \u042F\u20AC red tab\tend\n"
                          u"Line two\u2028same paragraph"_s);
    // Every strict prefix is read, from the empty one up to the whole sample minus its last byte.
    for (qsizetype length = 0; length < kSample.size(); ++length) {
        SCOPED_TRACE(length);
        auto cut = ReadRtf(kSample.first(length));
        EXPECT_FALSE(cut->complete);
        // A cut inside \'hh or \uN may change the last character only.
        EXPECT_TRUE(full->text.startsWith(cut->text.chopped(cut->text.isEmpty() ? 0 : 1)));
    }
}

// Whatever the damage, reading ends, and the text read before the first damaged byte stays as it was read.
TEST(RtfReader, RandomDamageNeverCrashes)
{
    // A fixed seed makes every run damage the sample in the same 3000 ways.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = kSample;
        qsizetype intact = kSample.size(); // bytes before the first change
        // Between 1 and 8 changes per round.
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            const auto at = qsizetype(random() % std::uint32_t(damaged.size()));
            intact = std::min(intact, at);
            // The three kinds are overwriting one byte, removing 1 to 16 bytes, and inserting a
            // \bin with a length up to 2^32 − 1, which forces huge skips and skips that run past
            // the end.
            switch (random() % 3) {
            case 0:
                damaged[at] = char(random() % 256);
                break;
            case 1:
                damaged.remove(at, 1 + qsizetype(random() % 16));
                break;
            default:
                damaged.insert(at, "\\bin" + QByteArray::number(qlonglong(random())) + " ");
                break;
            }
            // If removals empty the input, it becomes a lone "{", and intact drops to 0 so no text
            // is expected before the damage.
            if (damaged.isEmpty()) {
                damaged = "{";
                intact = 0;
            }
        }
        SCOPED_TRACE(damaged.toStdString());
        const auto read = ReadRtf(damaged);
        // As for a cut, a change inside \'hh or \uN may change the last character read before it.
        const QString before = ReadRtf(kSample.first(intact))->text;
        ASSERT_TRUE(read->text.startsWith(before.chopped(before.isEmpty() ? 0 : 1)));
        // The text can have no more UTF-16 units than the damaged input has bytes.
        ASSERT_LE(read->text.size(), damaged.size());
    }
}

} // namespace

namespace {

// Blocks and their format runs, with the text of all blocks (blocks joined without separators).
struct BlockShape
{
    int blocks = 0;
    int longestBlock = 0;
    int mostRuns = 0;
    QString text;
};

// One pass over the blocks. Lengths are in UTF-16 units, and runs are counted as fragments, each
// holding one character format.
BlockShape ShapeOf(const QTextDocument& doc)
{
    BlockShape shape;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        ++shape.blocks;
        shape.longestBlock = std::max(shape.longestBlock, int(block.text().size()));
        int runs = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            ++runs;
        shape.mostRuns = std::max(shape.mostRuns, runs);
        shape.text += block.text();
    }
    return shape;
}

} // namespace

// One paragraph of many looks (each \b a\b0 b is two runs) and one long run with no break point: Qt's layout
// of a block grows with the square of both, so blocks stay bounded; the text is all there.
TEST(RtfReader, PathologicalParagraphsKeepAllTextInBoundedBlocks)
{
    // The first case is one RTF paragraph of 50000 characters in 50000 runs, and the second is
    // 100000 characters in one run. Both must be split across blocks.
    const struct
    {
        const char* what;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"alternating looks", "{\\rtf1 " + QByteArray("\\b a\\b0 b").repeated(25000) + "}",
         QStringLiteral("ab").repeated(25000)},
        {"unbroken run", "{\\rtf1 " + QByteArray("x").repeated(100000) + "}", QString(100000, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = ReadRtf(c.rtf);
        // Splitting a paragraph into bounded blocks does not count as damage.
        EXPECT_TRUE(read->complete);
        const BlockShape shape = ShapeOf(read->doc);
        // Block texts are joined with nothing between them, so this also shows that splitting adds
        // no characters.
        EXPECT_EQ(shape.text, c.text);
        EXPECT_LE(shape.longestBlock, TextBlocks::kMaxBlockChars);
        EXPECT_LE(shape.mostRuns, TextBlocks::kMaxRunsPerBlock);
    }
    // Looks are kept up to the bound: the start of the paragraph alternates.
    auto read = ReadRtf("{\\rtf1 \\b B\\b0 p\\b B\\b0 p}");
    EXPECT_EQ(FormatOf(read->doc, u"B"_s)->fontWeight(), QFont::Bold);
    EXPECT_NE(FormatOf(read->doc, u"p"_s)->fontWeight(), QFont::Bold);
}

// An emoji is two UTF-16 units, which no cut of a block at its size bound parts: wherever the pair stands against
// the bound, from the RTF reader (the pair as two \uN) and from the plain-text writer (the text in two pieces, cut
// at every place around the pair).
TEST(TextBlocks, SurrogatePairsStayWholeAtTheBlockBound)
{
    static constexpr int kMax = TextBlocks::kMaxBlockChars;
    // Beyond the length bound, no block may begin with a low surrogate or end with a high one.
    const auto expectWhole = [](const QTextDocument& doc, const QString& text) {
        const BlockShape shape = ShapeOf(doc);
        EXPECT_EQ(shape.text, text);
        EXPECT_LE(shape.longestBlock, kMax);
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            const QString inside = block.text();
            if (!inside.isEmpty()) {
                EXPECT_FALSE(inside.front().isLowSurrogate()) << "block " << block.blockNumber();
                EXPECT_FALSE(inside.back().isHighSurrogate()) << "block " << block.blockNumber();
            }
        }
    };
    // The pair starts at index before. With before = kMax − 1, the high surrogate would be the
    // last unit a full block can hold and the low surrogate the first of the next, so the block
    // has to end earlier.
    for (const int before : {kMax - 3, kMax - 2, kMax - 1, kMax, kMax + 1}) {
        SCOPED_TRACE(before);
        // The text is before + 3 units long (two for the emoji, one for z).
        const QString text = QString(before, u'a') + u"\U0001F600z"_s;
        {
            SCOPED_TRACE("rtf");
            expectWhole(ReadRtf("{\\rtf1 " + QByteArray(before, 'a') + "\\u-10179?\\u-8704?z}")->doc, text);
        }
        // The cuts range from one inside the run of 'a's to one past the z. Cut = before + 1 falls
        // between the two halves of the pair, and cut = before + 3 makes the second piece empty.
        for (qsizetype cut = before - 1; cut <= before + 3; ++cut) {
            SCOPED_TRACE(cut);
            QTextDocument doc;
            // Default formats are used, so only the splitting is under test.
            PlainTextWriter writer{QTextCursor(&doc), QTextCharFormat(), QTextBlockFormat()};
            writer.Append(QStringView(text).first(cut), false);
            writer.Append(QStringView(text).sliced(cut), false);
            writer.Finish();
            expectWhole(doc, text);
        }
    }
}

TEST(RtfReader, ParagraphsPastTheFreeBlocksShareBlocksAsLines)
{
    // 5000 paragraphs more than TextBlocks::kFreeBlocks, so the later ones are packed as lines
    // into shared blocks.
    const int count = TextBlocks::kFreeBlocks + 5000;
    QByteArray rtf = "{\\rtf1 ";
    QString expected;
    for (int i = 0; i < count; ++i) {
        rtf += QByteArray::number(i) + "\\par ";
        expected += QString::number(i) + u'\n';
    }
    // Two empty paragraphs follow the last number. Expected text gains "\n\nend", so empty
    // paragraphs survive packing.
    rtf += "\\par\\par end}";
    expected += u"\n\nend"_s;
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // The reader is given no style table here (nullptr).
    RtfReader reader(cursor, nullptr, TRVStyle().TextStyle(0), false);
    EXPECT_TRUE(reader.Read(rtf));
    EXPECT_TRUE(reader.Packed());
    EXPECT_EQ(doc.toPlainText(), expected); // lines (U+2028) read back as '\n' too
    // Fewer blocks than paragraphs shows that packing took place, and the next check shows packed
    // blocks still keep to the length bound.
    EXPECT_LT(doc.blockCount(), count);
    EXPECT_LE(ShapeOf(doc).longestBlock, TextBlocks::kMaxBlockChars);

    QTextDocument small;
    QTextCursor smallCursor(&small);
    RtfReader smallReader(smallCursor, nullptr, TRVStyle().TextStyle(0), false);
    // Two paragraphs are far below kFreeBlocks, so nothing is packed.
    smallReader.Read("{\\rtf1 a\\par b}");
    EXPECT_FALSE(smallReader.Packed());
}
