#pragma once

#include "richview/TPlainText.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <bitset>
#include <memory>

class QElapsedTimer;
class QTextLayout;

// A read-only view of a TPlainText that draws only the lines in sight, so its cost does not grow with the
// text: scrolling is by whole lines, a line wider than the view scrolls sideways. Text can be selected with
// the mouse and copied; a copy holds at most kMaxCopyChars characters. GUI thread only.
class TPlainTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // 64 MiB of UTF-16.
    static constexpr qsizetype kMaxCopyChars = qsizetype(32) * 1024 * 1024;

    // A place between two characters: a line and a column (in UTF-16 units) within it.
    struct Position
    {
        int Line = 0;
        int Column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    explicit TPlainTextView(QWidget* parent = nullptr);

    // Shows the text from its first line; with keepPosition, from the line that was at the top, keeping the
    // selection (the text must then begin with the one shown before).
    void SetText(std::shared_ptr<const TPlainText> text, bool keepPosition = false);
    const TPlainText& Text() const { return *m_text; }
    int TopLine() const;

    // The selection runs between the anchor and the cursor, either way round; empty when they meet.
    void Select(Position anchor, Position cursor);
    void SelectAll();
    bool HasSelection() const { return m_anchor != m_cursor; }
    // The selected text, cut after kMaxCopyChars characters.
    QString SelectedText() const;
    // Puts the selected text on the clipboard; nothing happens without a selection.
    void Copy();

    // A paint that has drawn rows for this long leaves the rest to a later pass of the event loop (at least one
    // row a pass); tests set 0 to draw a row a pass.
    static constexpr int kPaintSliceMs = 16;
    static void SetPaintSlice(int milliseconds);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void UpdateScrollBars();
    int VisibleLines() const;
    void LayOut(QTextLayout& layout, int line) const;
    // The place nearest a point, or with onCharacter the place before the character under it.
    Position PositionAt(QPoint point, bool onCharacter = false) const;
    qsizetype Offset(Position position) const;
    void DragTo(QPoint point);
    // Qt looks for a font that has a script's characters the first time the script is met, which takes milliseconds
    // a script (text that is not UTF-8 decodes to dozens of them). A line with a script new to the view is laid
    // out in pieces first, to make those lookups, until the paint's time slice is over (at least one piece with
    // atLeastOne); a later call goes on where it stopped. True when the line's fonts are all known.
    bool LookUpFonts(QStringView line, const QElapsedTimer& clock, bool atLeastOne);

    static inline int s_paintSliceMs = kPaintSliceMs;

    std::shared_ptr<const TPlainText> m_text;
    std::bitset<QChar::ScriptCount> m_knownScripts; // scripts whose fonts were looked up in the current font
    const QChar* m_lookUpLine = nullptr;            // the line whose fonts are being looked up, and how far
    qsizetype m_lookUpAt = 0;
    Position m_anchor;
    Position m_cursor;
    bool m_dragging = false;
    QPoint m_dragPoint;       // where the mouse is while dragging, in viewport coordinates
    QBasicTimer m_autoScroll; // runs while a drag is outside the viewport
};
