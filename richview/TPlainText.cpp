#include "richview/TPlainText.h"

#include <algorithm>

QStringView TPlainText::Line(int i) const
{
    const qsizetype start = Starts[std::size_t(i)];
    qsizetype end = std::size_t(i) + 1 < Starts.size() ? qsizetype(Starts[std::size_t(i) + 1]) : Text.size();
    if (end > start && Text[end - 1] == u'\n')
        --end;
    return QStringView(Text).sliced(start, end - start);
}

void TPlainTextBuilder::Append(QStringView piece)
{
    qsizetype from = 0;
    const qsizetype size = piece.size();
    if (m_pendingCR && size > 0) {
        m_pendingCR = false;
        if (piece[0] == u'\n')
            from = 1;
    }
    qsizetype run = from;
    for (qsizetype i = from; i < size; ++i) {
        const char16_t c = piece[i].unicode();
        if ((c >= 0x20 && c != 0x7F && c != QChar::ParagraphSeparator) || c == u'\t')
            continue;
        Chars(piece.sliced(run, i - run));
        run = i + 1;
        if (c == u'\r') {
            if (i + 1 == size)
                m_pendingCR = true;
            else if (piece[i + 1] == u'\n')
                run = ++i + 1;
            LineEnd();
        } else if (c == u'\n' || c == QChar::ParagraphSeparator) {
            LineEnd();
        } else {
            Chars(u"\uFFFD");
        }
    }
    Chars(piece.sliced(run));
}

void TPlainTextBuilder::Chars(QStringView chars)
{
    while (!chars.isEmpty()) {
        if (m_lineChars >= TPlainText::kMaxLineChars) {
            m_text.Starts.push_back(std::uint32_t(m_text.Text.size()));
            m_lineChars = 0;
        }
        qsizetype take = std::min<qsizetype>(chars.size(), TPlainText::kMaxLineChars - m_lineChars);
        if (take < chars.size() && take > 1 && chars[take - 1].isHighSurrogate())
            --take; // a pair stays on one line
        m_text.Text.append(chars.first(take));
        m_lineChars += int(take);
        m_text.LongestLine = std::max(m_text.LongestLine, m_lineChars);
        chars = chars.sliced(take);
    }
}

void TPlainTextBuilder::LineEnd()
{
    m_text.Text.append(u'\n');
    m_text.Starts.push_back(std::uint32_t(m_text.Text.size()));
    m_lineChars = 0;
}

TPlainText TPlainTextBuilder::Take()
{
    m_lineChars = 0;
    m_pendingCR = false;
    return std::exchange(m_text, TPlainText());
}
