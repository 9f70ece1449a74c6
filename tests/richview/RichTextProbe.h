#pragma once

#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <optional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Reads back what a document holds: its paragraphs joined with '\n' (raw characters, no substitution of
// no-break spaces or line separators) and the character format of the run that holds a given text.
inline QString Paragraphs(const QTextDocument& doc)
{
    QString text;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

inline std::optional<QTextCharFormat> FormatOf(const QTextDocument& doc, const QString& needle)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(needle))
                return it.fragment().charFormat();
        }
    }
    return std::nullopt;
}

inline std::optional<QTextBlock> BlockOf(const QTextDocument& doc, const QString& needle)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(needle))
            return block;
    }
    return std::nullopt;
}
