#include "richview/TextBlocks.h"

using namespace TextBlocks;

PlainTextWriter::PlainTextWriter(const QTextCursor& cursor, const QTextCharFormat& look, const QTextBlockFormat& layout)
    : m_cursor(cursor), m_look(look), m_layout(layout)
{
    m_cursor.setBlockFormat(m_layout);
    m_blockChars = m_cursor.block().length() - 1;
}

void PlainTextWriter::Append(QStringView text, bool singleParagraph)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    if (m_pendingCR && size > 0) {
        m_pendingCR = false;
        if (text[0] == u'\n')
            start = 1;
    }
    qsizetype run = start; // start of the characters since the last line end or control character
    for (qsizetype i = start; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != 0x7F && c != QChar::ParagraphSeparator)
            continue;
        if (c == u'\t')
            continue;
        Chars(text.sliced(run, i - run));
        run = i + 1;
        if (c == u'\r') {
            if (i + 1 == size) {
                m_pendingCR = true;
            } else if (text[i + 1] == u'\n') {
                ++i;
                run = i + 1;
            }
            LineEnd(singleParagraph);
        } else if (c == u'\n' || c == QChar::ParagraphSeparator) {
            LineEnd(singleParagraph);
        } else {
            Chars(u"\uFFFD");
        }
    }
    Chars(text.sliced(run));
}

void PlainTextWriter::Chars(QStringView text)
{
    while (!text.isEmpty()) {
        if (m_blockChars >= kMaxBlockChars) {
            Flush();
            m_cursor.insertBlock(m_layout, m_look);
            ++m_blocks;
            m_blockChars = 0;
        }
        qsizetype take = std::min<qsizetype>(text.size(), kMaxBlockChars - m_blockChars);
        if (take < text.size() && take > 1 && text[take - 1].isHighSurrogate())
            --take; // a pair stays in one block
        m_pending.append(text.first(take));
        m_blockChars += int(take);
        text = text.sliced(take);
    }
}

void PlainTextWriter::LineEnd(bool singleParagraph)
{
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
