/*
 * Tests WStr (char16_t) and AStr (char), whose Buffer is a NUL-ended heap block and whose ByteSize
 * counts the text plus the NUL, in bytes. ExpectWellFormed checks that rule after each edit. The
 * cases cover copying, searching, inserting, replacing, trimming, number formatting and conversion
 * from 8-bit text. They also cover heap refusals forced through StrHeap. A refusal records a box
 * and leaves the string with no buffer and a ByteSize of 0, and later edits start again from
 * empty.
 */
#include "TestSupport.h"
#include "foundation/AStr.h"
#include "foundation/WStr.h"

#include <QString>
#include <cmath>
#include <cstring>

namespace {

QString Q(const WStr& s)
{
    return ToQString(s);
}

// Every string must keep ByteSize equal to its text plus the NUL.
void ExpectWellFormed(const WStr& s)
{
    ASSERT_NE(s.Buffer, nullptr);
    // Two bytes per unit plus two for the NUL, so u"abc" gives 8.
    EXPECT_EQ(s.ByteSize, static_cast<int>(2 * std::char_traits<char16_t>::length(s.Buffer) + 2));
}

void ExpectWellFormed(const AStr& s)
{
    ASSERT_NE(s.Buffer, nullptr);
    // One byte per char plus one for the NUL, so "abc" gives 4.
    EXPECT_EQ(s.ByteSize, static_cast<int>(std::strlen(s.Buffer) + 1));
}

TEST(StringTest, EmptyStringsHoldOnlyTheNul)
{
    WStr w;
    EXPECT_EQ(w.ByteSize, 2);
    EXPECT_EQ(w.Length(), 0);
    EXPECT_EQ(w.Buffer[0], u'\0');
    AStr a;
    EXPECT_EQ(a.ByteSize, 1);
    EXPECT_EQ(a.Length(), 0);
    EXPECT_EQ(a.Buffer[0], '\0');
    EXPECT_EQ(WStr(u"").ByteSize, 2);
    EXPECT_EQ(AStr("").ByteSize, 1);
}

TEST(StringTest, CopiesOwnTheirBuffers)
{
    WStr a(u"abc");
    WStr b(a);
    // The copy has its own buffer, so appending to it leaves the source unchanged.
    EXPECT_NE(a.Buffer, b.Buffer);
    b.Append(u"d");
    EXPECT_EQ(Q(a), "abc");
    EXPECT_EQ(Q(b), "abcd");
    AStr x("xy");
    AStr y(x);
    EXPECT_NE(x.Buffer, y.Buffer);
    y.Append("z");
    EXPECT_STREQ(x.Buffer, "xy");
    EXPECT_STREQ(y.Buffer, "xyz");
}

TEST(WStrTest, FindCases)
{
    // Each entry is wrapped in bars so that |doc| cannot match inside |docx|. The whole list is 14
    // units long.
    const WStr list(u"|doc|docx|pdf|");
    struct Case
    {
        const char16_t* text;
        int start;
        int expected;
    } cases[] = {
        {u"|doc|", 0, 0}, {u"|docx|", 0, 4}, {u"|do|", 0, -1}, {u"", 0, -1},      {u"|", 14, -1},
        {u"|", 15, -1},   {u"|", 1, 4},      {u"pdf|", 0, 10}, {u"pdf||", 0, -1}, // never past the end
    };
    // Start 14 is the length, so nothing is left to search. Start 1 skips the leading bar and
    // finds the one at 4. "pdf||" would run past the end, so it gives -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " from " + std::to_string(c.start));
        EXPECT_EQ(list.Find(c.text, c.start), c.expected);
    }
    // An empty string finds nothing.
    EXPECT_EQ(WStr().Find(u"a", 0), -1);
}

