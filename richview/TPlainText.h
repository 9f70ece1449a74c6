#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "richview/LineSplitter.h"

// Plain text kept as lines for TPlainTextView: all the text in one string and where each line starts, with
// nothing per line beyond that start. A line longer than kMaxLineChars is cut into lines of that length (a
// fixed wrap), so no line costs more than that to draw. Built on any thread, then read-only.
struct TPlainText
{
    static constexpr int kMaxLineChars = 1000;

    QString Text;                      // the text; a line that ended in the file keeps its '\n'
    std::vector<std::uint32_t> Starts; // where each line starts in Text; never empty
    int LongestLine = 0;               // in characters

    TPlainText() : Starts{0} {}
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
