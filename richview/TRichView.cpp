#include "richview/TRichView.h"

#include "platform/CodePage.h"
#include "richview/CodePageDecoder.h"
#include "richview/RtfReader.h"

#include <QIODevice>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole content of a regular file; false for anything else (a folder, a FIFO that would block, a device)
// and for a failed read.
bool ReadRegularFile(const QString& path, QByteArray& content)
{
    const int fd = ::open(platform::PathToNativeQ(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info = {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    content.clear();
    if (ok)
        content.reserve(qsizetype(info.st_size));
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0)
            content.append(buffer, qsizetype(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace

TRichView::TRichView(QWidget* parent) : QTextBrowser(parent), m_ownStyle(new TRVStyle(this))
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    SetStyle(nullptr);
}

void TRichView::SetStyle(TRVStyle* style)
{
    m_style = style;
    document()->setDefaultFont(Style()->TextStyle(0).ToCharFormat().font());
}

TRVStyle* TRichView::Style() const
{
    return m_style ? m_style.data() : m_ownStyle;
}

bool TRichView::IsEmpty() const
{
    return document()->isEmpty();
}

void TRichView::Clear()
{
    document()->clear();
    document()->setDefaultFont(Style()->TextStyle(0).ToCharFormat().font());
    m_formatted = false;
}

bool TRichView::LoadTextFromStream(QIODevice& Stream, int StyleNo, int ParaNo, bool AsSingleParagraph)
{
    if (!Stream.isReadable())
        return false;
    return LoadTextFromStream(QByteArrayView(Stream.readAll()), StyleNo, ParaNo, AsSingleParagraph);
}

bool TRichView::LoadTextFromStream(QByteArrayView Bytes, int StyleNo, int ParaNo, bool AsSingleParagraph)
{
    const CodePageDecoder decoder(CodePageDecoder::LocaleCharset());
    AppendPlain(decoder.Decode(Bytes), StyleNo, ParaNo, AsSingleParagraph);
    return true;
}

bool TRichView::LoadTextFromStreamW(QIODevice& Stream, int StyleNo, int ParaNo, bool AsSingleParagraph)
{
    if (!Stream.isReadable())
        return false;
    return LoadTextFromStreamW(QByteArrayView(Stream.readAll()), StyleNo, ParaNo, AsSingleParagraph);
}

bool TRichView::LoadTextFromStreamW(QByteArrayView Bytes, int StyleNo, int ParaNo, bool AsSingleParagraph)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    qsizetype size = Bytes.size();
    bool bigEndian = false;
    qsizetype pos = 0;
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        pos = 2;
    } else if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        pos = 2;
        bigEndian = true;
    }
    QString text;
    text.reserve((size - pos) / 2);
    for (; pos + 1 < size; pos += 2)
        text.append(QChar(char16_t(bigEndian ? (p[pos] << 8) | p[pos + 1] : p[pos] | (p[pos + 1] << 8))));
    CodePageDecoder::ReplaceUnpairedSurrogates(text);
    AppendPlain(std::move(text), StyleNo, ParaNo, AsSingleParagraph);
    return true;
}

void TRichView::AppendPlain(QString text, int styleNo, int paraNo, bool singleParagraph)
{
    m_formatted = false;
    if (text.isEmpty())
        return;

    // Line ends become paragraph (or line) separators in place; other control characters would draw as
    // nothing or as boxes, so they show as U+FFFD.
    const QChar separator = singleParagraph ? QChar(QChar::LineSeparator) : QChar(QChar::ParagraphSeparator);
    qsizetype out = 0;
    const qsizetype size = text.size();
    QChar* chars = text.data();
    for (qsizetype in = 0; in < size; ++in) {
        const char16_t c = chars[in].unicode();
        if (c == u'\r') {
            if (in + 1 < size && chars[in + 1] == u'\n')
                ++in;
            chars[out++] = separator;
        } else if (c == u'\n' || c == QChar::ParagraphSeparator) {
            chars[out++] = separator;
        } else if ((c < 0x20 && c != u'\t') || c == 0x7F) {
            chars[out++] = QChar(QChar::ReplacementCharacter);
        } else {
            chars[out++] = chars[in];
        }
    }
    text.truncate(out);

    TRVStyle* style = Style();
    const TFontInfo& font = style->TextStyle(styleNo >= 0 && styleNo < style->TextStyleCount() ? styleNo : 0);
    const TParaInfo& para = style->ParaStyle(paraNo >= 0 && paraNo < style->ParaStyleCount() ? paraNo : 0);

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!IsEmpty())
        cursor.insertBlock();
    cursor.setBlockFormat(para.ToBlockFormat());
    cursor.insertText(text, font.ToCharFormat());
    cursor.endEditBlock();
}

bool TRichView::LoadRTF(const QString& FileName)
{
    m_formatted = false;
    QByteArray bytes;
    if (!ReadRegularFile(FileName, bytes))
        return false;

    TRVStyle* style = Style();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    RtfReader reader(cursor, style, style->TextStyle(0), !IsEmpty());
    const bool complete = reader.Read(bytes);
    cursor.endEditBlock();
    return complete;
}

void TRichView::Format()
{
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    m_formatted = true;
}