TEST(WStrTest, InsertCases)
{
    struct Case
    {
        int pos;
        const char16_t* text;
        const char* expected;
    } cases[] = {
        {3, u"XY", "abcXY"}, // at the length: appends
        {0, u"XY", "XYabc"}, {1, u"XY", "aXYbc"}, {-1, u"XY", "abc"}, {4, u"XY", "abc"}, {1, u"", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        // Positions outside 0..length, here -1 and 4, leave the text as it was. Inserting empty
        // text keeps ByteSize at 8.
        WStr s(u"abc");
        s.Insert(c.pos, c.text);
        EXPECT_EQ(Q(s), c.expected);
        ExpectWellFormed(s);
    }
}

TEST(WStrTest, ReplaceCutsTheRunAtTheEnd)
{
    struct Case
    {
        int pos;
        int count;
        const char16_t* text;
        const char* expected;
    } cases[] = {
        {3, 10, u"X", "helX"}, // 10 units at 3 in a text of 5: the last two
        {1, 3, u"", "ho"},     // empty text deletes the run
        {0, 0, u"<<", "<<hello"}, {5, 0, u"!", "hello!"}, {1, 1, u"EEE", "hEEEllo"}, {0, 5, u"x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A count of 0 inserts without deleting. Position 5, the length of hello, appends.
        WStr s(u"hello");
        s.Replace(c.pos, c.count, c.text);
        EXPECT_EQ(Q(s), c.expected);
        ExpectWellFormed(s);
    }
}

TEST(WStrTest, ReplaceAllCases)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* find;
        const char16_t* repl;
        const char* expected;
    } cases[] = {
        {u"Total program files found: %f\nLocation: %l", u"%f", u"12", "Total program files found: 12\nLocation: %l"},
        {u"aaa", u"a", u"aa", "aaaaaa"}, // repl contains find: ends
        {u"aaa", u"aa", u"b", "ba"},     // overlapping: leftmost once
        {u"abc", u"", u"x", "abc"},      // empty find replaces nothing
        {u"%f%f", u"%f", u"", ""},
        {u"x%fy%fz", u"%f", u"-", "x-y-z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Matches are replaced from left to right, including at both ends, as in x%fy%fz. Removing
        // every match leaves the empty text with ByteSize 2.
        WStr s(c.text);
        s.ReplaceAll(c.find, c.repl);
        EXPECT_EQ(Q(s), c.expected);
        ExpectWellFormed(s);
    }
}

TEST(WStrTest, AppendFloatTable)
{
    struct Case
    {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {1.5, 2, "1.5"},
        {2.0, 2, "2"},
        {10.0, 2, "10"},
        {100.0, 2, "100"},
        {1023.99, 2, "1023.99"},
        {123456.789, 2, "123456.79"},
        {0.5, 2, "0.5"},
        {0.05, 2, "0.05"},
        {0.006, 2, "0.01"},
        {0.004, 2, "0"},
        {0.0, 2, "0"},
        {1.999, 2, "2"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {-1.25, 2, "-1.25"},
        {12.0, 0, "12"},
        {2.5, 0, "2"},
        {-0.004, 2, "-0"},
        {-0.0, 2, "-0"},
        {1025.0 / 1024, 2, "1"},
        {1536.0 / 1024, 2, "1.5"},
        {3.5, -1, "4"},
        {8796093022208.0, 2, "8796093022208"},
        {0.001, 3, "0.001"},
        {1000.0, 0, "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The value is appended after "=" to show that it extends the text rather than replacing
        // it. Values are rounded to the given decimals, and then trailing zeros and a bare point
        // are dropped, so 1.999 becomes 2.00 and prints 2. Exact halves round to the even digit:
        // 0.125 gives 0.12, 0.375 gives 0.38 and 2.5 gives 2. The sign stays on a value that
        // rounds to zero, so -0.004 prints -0.
        WStr s(u"=");
        // The decimals count is passed as a signed 8-bit value. Here -1 still gives a whole
        // number, so 3.5 prints 4.
        s.AppendFloat(c.value, static_cast<std::int8_t>(c.decimals));
        EXPECT_EQ(Q(s), QString("=") + c.expected);
        ExpectWellFormed(s);
    }
}

TEST(WStrTest, EqualsIsCaseSensitive)
{
    EXPECT_FALSE(WStr(u"/Data/").Equals(u"/data/"));
    EXPECT_TRUE(WStr(u"/data/").Equals(u"/data/"));
    EXPECT_FALSE(WStr(u"/data").Equals(u"/data/"));
    // A default string equals the empty text.
    EXPECT_TRUE(WStr().Equals(u""));
}

TEST(WStrTest, AssignAppendConcat)
{
    WStr s(u"ab");
    WStr c = s.Concat(u"cd");
    EXPECT_EQ(Q(s), "ab");
    EXPECT_EQ(Q(c), "abcd");
    ExpectWellFormed(c);
    // Append takes a WStr by value (see Resizes below), so appending s to itself works from a
    // copy.
    s.Append(s); // a copy of itself
    EXPECT_EQ(Q(s), "abab");
    s.Append("é8"); // 8-bit text in the locale's character set
    EXPECT_EQ(Q(s), QString::fromUtf8("ababé8"));
    s.Assign(u"x");
    EXPECT_EQ(Q(s), "x");
    ExpectWellFormed(s);
    s.Assign(WStr());
    EXPECT_EQ(s.ByteSize, 2);
}

TEST(WStrTest, FromEightBitText)
{
    platform::ClearShownBoxes();
    // Converted with the tests' UTF-8 locale. Five bytes become four units, so ByteSize is 4 * 2 +
    // 2 = 10.
    WStr s("caf\xC3\xA9");
    EXPECT_EQ(Q(s), QString::fromUtf8("café"));
    EXPECT_EQ(s.ByteSize, 10);
    WStr empty("");
    EXPECT_EQ(empty.ByteSize, 2);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty()) << "the empty text needs no conversion";

    // A byte the locale cannot convert fails the whole conversion. The failure records one box and
    // leaves the empty string with ByteSize 2.
    WStr bad("ab\xFF");
    EXPECT_EQ(bad.ByteSize, 2);
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(platform::ShownBoxes()[0].text, "Multibyte string->UNICODE string conversion failed");
    EXPECT_EQ(platform::ShownBoxes()[0].caption, "WStr class");
    platform::ClearShownBoxes();
}

TEST(AStrTest, Operations)
{
    AStr s("hello");
    // Asking to count the NUL gives -1 rather than a count.
    EXPECT_EQ(s.CountChar('\0'), -1);
    EXPECT_EQ(s.CountChar('l'), 2);
    EXPECT_STREQ(s.Mid(1, 3).Buffer, "ell");
    EXPECT_EQ(s.Mid(1, 3).ByteSize, 4);
    EXPECT_STREQ(s.Mid(5, 0).Buffer, "");
    EXPECT_STREQ(s.Mid(3, 10).Buffer, "lo"); // outside the text: cut, never read past it
    // A negative start counts as 0 while keeping the count, so "he" is returned.
    EXPECT_STREQ(s.Mid(-2, 2).Buffer, "he");
    EXPECT_STREQ(s.Mid(9, 1).Buffer, "");
    EXPECT_STREQ(s.Concat(" world").Buffer, "hello world");
    EXPECT_STREQ(s.Buffer, "hello");
    EXPECT_TRUE(s.Equals("hello"));
    EXPECT_FALSE(s.Equals("Hello"));
    // The tail "lo" is read from within s's own buffer, and that buffer is the one being resized.
    s.Append(s.Buffer + 3); // a text inside its own buffer
    EXPECT_STREQ(s.Buffer, "hellolo");
    ExpectWellFormed(s);
    s.Assign("x");
    EXPECT_STREQ(s.Buffer, "x");
    ExpectWellFormed(s);
}

TEST(AStrTest, TrimCases)
{
    struct Case
    {
        const char* text;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b ", "a b ", "  a b"}, {"   ", "", ""}, {"", "", ""}, {"\ta ", "\ta ", "\ta"}, {"ab", "ab", "ab"},
    };
    // Only spaces are trimmed: the tab in "\ta " survives TrimLeft.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AStr l(c.text);
        l.TrimLeft();
        EXPECT_STREQ(l.Buffer, c.left);
        ExpectWellFormed(l);
        AStr r(c.text);
        r.TrimRight();
        EXPECT_STREQ(r.Buffer, c.right);
        ExpectWellFormed(r);
    }
}

// A refused heap request shows the box of its class and kind and leaves the string without buffer;
// the string stays usable afterwards.
class AllocationFailureTest : public TempDirTest
{
protected:
    void TearDown() override
    {
        // -1 turns off forced refusals so that later tests get their memory.
        StrHeap::FailRequestAfter(-1);
        TempDirTest::TearDown();
    }

    void ExpectOneBox(const char* text)
    {
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Error);
        // The allocation box has no owner widget.
        EXPECT_EQ(boxes[0].owner, nullptr);
        platform::ClearShownBoxes();
    }
};

