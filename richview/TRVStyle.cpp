/*
 * Holds the text and paragraph styles of a rich view, turns them into Qt formats, and finds or
 * adds a style by its look. Each list keeps every style added, in order, with a hash from a byte
 * key of the look (not the name) to the first index with that look; FindOrAdd reuses that index,
 * Add always appends. ResetStyles refills both lists with six text styles and two paragraph
 * styles.
 */
#include "richview/TRVStyle.h"

#include <QFont>

// StyleName takes no part here, as in Key, so two styles that look alike compare equal.
bool TFontInfo::SameAs(const TFontInfo& other) const
{
    return FontName == other.FontName && Size == other.Size && Color == other.Color && BackColor == other.BackColor &&
           Bold == other.Bold && Italic == other.Italic && Underline == other.Underline && StrikeOut == other.StrikeOut;
}

QTextCharFormat TFontInfo::ToCharFormat() const
{
    QTextCharFormat format;
    format.setFontFamilies({FontName});
    format.setFontPointSize(Size);
    format.setFontWeight(Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(Italic);
    format.setFontUnderline(Underline);
    format.setFontStrikeOut(StrikeOut);
    format.setForeground(Color);
    // An invalid BackColor leaves the background unset instead of painting one.
    if (BackColor.isValid())
        format.setBackground(BackColor);
    return format;
}

bool TParaInfo::SameAs(const TParaInfo& other) const
{
    return Alignment == other.Alignment && LeftIndent == other.LeftIndent && RightIndent == other.RightIndent &&
           FirstIndent == other.FirstIndent && SpaceBefore == other.SpaceBefore && SpaceAfter == other.SpaceAfter;
}

QTextBlockFormat TParaInfo::ToBlockFormat() const
{
    QTextBlockFormat format;
    format.setAlignment(Alignment);
    format.setLeftMargin(LeftIndent);
    format.setRightMargin(RightIndent);
    format.setTextIndent(FirstIndent);
    format.setTopMargin(SpaceBefore);
    format.setBottomMargin(SpaceAfter);
    return format;
}

TRVStyle::TRVStyle(QObject* parent) : QObject(parent)
{
    ResetStyles();
}

void TRVStyle::ResetStyles()
{
    m_textStyles.clear();
    m_paraStyles.clear();
    m_textIndex.clear();
    m_paraIndex.clear();

    auto text = [this](const char* name, QColor color, bool bold, bool italic, bool underline) {
        TFontInfo style;
        style.StyleName = QString::fromLatin1(name);
        style.Color = color;
        style.Bold = bold;
        style.Italic = italic;
        style.Underline = underline;
        AddTextStyle(style);
    };
    text("Normal text", Qt::black, false, false, false);
    text("Heading", Qt::blue, true, false, false);
    text("Subheading", QColor(0, 0, 128), true, false, false);
    text("Keywords", QColor(128, 0, 0), false, true, false);
    text("Jump 1", QColor(0, 128, 0), false, false, true);
    // Jump 2 looks just like Jump 1, so it gets index 5 in the list while the hash keeps that look
    // at 4, and FindOrAddTextStyle returns 4 for it.
    text("Jump 2", QColor(0, 128, 0), false, false, true);

    TParaInfo para;
    para.StyleName = QStringLiteral("Paragraph Style");
    AddParaStyle(para);
    para.StyleName = QStringLiteral("Centered");
    para.Alignment = Qt::AlignHCenter;
    AddParaStyle(para);
}

namespace {

// Copies the value's bytes as they lie in memory, so a key is only comparable within one process.
template <typename T> void AppendRaw(QByteArray& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

} // namespace

QByteArray TRVStyle::Key(const TFontInfo& s)
{
    QByteArray key;
    key.reserve(64 + s.FontName.size() * 2);
    AppendRaw(key, s.Size);
    // An invalid color keys as -1, which no rgba value widened to qint64 can equal, since rgba is
    // a 32-bit unsigned value.
    AppendRaw(key, s.Color.isValid() ? qint64(s.Color.rgba()) : -1LL);
    AppendRaw(key, s.BackColor.isValid() ? qint64(s.BackColor.rgba()) : -1LL);
    // The flags pack into one byte: Bold 1, Italic 2, Underline 4, StrikeOut 8; bold and
    // underlined gives 5.
    key.append(char(s.Bold | s.Italic << 1 | s.Underline << 2 | s.StrikeOut << 3));
    // The name goes last, after fields of fixed size, so keys of different names cannot run into
    // each other's fixed part.
    key.append(reinterpret_cast<const char*>(s.FontName.utf16()), s.FontName.size() * 2);
    return key;
}

QByteArray TRVStyle::Key(const TParaInfo& s)
{
    QByteArray key;
    AppendRaw(key, int(s.Alignment));
    for (double value : {s.LeftIndent, s.RightIndent, s.FirstIndent, s.SpaceBefore, s.SpaceAfter})
        AppendRaw(key, value);
    return key;
}

int TRVStyle::AddTextStyle(const TFontInfo& style)
{
    m_textStyles.push_back(style);
    int index = int(m_textStyles.size()) - 1;
    if (!m_textIndex.contains(Key(style))) // a later equal style never hides the first
        m_textIndex.insert(Key(style), index);
    return index;
}

int TRVStyle::AddParaStyle(const TParaInfo& style)
{
    m_paraStyles.push_back(style);
    int index = int(m_paraStyles.size()) - 1;
    // As in AddTextStyle, the first style with a look keeps the key.
    if (!m_paraIndex.contains(Key(style)))
        m_paraIndex.insert(Key(style), index);
    return index;
}

// Returns an existing index when the look is known, even one added under another name.
int TRVStyle::FindOrAddTextStyle(const TFontInfo& style)
{
    auto found = m_textIndex.constFind(Key(style));
    if (found != m_textIndex.constEnd())
        return found.value();
    return AddTextStyle(style);
}

int TRVStyle::FindOrAddParaStyle(const TParaInfo& style)
{
    auto found = m_paraIndex.constFind(Key(style));
    if (found != m_paraIndex.constEnd())
        return found.value();
    return AddParaStyle(style);
}
