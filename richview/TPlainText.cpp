/*
 * Builds and reads the compact line index behind TPlainText. The builder takes character runs and
 * line ends from its LineSplitter, cuts lines at kMaxLineChars and records where each line starts.
 * LineStarts stores those starts as one-byte steps with group anchors, and operator[] adds them
 * back up into absolute offsets.
 */
#include "richview/TPlainText.h"

#include <algorithm>

void LineStarts::push_back(std::uint32_t start)
{
    const std::size_t line = m_steps.size();
    // A step of 255 or more is stored as kFar; unless the line opens a group, its exact start also
    // goes to m_far, because a group's first line is read from m_groups instead.
    const std::uint32_t step = line == 0 ? 0 : start - m_last;
    if (line % kGroup == 0)
        m_groups.push_back(start);
    if (step >= kFar && line % kGroup != 0)
        m_far.emplace_back(std::uint32_t(line), start);
    m_steps.push_back(std::uint8_t(std::min<std::uint32_t>(step, kFar)));
    m_last = start;
}

std::uint32_t LineStarts::operator[](std::size_t line) const
{
    std::size_t from = line - line % kGroup;
    std::uint32_t start = m_groups[from / kGroup];
    if (!m_far.empty()) {
        // The last far line at or before this one, within its group, is a start to add up from.
        const auto after = std::upper_bound(m_far.begin(), m_far.end(), line,
                                            [](std::size_t l, const auto& far) { return l < far.first; });
        if (after != m_far.begin() && std::prev(after)->first > from) {
            from = std::prev(after)->first;
            start = std::prev(after)->second;
        }
    }
    for (std::size_t i = from + 1; i <= line; ++i)
        start += m_steps[i];
    return start;
}

QStringView TPlainText::Line(int i) const
{
    const qsizetype start = Starts[std::size_t(i)];
    // The last line runs to the end of Text; a line cut at kMaxLineChars has no '\n' to drop.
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
    // A trailing '\n' therefore leaves an empty last line, so there is always one more line than
    // line ends.
    m_text.Starts.push_back(std::uint32_t(m_text.Text.size()));
    m_lineChars = 0;
}

TPlainText TPlainTextBuilder::Take()
{
    m_lineChars = 0;
    m_lines.Reset();
    // Leaves a fresh text with its single start at 0, so the builder can begin again.
    return std::exchange(m_text, TPlainText());
}
