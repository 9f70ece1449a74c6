/*
 * Implements TRichView as a stack of two views: a QTextBrowser for RTF and plain text loaded here,
 * and a TPlainTextView for plain text read elsewhere. Loads append to the rich document inside one
 * cursor edit block; plain text goes through PlainTextWriter and RTF through RtfReader, both
 * taking looks from Style(). ShowContent instead swaps in a document or text prepared elsewhere,
 * and DropContent (through ShowRich) undoes that before any other load. Loads, Clear and
 * ShowContent clear m_formatted, except ShowContent continuing shown plain text; only Format sets
 * it.
 */
#include "richview/TRichView.h"

#include "platform/CodePage.h"
#include "richview/CodePageDecoder.h"
#include "richview/RtfReader.h"
#include "richview/TRVLoader.h"
#include "richview/TextBlocks.h"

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
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(platform::PathToNativeQ(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info = {};
    // Anything but a regular file fails here, before a single byte is read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    content.clear();
    if (ok)
        content.reserve(qsizetype(info.st_size));
    char buffer[65536];
    // A read interrupted by a signal (EINTR) is retried; 0 means end of file.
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

TRichView::TRichView(QWidget* parent)
    : QStackedWidget(parent), m_rich(new QTextBrowser(this)), m_plain(new TPlainTextView(this)),
      m_ownStyle(new TRVStyle(this))
{
    m_rich->setObjectName(QStringLiteral("RichViewer"));
    m_rich->setReadOnly(true);
    m_rich->setOpenLinks(false);
    m_rich->setOpenExternalLinks(false);
    m_rich->setUndoRedoEnabled(false);
    m_plain->setObjectName(QStringLiteral("PlainViewer"));
    addWidget(m_rich);
    addWidget(m_plain);
    setCurrentWidget(m_rich);
    // Null selects the viewer's own component, so both views start in the font of its text style
    // 0.
    SetStyle(nullptr);
}

void TRichView::SetStyle(TRVStyle* style)
{
    m_style = style;
    const QFont font = Style()->TextStyle(0).ToCharFormat().font();
    m_rich->document()->setDefaultFont(font);
    m_plain->setFont(font);
}

QString TRichView::toPlainText() const
{
    return currentWidget() == m_plain ? m_plain->Text().Text : m_rich->document()->toPlainText();
}

QAbstractScrollArea* TRichView::Viewer() const
{
    return currentWidget() == m_plain ? static_cast<QAbstractScrollArea*>(m_plain) : m_rich;
}

TRVStyle* TRichView::Style() const
{
    // QPointer turns null when an outside component is destroyed, so the viewer falls back to its
    // own.
    return m_style ? m_style.data() : m_ownStyle;
}

bool TRichView::IsEmpty() const
{
    return m_rich->document()->isEmpty();
}

void TRichView::DropContent()
{
    // Plain text goes in every case; the rich document is replaced only when it came from
    // ShowContent.
    m_plain->SetText(nullptr);
    if (!m_content)
        return;
    m_rich->setDocument(nullptr); // a new empty document of its own
    // The new document has undo on again and the default font, so both are set as for the first
    // one.
    m_rich->setUndoRedoEnabled(false);
    m_rich->document()->setDefaultFont(Style()->TextStyle(0).ToCharFormat().font());
    // Deleted only after the browser lets go of it, so the view never holds a freed document; the
    // QPointer then reads null.
    delete m_content;
}

void TRichView::ShowRich()
{
    DropContent();
    setCurrentWidget(m_rich);
}

void TRichView::Clear()
{
    ShowRich();
    m_rich->document()->clear();
    // Text style 0 of the current component, which SetStyle may have changed since the document
    // was made.
    m_rich->document()->setDefaultFont(Style()->TextStyle(0).ToCharFormat().font());
    m_formatted = false;
}

void TRichView::ShowContent(TRVContent& content)
{
    if (content.Plain) {
        // Continuing text while the plain view already shows keeps that view's place and
        // formatting; otherwise the rich document is emptied and the result unformatted.
        if (!content.Continues || currentWidget() != m_plain) {
            ShowRich();
            m_rich->document()->clear();
            m_formatted = false;
        }
        m_plain->SetText(content.Plain, content.Continues);
        setCurrentWidget(m_plain);
        return;
    }
    DropContent();
    m_formatted = false;
    if (content.Document) {
        // Ownership moves from the unique_ptr to the viewer, which deletes it in DropContent.
        m_content = content.Document.release();
        m_content->setParent(this);
        TRVStyle* style = Style();
        // FindOrAdd skips looks the component already has, so showing the same content again does
        // not grow it.
        for (const TFontInfo& look : content.TextStyles)
            style->FindOrAddTextStyle(look);
        for (const TParaInfo& layout : content.ParaStyles)
            style->FindOrAddParaStyle(layout);
        m_rich->setDocument(m_content);
        m_rich->setUndoRedoEnabled(false);
    }
    setCurrentWidget(m_rich);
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
    // FF FE marks little-endian and FE FF big-endian; either way the two bytes are skipped.
    // Example: FE FF 00 41 gives "A".
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        pos = 2;
    } else if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        pos = 2;
        bigEndian = true;
    }
    QString text;
    text.reserve((size - pos) / 2);
    // pos + 1 < size drops an odd last byte: 5 bytes without a mark give 2 characters.
    for (; pos + 1 < size; pos += 2)
        text.append(QChar(char16_t(bigEndian ? (p[pos] << 8) | p[pos + 1] : p[pos] | (p[pos + 1] << 8))));
    CodePageDecoder::ReplaceUnpairedSurrogates(text);
    AppendPlain(std::move(text), StyleNo, ParaNo, AsSingleParagraph);
    return true;
}

