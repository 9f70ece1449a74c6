#pragma once

#include <QChar>
#include <QStringView>

// Splits text that comes in pieces of any size into runs of characters and line ends. Line ends of every kind
// (CR LF, LF, CR, U+2029) are one line end each; other control characters come as U+FFFD (a tab stays). A CR at
// the end of a piece waits for the next piece, which may begin with the LF of the same line end.
class LineSplitter
{
public:
    // chars(QStringView) gets each run of characters, lineEnd() each line end, in order.
    template <class Chars, class LineEnd> void Split(QStringView piece, Chars&& chars, LineEnd&& lineEnd)
    {
        qsizetype from = 0;
        const qsizetype size = piece.size();
        if (m_pendingCR && size > 0) {
            m_pendingCR = false;
            if (piece[0] == u'\n')
                from = 1;
        }
        qsizetype run = from; // start of the characters since the last line end or control character
        for (qsizetype i = from; i < size; ++i) {
            const char16_t c = piece[i].unicode();
            if ((c >= 0x20 && c != 0x7F && c != QChar::ParagraphSeparator) || c == u'\t')
                continue;
            chars(piece.sliced(run, i - run));
            run = i + 1;
            if (c == u'\r') {
                if (i + 1 == size)
                    m_pendingCR = true;
                else if (piece[i + 1] == u'\n')
                    run = ++i + 1;
                lineEnd();
            } else if (c == u'\n' || c == QChar::ParagraphSeparator) {
                lineEnd();
            } else {
                chars(QStringView(u"\uFFFD"));
            }
        }
        chars(piece.sliced(run));
    }

    void Reset() { m_pendingCR = false; }

private:
    bool m_pendingCR = false; // the last piece ended in CR
};
