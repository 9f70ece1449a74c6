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
    m_lines.Split(
        piece, [this](QStringView chars) { Chars(chars); }, [this] { LineEnd(); });
}

void TPlainTextBuilder::Chars(QStringView chars)
{
    while (!chars.isEmpty()) {
        if (m_lineChars >= TPlainText::kMaxLineChars) {
            // A line never starts with the second half of a pair: the first half comes along.
            qsizetype start = m_text.Text.size();
            if (chars.front().isLowSurrogate() && m_text.Text.back().isHighSurrogate())
                --start;
            m_text.Starts.push_back(std::uint32_t(start));
            m_lineChars = int(m_text.Text.size() - start);
        }
        const qsizetype take = std::min<qsizetype>(chars.size(), TPlainText::kMaxLineChars - m_lineChars);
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
    m_lines.Reset();
    return std::exchange(m_text, TPlainText());
}
