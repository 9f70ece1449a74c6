#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using platform::DecodeLocaleText;

TEST(CodePageTest, DecodeAcceptsWellFormedText)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    const auto units = DecodeLocaleText(text.data(), text.size());
    ASSERT_TRUE(units.has_value());
    EXPECT_EQ(*units, std::u16string(u"a\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(DecodeLocaleText("", 0), std::u16string());
}

TEST(CodePageTest, DecodeRejectsWhatIsNotUtf8)
{
    const char* cases[] = {
        "\xFF",             // never a lead byte
        "\x80",             // a lone continuation byte
        "\xC3",             // cut short
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong, three bytes
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "ok\xC3(",          // a lead byte followed by no continuation
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(DecodeLocaleText(c, std::char_traits<char>::length(c)).has_value());
    }
}

TEST(CodePageTest, EncodeMapsLoneSurrogates)
{
    const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xD800, u'b', 0xDC41, 0xDCFF};
    // A pair is one character; a lone high surrogate cannot be held ('?'); U+DC80..U+DCFF give their byte;
    // U+DC41 stands for no byte (bytes below 0x80 are always text) and becomes '?'.
    EXPECT_EQ(platform::EncodeLocaleText(units, 7), "a\xF0\x9F\x98\x80?b?\xFF");
}

// Every byte string maps to UTF-16 and back to the same bytes.
TEST(CodePageTest, PathBytesRoundTripLosslessly)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            // Mix plain text, UTF-8 lead and continuation bytes so that valid and invalid runs alternate.
            const int b = byte(rng);
            bytes.append(static_cast<char>(b % 3 == 0 ? 0x80 + b % 64 : b % 3 == 1 ? 0xC0 + b % 53 : b));
        }
        const std::u16string units =
            platform::PathFromNative(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        ASSERT_EQ(platform::PathToNative(units.data(), units.size()), bytes) << bytes.toHex().constData();
        ASSERT_EQ(platform::PathToNativeQ(platform::PathFromNativeQ(bytes)), bytes);
    }
}

TEST(CodePageTest, PathFromNativeKeepsValidTextAsText)
{
    const QByteArray bytes = "/home/caf\xC3\xA9/\xFFx";
    EXPECT_EQ(platform::PathFromNativeQ(bytes), QString::fromUtf8("/home/café/") + QChar(0xDCFF) + "x");
}

} // namespace
