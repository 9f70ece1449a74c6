#pragma once

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include "richview/LineSplitter.h"

// Bounds on the blocks a document is built of. Qt lays a block out as a whole, in time that grows with the
// square of its length when it has no break point and with the square of its format runs, and keeps a layout
// object for every block; so no block grows past kMaxBlockChars characters or kMaxRunsPerBlock looks, and past
// kFreeBlocks blocks further paragraphs share blocks as lines (U+2028) until a block is half full.
namespace TextBlocks {
constexpr int kMaxBlockChars = 2048;
constexpr int kMaxRunsPerBlock = 100;
constexpr int kFreeBlocks = 20000;
} // namespace TextBlocks

// Writes plain text into a document at a cursor, one look and one paragraph layout for all of it, keeping to
// the bounds above: a line longer than a block continues in the next block. Text comes in pieces of any size.
// Usable on any thread for a document that no view shows yet.
class PlainTextWriter
{
public:
    PlainTextWriter(const QTextCursor& cursor, const QTextCharFormat& look, const QTextBlockFormat& layout);

    // Text with line ends of any kind (CR LF, LF, CR, U+2029) and other control characters, which show as
    // U+FFFD (a tab stays). A CR at the end of a piece waits for the next piece (it may be the start of CR LF).
    // With singleParagraph, line ends become U+2028 within the paragraph.
    void Append(QStringView text, bool singleParagraph);
    // Writes what is still held. The writer can go on afterwards.
    void Finish();

private:
    void Chars(QStringView text);
    void LineEnd(bool singleParagraph);
    void Flush();

    QTextCursor m_cursor;
    QTextCharFormat m_look;
    QTextBlockFormat m_layout;
    QString m_pending;    // text of the current block not yet written
    int m_blockChars = 0; // characters of the current block, written or pending
    int m_blocks = 0;     // blocks begun by this writer
    LineSplitter m_lines;
};