void TRichView::AppendPlain(QStringView text, int styleNo, int paraNo, bool singleParagraph)
{
    ShowRich();
    m_formatted = false;
    // Empty text adds nothing, yet the rich view shows and the result is unformatted.
    if (text.isEmpty())
        return;

    TRVStyle* style = Style();
    // Numbers out of range fall back to style 0; StyleNo -1 uses text style 0.
    const TFontInfo& font = style->TextStyle(styleNo >= 0 && styleNo < style->TextStyleCount() ? styleNo : 0);
    const TParaInfo& para = style->ParaStyle(paraNo >= 0 && paraNo < style->ParaStyleCount() ? paraNo : 0);

    QTextCursor cursor(m_rich->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // An empty document's first block is used as is; otherwise the text starts a new paragraph.
    if (!IsEmpty())
        cursor.insertBlock();
    PlainTextWriter writer(cursor, font.ToCharFormat(), para.ToBlockFormat());
    writer.Append(text, singleParagraph);
    // Writes what the writer still holds; without it the end of the text would be lost.
    writer.Finish();
    cursor.endEditBlock();
}

bool TRichView::LoadRTF(const QString& FileName)
{
    ShowRich();
    m_formatted = false;
    QByteArray bytes;
    // A failed read still leaves the rich view showing and unformatted, with content from
    // ShowContent dropped.
    if (!ReadRegularFile(FileName, bytes))
        return false;

    TRVStyle* style = Style();
    QTextCursor cursor(m_rich->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // The last argument is taken before reading: whether the document held anything already.
    RtfReader reader(cursor, style, style->TextStyle(0), !IsEmpty());
    const bool complete = reader.Read(bytes);
    // The edit block is closed even when reading stops early, so what was read stays.
    cursor.endEditBlock();
    return complete;
}

void TRichView::Format()
{
    // Only the rich view has a text cursor to move; the plain view is only scrolled.
    if (currentWidget() == m_rich)
        m_rich->moveCursor(QTextCursor::Start);
    Viewer()->verticalScrollBar()->setValue(0);
    Viewer()->horizontalScrollBar()->setValue(0);
    m_formatted = true;
}
