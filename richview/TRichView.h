#pragma once

#include "richview/TPlainTextView.h"
#include "richview/TRVStyle.h"

#include <QByteArrayView>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QTextBrowser>

class QIODevice;
struct TRVContent;

// A read-only viewer of plain and rich text. Loading appends to the content: call Clear first for a new
// document, then Format when loading is done (it shows the document from its top and marks it formatted).
// Text takes its look from the style component (Style()); RTF adds the looks and paragraph layouts it needs
// to that component. GUI thread only.
//
// The loads here run on the calling thread and suit small texts. Content read elsewhere (TRVLoader) is shown
// with ShowContent: plain text then goes to a view that draws only the lines in sight.
class TRichView : public QStackedWidget
{
    Q_OBJECT
public:
    explicit TRichView(QWidget* parent = nullptr);

    // The style component; not owned. Null (or a component that is destroyed) means the viewer's own.
    void SetStyle(TRVStyle* style);
    TRVStyle* Style() const;

    // Empties the viewer; the result is unformatted.
    void Clear();

    // Plain text in the locale's 8-bit character set (bytes it cannot decode show as windows-1252
    // characters), from the stream's position to its end; the position ends at the end. CR LF, LF and CR end
    // paragraphs, or lines within one paragraph when AsSingleParagraph is set. StyleNo and ParaNo pick the
    // text and paragraph style; a number out of range (such as -1) means style 0. The text starts a new
    // paragraph unless the viewer is empty. Returns false only when the stream cannot be read.
    bool LoadTextFromStream(QIODevice& Stream, int StyleNo, int ParaNo, bool AsSingleParagraph);
    bool LoadTextFromStream(QByteArrayView Bytes, int StyleNo, int ParaNo, bool AsSingleParagraph);

    // The same for UTF-16 text: a byte-order mark (FF FE or FE FF) selects the byte order and is not shown;
    // without one the text is little-endian. Unpaired surrogates show as U+FFFD, an odd last byte is ignored.
    bool LoadTextFromStreamW(QIODevice& Stream, int StyleNo, int ParaNo, bool AsSingleParagraph);
    bool LoadTextFromStreamW(QByteArrayView Bytes, int StyleNo, int ParaNo, bool AsSingleParagraph);

    // An RTF file. False when the file cannot be read, is not RTF (nothing is added) or is damaged (what was
    // read before the damage stays).
    bool LoadRTF(const QString& FileName);

    // Replaces the content with one read elsewhere (a document is taken over); RTF's looks and layouts join the
    // style component. The result is unformatted, except for the whole of a text whose start is shown already,
    // which keeps the place and formatting of that start.
    void ShowContent(TRVContent& content);

    // Lays the content out for showing, from its top.
    void Format();
    // True after Format until the next Clear or load.
    bool IsFormatted() const { return m_formatted; }

    // The rich document (empty while plain text shows), the text shown (line and paragraph ends as '\n') and
    // the view that shows it.
    QTextDocument* document() const { return m_rich->document(); }
    QString toPlainText() const;
    QAbstractScrollArea* Viewer() const;
    // The views of rich and of plain text.
    QTextBrowser* RichViewer() const { return m_rich; }
    TPlainTextView* PlainViewer() const { return m_plain; }

private:
    void AppendPlain(QStringView text, int styleNo, int paraNo, bool singleParagraph);
    bool IsEmpty() const;
    void DropContent();
    void ShowRich();

    QTextBrowser* m_rich;
    TPlainTextView* m_plain;
    QPointer<QTextDocument> m_content; // shown by ShowContent; owned
    TRVStyle* m_ownStyle;
    QPointer<TRVStyle> m_style;
    bool m_formatted = false;
};
