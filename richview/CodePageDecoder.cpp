/*
 * Turns 8-bit text into UTF-16 through an iconv descriptor opened once from a code page number or
 * a charset name, or through a built-in windows-1252 table when none opens. The static helpers map
 * Windows code pages and RTF charset numbers to the names and numbers the constructors take.
 * Decode converts in chunks and replaces each byte iconv rejects with its windows-1252 character.
 */
#include "richview/CodePageDecoder.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <vector>

namespace {

// 0x80..0x9F of windows-1252; the rest of the code page equals Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

CodePageDecoder::CodePageDecoder(int codePage)
{
    Open(CharsetName(codePage));
}

CodePageDecoder::CodePageDecoder(const QByteArray& charset)
{
    Open(charset);
}

CodePageDecoder::~CodePageDecoder()
{
    if (m_cd)
        iconv_close(static_cast<iconv_t>(m_cd));
}

void CodePageDecoder::Open(const QByteArray& charset)
{
    // An empty name, as CharsetName gives for a code page of zero or below, leaves m_cd null, so
    // Decode falls back to windows-1252.
    if (charset.isEmpty())
        return;
    // UTF-16LE because Decode builds each QChar from two output bytes, low byte first; a failed
    // open returns (iconv_t)-1, which is never stored.
    iconv_t cd = iconv_open("UTF-16LE", charset.constData());
    if (cd != reinterpret_cast<iconv_t>(-1))
        m_cd = cd;
}

QByteArray CodePageDecoder::CharsetName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 10000:
        return "MACINTOSH";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
    case 51932:
        return "EUC-JP";
    case 54936:
        return "GB18030";
    default:
        break;
    }
    // 28591 to 28605 name the ISO-8859 parts by their offset: 28595 gives ISO-8859-5.
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    if (codePage <= 0)
        return {};
    // Any other positive number is offered to iconv as CP plus the number, 1251 giving CP1251;
    // whether iconv knows it decides IsValid.
    return "CP" + QByteArray::number(codePage);
}

int CodePageDecoder::CodePageOfCharset(int charset)
{
    switch (charset) {
    case 2: // symbol fonts: the glyph codes read best as windows-1252
        return 1252;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default: // 0 (ANSI), 1 (default) and unknown numbers follow the document's code page
        return 0;
    }
}

QByteArray CodePageDecoder::LocaleCharset()
{
    QByteArray name = nl_langinfo(CODESET);
    // The C locale reports plain ASCII under several names; taking UTF-8 instead lets bytes above
    // 0x7F decode rather than fail.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return "UTF-8";
    return name;
}

QChar CodePageDecoder::Cp1252Char(unsigned char byte)
{
    // The table is indexed from 0x80, so 0x85 reads entry 5; every other byte is its own Latin-1
    // code point.
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

void CodePageDecoder::ReplaceUnpairedSurrogates(QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate directly followed by a low one is kept and both are stepped over; any
        // other surrogate becomes U+FFFD, so a lone U+D800 before A turns into U+FFFD A.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
}

QString CodePageDecoder::Decode(QByteArrayView bytes) const
{
    QString out;
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii && m_cd) // every charset offered here keeps ASCII as it is
        return QString::fromLatin1(bytes);
    if (!m_cd) {
        out.reserve(bytes.size());
        for (char c : bytes)
            out.append(Cp1252Char(static_cast<unsigned char>(c)));
        return out;
    }

    iconv_t cd = static_cast<iconv_t>(m_cd);
    // Decode is const but shares the descriptor; resetting drops any shift state a previous call
    // left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for four output bytes per input byte plus 16; if it still fills, the E2BIG case appends
    // what was made and converts on.
    std::vector<char> buffer(std::size_t(bytes.size()) * 4 + 16);
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    auto append = [&](const char* end) {
        for (const char* p = buffer.data(); p + 1 < end; p += 2)
            out.append(QChar(char16_t(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8))));
    };
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Output made before an error is kept, so text before a bad byte keeps its place.
        append(outPtr);
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (an invalid or cut-off sequence): show the byte as 8-bit text and go on after it.
        out.append(Cp1252Char(static_cast<unsigned char>(*in)));
        // With a UTF-8 decoder, A 0xFF B gives A, then U+00FF, then B; the reset that follows
        // drops the partial state of a cut-off sequence.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a stateful decoder's pending output (shift sequences).
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    append(outPtr);
    return out;
}
