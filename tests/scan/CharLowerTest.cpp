/*
 * Checks that CharLowerW lower-cases ASCII, Latin and Cyrillic UTF-16, returns empty for empty,
 * and keeps characters that have no lower case.
 */
#include "platform/CharLower.h"

#include <gtest/gtest.h>

TEST(CharLowerW, LowerCasesUtf16Text)
{
    EXPECT_EQ(CharLowerW(u"DOCX"), u"docx");
    EXPECT_EQ(CharLowerW(u"Mp3"), u"mp3");
    EXPECT_EQ(CharLowerW(u"ÄÖÜ"), u"äöü");
    EXPECT_EQ(CharLowerW(u"ОТЧЁТ"), u"отчёт");
    EXPECT_EQ(CharLowerW(u""), u"");
    EXPECT_EQ(CharLowerW(u"\U0001D400x"), u"\U0001D400x"); // a character with no lower case stays
}