TEST_F(AllocationFailureTest, NewBlocks)
{
    // 0 means the very next heap request is refused. With 1, one request is granted first.
    StrHeap::FailRequestAfter(0);
    AStr a("text");
    EXPECT_EQ(a.ByteSize, 0);
    EXPECT_EQ(a.Buffer, nullptr);
    ExpectOneBox("The memory for the class AStr was not allocated.");

    StrHeap::FailRequestAfter(0);
    WStr w(u"text");
    EXPECT_EQ(w.ByteSize, 0);
    EXPECT_EQ(w.Buffer, nullptr);
    ExpectOneBox("The memory for the class WStr was not allocated.");

    const WStr source(u"abc");
    StrHeap::FailRequestAfter(0);
    WStr copy(source);
    EXPECT_EQ(copy.ByteSize, 0);
    ExpectOneBox("The memory for the class WStr was not allocated.");

    const AStr hello("hello");
    StrHeap::FailRequestAfter(0);
    // Mid builds a new string, and that new string's request is the one refused.
    AStr mid = hello.Mid(1, 2);
    EXPECT_EQ(mid.ByteSize, 0);
    ExpectOneBox("The memory for the class AStr was not allocated.");
}

TEST_F(AllocationFailureTest, Resizes)
{
    AStr a("abc");
    StrHeap::FailRequestAfter(0);
    a.Append("def");
    EXPECT_EQ(a.ByteSize, 0);
    EXPECT_EQ(a.Buffer, nullptr);
    // Each class has its own wording for a failed resize, and each text is checked exactly.
    ExpectOneBox("The memory for the class AStr was not reallocated.");
    a.Append("x"); // starts again from the empty text
    EXPECT_STREQ(a.Buffer, "x");
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());

    WStr w(u"abc");
    WStr tail(u"def");
    StrHeap::FailRequestAfter(1); // the by-value copy of tail is granted, the resize refused
    w.Append(tail);
    EXPECT_EQ(w.ByteSize, 0);
    EXPECT_EQ(w.Buffer, nullptr);
    ExpectOneBox("The memory for the class 'WStr' was not reallocated.");
    // With no buffer, Find answers -1 without reading.
    EXPECT_EQ(w.Find(u"a", 0), -1);
    // Insert on a string with no buffer builds a fresh one, as the well-formed check confirms.
    w.Insert(0, u"new");
    EXPECT_EQ(Q(w), "new");
    ExpectWellFormed(w);
}

} // namespace
