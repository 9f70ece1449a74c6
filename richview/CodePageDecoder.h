#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Decodes 8-bit text of one character set (a Windows code page or any charset iconv knows) to UTF-16.
// Decoding never fails: a byte the character set cannot decode (or an unknown character set) shows as the
// windows-1252 character of that byte, so text in an unexpected encoding still reads as 8-bit characters.
class CodePageDecoder
{
public:
    // codePage: a Windows code page number (1252, 1251, 932, 65001, ...).
    explicit CodePageDecoder(int codePage);
    // charset: an iconv charset name ("UTF-8", "CP1251", ...).
    explicit CodePageDecoder(const QByteArray& charset);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // False when the character set is unknown here; Decode then maps every byte through windows-1252.
    bool IsValid() const { return m_cd != nullptr; }
    QString Decode(QByteArrayView bytes) const;

    // The iconv name of a Windows code page ("CP1252", "UTF-8", "MACINTOSH").
    static QByteArray CharsetName(int codePage);
    // The Windows code page of an RTF/GDI character set number (\fcharsetN); 0 for "the document's default".
    static int CodePageOfCharset(int charset);
    // The locale's character set for 8-bit text; plain ASCII (the C locale) counts as UTF-8.
    static QByteArray LocaleCharset();
    // The windows-1252 character of one byte; U+FFFD for the five bytes that code page leaves undefined.
    static QChar Cp1252Char(unsigned char byte);
    // Replaces each half of a surrogate pair that stands alone with U+FFFD; a document would otherwise hold
    // UTF-16 that no font draws and no encoder writes back.
    static void ReplaceUnpairedSurrogates(QString& text);

private:
    void Open(const QByteArray& charset);

    void* m_cd = nullptr; // iconv_t
};
