#include "foundation/ExtensionLookup.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ExtensionLookup, NamesInBytesAndInUtf16GiveTheSameValue)
{
    const ExtensionLookup lookup(
        {{u"|doc|docx|documentation|", 1}, {u"|jpg|\u00e9t\u00e9|txt|", 2}, {u"|txt|exe|abcdefgh|", 3}}, 32);
    const struct
    {
        const char* Name;
        std::int32_t Value;
    } cases[] = {
        {"a.doc", 1},
        {"A.DOCX", 1},
        {"x.Documentation", 1},   // longer than 8 bytes
        {"x.documentatio", 32},   // a part of an entry
        {"x.documentationx", 32}, // longer than any entry
        {"x.do", 32},
        {"notes.TXT", 2}, // in two lists: the first wins
        {"a.exe", 3},
        {"exe", 3},        // no dot: the whole name
        {".jpg", 2},       // a leading dot is the last dot
        {"f.ABCDEFGH", 3}, // exactly 8 bytes
        {"f.abcdefg", 32},
        {"a.", 32}, // empty extension
        {"a.txt|exe", 32},
        {"a.doc|", 32},
        {"a.|doc", 32},
        {"archive.tar.gz", 32},
        {"a.jpg.bak", 32},
        {"\xc3\xa9t\xc3\xa9.\xc3\x89T\xc3\x89", 2}, // été.ÉTÉ: lower-cased beyond ASCII
        {"x.\xc3t\xc3", 32},                        // bytes that are not UTF-8
        {"x.\xe9t\xe9", 32},                        // Latin-1 bytes: no match for the UTF-8 entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(lookup.FindNative(c.Name), c.Value);
        EXPECT_EQ(lookup.Find(platform::PathFromNative(c.Name, std::strlen(c.Name))), c.Value);
    }
}

TEST(ExtensionLookup, ExtensionComesBackLowerCased)
{
    const ExtensionLookup lookup({{PictureExtensions, 4}}, 0);
    std::u16string extension(u"stale");
    EXPECT_EQ(lookup.Find(u"/Photos.2024/IMG_1.JPEG", &extension), 4);
    EXPECT_EQ(extension, u"jpeg");
    EXPECT_EQ(lookup.Find(u"/Photos.2024/README", &extension), 0);
    EXPECT_EQ(extension, u"2024/readme");
    EXPECT_EQ(lookup.Find(u"/x/name.", &extension), 0);
    EXPECT_EQ(extension, u"");
}
