/*
 * Checks CodePageDecoder, built from a charset name or a Windows code page number, against fixed
 * byte strings, and checks that its Decode returns the whole input. Per the first test's name and
 * its cases, bytes the chosen code page cannot decode are shown by their 1252 reading.
 */
#include "richview/CodePageDecoder.h"
#include "tests/richview/RichTextProbe.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct DecodeCase
{
    const char* what;
    QByteArray charset;
    QByteArray bytes;
    QString expected;
};

TEST(CodePageDecoder, DecodesTheCommonCodePagesAndShowsUndecodableBytesAs1252)
{
    // A lone lead byte at the end of CP932 input, a Latin-1 byte inside UTF-8, and an unknown
    // charset name all fall back to the 1252 reading, while a byte that 1252 leaves undefined
    // becomes U+FFFD.
    const DecodeCase cases[] = {
        {"ascii stays", "CP1252", "plain text", u"plain text"_s},
        {"1252 high half", "CP1252", "caf\xE9 \x80 \x93q\x94", u"caf\u00E9 \u20AC \u201Cq\u201D"_s},
        {"1252 undefined byte", "CP1252", "a\x81z", u"a\uFFFDz"_s},
        {"1251", "CP1251", "\xCF\xF0\xE8", u"\u041F\u0440\u0438"_s},
        {"1250", "CP1250", "\x8A\xE8", u"\u0160\u010D"_s},
        {"932 double byte", "CP932", "\x82\xA0\x95\x5C", u"\u3042\u8868"_s},
        {"936", "CP936", "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"_s},
        {"932 cut-off lead byte", "CP932", "a\x82", u"a\u201A"_s},
        {"utf-8", "UTF-8", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"_s},
        {"utf-8 with a Latin-1 byte", "UTF-8", "caf\xE9!", u"caf\u00E9!"_s},
        {"unknown charset", "NO-SUCH-CHARSET", "\xE9\x80", u"\u00E9\u20AC"_s},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new decoder, so no half-read double-byte state carries over from the
        // case before.
        CodePageDecoder decoder(c.charset);
        EXPECT_EQ(decoder.Decode(c.bytes), c.expected);
    }
}

TEST(CodePageDecoder, WindowsCodePageNumbersOpen)
{
    for (int codePage : {437, 850, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 10000,
                         65001, 28591}) {
        SCOPED_TRACE(codePage);
        EXPECT_TRUE(CodePageDecoder(codePage).IsValid());
    }
    // Charset number 204 gives code page 1251, and charset 0 gives 0.
    EXPECT_EQ(CodePageDecoder::CodePageOfCharset(204), 1251);
    EXPECT_EQ(CodePageDecoder::CodePageOfCharset(0), 0);
}

TEST(CodePageDecoder, LargeInputDecodesWhole)
{
    // 200000 copies of three bytes make 600000 bytes, and each pair C3 A9 becomes one UTF-16 unit,
    // so 200000 × (1 + 1) = 400000 units are expected.
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += "\xC3\xA9x";
    const QString text = CodePageDecoder("UTF-8").Decode(bytes);
    ASSERT_EQ(text.size(), 400000);
    EXPECT_EQ(text.count(u'\u00E9'), 200000);
}

} // namespace
