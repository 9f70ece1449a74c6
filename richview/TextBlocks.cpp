/*
 * PlainTextWriter hands text to a LineSplitter, which calls Chars for character runs and LineEnd
 * for each line end. Chars gathers characters in m_pending and cuts to a new block at
 * kMaxBlockChars; LineEnd starts a block or adds U+2028. Pending text reaches the document in one
 * insertText on Flush, so Finish must follow the last Append.
 */
#include "richview/TextBlocks.h"

using namespace TextBlocks;

PlainTextWriter::PlainTextWriter(const QTextCursor& cursor, const QTextCharFormat& look, const QTextBlockFormat& layout)
    : m_cursor(cursor), m_look(look), m_layout(layout)
{
    m_cursor.setBlockFormat(m_layout);
    // Characters already in the cursor's block count toward its bound; length() includes the block
    // end.
    m_blockChars = m_cursor.block().length() - 1;
}

void PlainTextWriter::Append(QStringView text, bool singleParagraph)
{
    m_lines.Split(
        text, [this](QStringView chars) { Chars(chars); }, [this, singleParagraph] { LineEnd(singleParagraph); });
}

void PlainTextWriter::Chars(QStringView text)
{
    while (!text.isEmpty()) {
        if (m_blockChars >= kMaxBlockChars) {
            // A block never starts with the second half of a pair: the first half comes along.
            QString carried;
            if (text.front().isLowSurrogate() && !m_pending.isEmpty() && m_pending.back().isHighSurrogate()) {
                carried = m_pending.back();
                m_pending.chop(1);
            }
            Flush();
            m_cursor.insertBlock(m_layout, m_look);
            ++m_blocks;
            m_pending = carried;
            m_blockChars = int(carried.size());
        }
        // Example: at 2040 characters a 20-character run adds 8 here and the next loop begins a
        // block for the other 12.
        const qsizetype take = std::min<qsizetype>(text.size(), kMaxBlockChars - m_blockChars);
        m_pending.append(text.first(take));
        m_blockChars += int(take);
        text = text.sliced(take);
    }
}

void PlainTextWriter::LineEnd(bool singleParagraph)
{
    // Example: past 20000 blocks, a block of 500 characters takes U+2028; one of 1024 or more ends
    // the block.
    if (singleParagraph || (m_blocks >= kFreeBlocks && m_blockChars < kMaxBlockChars / 2)) {
        m_pending.append(QChar(QChar::LineSeparator));
        ++m_blockChars;
        return;
    }
    Flush();
    m_cursor.insertBlock(m_layout, m_look);
    ++m_blocks;
    m_blockChars = 0;
}

void PlainTextWriter::Flush()
{
    if (m_pending.isEmpty())
        return;
    m_cursor.insertText(m_pending, m_look);
    m_pending.clear();
}

void PlainTextWriter::Finish()
{
    Flush();
}
