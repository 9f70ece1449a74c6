#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <vector>

// One text style of the viewer: the look of a run of characters.
struct TFontInfo
{
    QString StyleName;
    QString FontName = QStringLiteral("Arial");
    double Size = 10; // points
    QColor Color = Qt::black;
    QColor BackColor; // invalid: no background
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    // Equal look; the style name does not count.
    bool SameAs(const TFontInfo& other) const;
    QTextCharFormat ToCharFormat() const;
};

// One paragraph style: alignment and spacing, in document pixels.
struct TParaInfo
{
    QString StyleName;
    Qt::Alignment Alignment = Qt::AlignLeft;
    double LeftIndent = 0;
    double RightIndent = 0;
    double FirstIndent = 0;
    double SpaceBefore = 0;
    double SpaceAfter = 0;

    bool SameAs(const TParaInfo& other) const;
    QTextBlockFormat ToBlockFormat() const;
};

// The style component of a TRichView: the collections of text and paragraph styles that the viewer's
// content refers to by number. It starts with six text styles in Arial (the first "Normal text") and two
// paragraph styles. Readers of formatted documents add the styles they need that are not there yet.
// Lives on the GUI thread with the viewer; not owned by the viewers that use it.
class TRVStyle : public QObject
{
    Q_OBJECT
public:
    explicit TRVStyle(QObject* parent = nullptr);

    int TextStyleCount() const { return int(m_textStyles.size()); }
    const TFontInfo& TextStyle(int index) const { return m_textStyles.at(std::size_t(index)); }
    int ParaStyleCount() const { return int(m_paraStyles.size()); }
    const TParaInfo& ParaStyle(int index) const { return m_paraStyles.at(std::size_t(index)); }

    // The number of a style that looks like `style`, adding it when there is none.
    int FindOrAddTextStyle(const TFontInfo& style);
    int FindOrAddParaStyle(const TParaInfo& style);
    // Appends without looking for an equal style; returns the new style's number.
    int AddTextStyle(const TFontInfo& style);
    int AddParaStyle(const TParaInfo& style);
    // The collections shrink back to the six text styles and two paragraph styles of a new component.
    void ResetStyles();

    // Keys that are equal exactly when two styles look the same (SameAs).
    static QByteArray Key(const TFontInfo& style);
    static QByteArray Key(const TParaInfo& style);

private:
    std::vector<TFontInfo> m_textStyles;
    std::vector<TParaInfo> m_paraStyles;
    QHash<QByteArray, int> m_textIndex; // look key -> first style with that look
    QHash<QByteArray, int> m_paraIndex;
};
