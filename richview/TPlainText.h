#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "richview/LineSplitter.h"

// Where the lines of a text start, ascending, in about a byte a line: a text of short lines (a file of line feeds
// alone has a line per byte) would otherwise spend more on its line starts than on its characters. Each line
// keeps its distance from the line before in a byte; a distance that does not fit is kept apart (those lines are
// long, so few), and every kGroup-th line its start, from which a lookup adds up at most kGroup - 1 distances.
class LineStarts
{
public:
    void push_back(std::uint32_t start);
    std::uint32_t operator[](std::size_t line) const;
    std::size_t size() const { return m_steps.size(); }

private:
    static constexpr std::size_t kGroup = 64;
    static constexpr std::uint8_t kFar = 255; // the distance is in m_far

    std::vector<std::uint8_t> m_steps;                          // per line: its distance from the one before
    std::vector<std::uint32_t> m_groups;                        // start of line kGroup * i
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_far; // line and start of each far one, by line
    std::uint32_t m_last = 0;                                   // start of the last line
};

// Plain text kept as lines for TPlainTextView: all the text in one string and where each line starts, with
// nothing per line beyond that start. A line longer than kMaxLineChars is cut into lines of that length (a
// fixed wrap), so no line costs more than that to draw. Built on any thread, then read-only.
struct TPlainText
{
    static constexpr int kMaxLineChars = 1000;

    QString Text;        // the text; a line that ended in the file keeps its '\n'
    LineStarts Starts;   // where each line starts in Text; never empty
    int LongestLine = 0; // in characters

    TPlainText() { Starts.push_back(0); }
    int LineCount() const { return int(Starts.size()); }
    // Line i without its '\n'.
    QStringView Line(int i) const;
};

// Builds a TPlainText from text that comes in pieces of any size. Line ends of every kind (CR LF, LF, CR,
// U+2029) become '\n'; other control characters show as U+FFFD (a tab stays).
class TPlainTextBuilder
{
public:
    void Append(QStringView piece);
    // The text so far (a copy), and the whole of it, taking it.
    TPlainText Copy() const { return m_text; }
    TPlainText Take();
    std::int64_t Size() const { return m_text.Text.size(); }

private:
    void Chars(QStringView chars);
    void LineEnd();

    TPlainText m_text;
    int m_lineChars = 0; // characters of the last line so far
    LineSplitter m_lines;
};
