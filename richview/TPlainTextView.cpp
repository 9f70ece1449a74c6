/*
 * Shows a shared, read-only TPlainText in a scroll area whose vertical unit is a line and whose
 * horizontal unit is a pixel. Selection is an anchor and a cursor Position (line and column),
 * clamped to the text and changed by clicks, double clicks, drags and auto-scroll. Painting and
 * hit testing both lay out a single line through LayOut. Painting is time-sliced: a paint that
 * runs past s_paintSliceMs, including the font lookups of scripts not yet seen, queues the rest of
 * the exposed area for a later pass. m_lookUpLine and m_lookUpAt let that font lookup resume where
 * it stopped.
 */
#include "richview/TPlainTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>

namespace {
constexpr int kMargin = 4;
constexpr int kAutoScrollMs = 50;
constexpr qsizetype kLookUpChars = 32; // characters laid out at a time to look up their fonts

// X11's middle-button paste takes the text last selected with the mouse.
void ShareSelection(const TPlainTextView& view)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (view.HasSelection() && clipboard->supportsSelection())
        clipboard->setText(view.SelectedText(), QClipboard::Selection);
}
} // namespace

TPlainTextView::TPlainTextView(QWidget* parent)
    : QAbstractScrollArea(parent), m_text(std::make_shared<const TPlainText>())
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    UpdateScrollBars();
}

void TPlainTextView::SetText(std::shared_ptr<const TPlainText> text, bool keepPosition)
{
    const int top = keepPosition ? verticalScrollBar()->value() : 0;
    const int left = keepPosition ? horizontalScrollBar()->value() : 0;
    m_text = text ? std::move(text) : std::make_shared<const TPlainText>();
    // The resume point is a pointer into the old text's data, so it is cleared in case the new
    // text reuses that address.
    m_lookUpLine = nullptr;
    if (keepPosition) {
        // Keeps the selection but clamps it to the new text's lines and columns.
        Select(m_anchor, m_cursor);
    } else {
        m_anchor = m_cursor = Position();
        m_dragging = false;
        m_autoScroll.stop();
    }
    // The ranges are updated first, so the saved scroll values are clamped to the new text's size.
    UpdateScrollBars();
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
    viewport()->update();
}

int TPlainTextView::TopLine() const
{
    return verticalScrollBar()->value();
}

void TPlainTextView::Select(Position anchor, Position cursor)
{
    const auto clamp = [this](Position p) {
        p.Line = std::clamp(p.Line, 0, m_text->LineCount() - 1);
        // A column can reach the line's length, just before its '\n', but never past it.
        p.Column = std::clamp(p.Column, 0, int(m_text->Line(p.Line).size()));
        return p;
    };
    m_anchor = clamp(anchor);
    m_cursor = clamp(cursor);
    viewport()->update();
}

void TPlainTextView::SelectAll()
{
    const int last = m_text->LineCount() - 1;
    Select(Position(), Position{last, int(m_text->Line(last).size())});
}

qsizetype TPlainTextView::Offset(Position position) const
{
    // Position.Line must be a valid line; the result indexes into Text.
    return qsizetype(m_text->Starts[std::size_t(position.Line)]) + position.Column;
}

QString TPlainTextView::SelectedText() const
{
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    const qsizetype begin = Offset(from);
    // The span between the two offsets includes the '\n' of each line that ended in the file, so
    // copied text has line feeds there but none where a long line was cut. The copy is capped at
    // kMaxCopyChars.
    qsizetype size = std::min(Offset(to) - begin, kMaxCopyChars);
    if (size < Offset(to) - begin && size > 0 && m_text->Text[begin + size - 1].isHighSurrogate())
        --size; // a pair is copied whole or not at all
    return m_text->Text.mid(begin, size);
}

void TPlainTextView::Copy()
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

int TPlainTextView::VisibleLines() const
{
    // Only whole rows below the top margin are counted, and at least one, so a tiny viewport still
    // scrolls by one line.
    return std::max(1, (viewport()->height() - kMargin) / std::max(1, fontMetrics().lineSpacing()));
}

void TPlainTextView::UpdateScrollBars()
{
    const int visible = VisibleLines();
    // The range ends where the last line sits on the last whole row, not at the last line on top.
    verticalScrollBar()->setRange(0, std::max(0, m_text->LineCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The widest line is not measured (that would mean laying out every line): its length in average
    // characters stands in, so the sideways range may run a little long.
    const int width = m_text->LongestLine * fontMetrics().averageCharWidth() + 2 * kMargin;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

// One line on one row, tabs expanded; painting and hit testing share it so they agree on every column.
void TPlainTextView::LayOut(QTextLayout& layout, int line) const
{
    layout.setText(m_text->Line(line).toString());
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

TPlainTextView::Position TPlainTextView::PositionAt(QPoint point, bool onCharacter) const
{
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const int y = point.y() - kMargin;
    // Floor division, so a point just above the margin falls on the row above TopLine rather than
    // being truncated to TopLine. For example, with y = -1 and a line height of 20, the result is
    // TopLine - 1.
    const int line = TopLine() + (y >= 0 ? y / lineHeight : -((lineHeight - 1 - y) / lineHeight));
    if (line < 0)
        return Position();
    const int last = m_text->LineCount() - 1;
    if (line > last)
        return Position{last, int(m_text->Line(last).size())};
    QTextLayout layout;
    LayOut(layout, line);
    const QTextLine row = layout.lineAt(0);
    const int x = point.x() - kMargin + horizontalScrollBar()->value();
    // A double click asks for the character under the point; other calls ask for the nearest gap
    // between characters.
    const auto mode = onCharacter ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters;
    return Position{line, row.isValid() ? row.xToCursor(x, mode) : 0};
}

void TPlainTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const QRect area = event->rect();
    const int top = verticalScrollBar()->value();
    const int first = top + std::max(0, area.top() - kMargin) / lineHeight;
    // last is exclusive, one past the row that holds the area's bottom, capped at the line count.
    const int last = std::min(m_text->LineCount(), top + std::max(0, area.bottom() - kMargin) / lineHeight + 1);
    const int left = kMargin - horizontalScrollBar()->value();
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    // A paint takes a slice of time, and then leaves the rows from y down to a later pass of the event loop, so
    // that a page in many scripts new to the view does not hold the window's thread for all their font lookups.
    QElapsedTimer clock;
    clock.start();
    const auto leaveFrom = [this, area](int y) {
        // QRect's bottom is inclusive, hence the + 1. The update is queued so that the events
        // waiting in the loop run before the rest is painted.
        const QRect rest(area.left(), y, area.width(), area.bottom() - y + 1);
        QMetaObject::invokeMethod(
            this, [this, rest] { viewport()->update(rest); }, Qt::QueuedConnection);
    };
    for (int i = first; i < last; ++i) {
        const int y = kMargin + (i - top) * lineHeight;
        // The first row is always painted, so each pass makes progress even when the slice is
        // already used.
        if (i > first && clock.elapsed() >= s_paintSliceMs) {
            leaveFrom(y);
            break;
        }
        const bool inSelection = from < to && from.Line <= i && i <= to.Line;
        // An empty, unselected line draws nothing and needs no layout.
        if (m_text->Line(i).isEmpty() && !inSelection)
            continue;
        // Fails only when the slice runs out during the lookup. The row is then left to the queued
        // pass, which resumes the lookup at m_lookUpAt.
        if (!LookUpFonts(m_text->Line(i), clock, i == first)) {
            leaveFrom(y);
            break;
        }
        QTextLayout layout;
        LayOut(layout, i);
        QList<QTextLayout::FormatRange> ranges;
        if (inSelection) {
            const int begin = i == from.Line ? from.Column : 0;
            const int end = i == to.Line ? to.Column : int(m_text->Line(i).size());
            if (end > begin)
                ranges.append({begin, end - begin, selected});
            // A selected line end shows as a space after the line.
            const std::size_t next = std::size_t(i) + 1;
            // i < to.Line means line i + 1 exists. Only a line that ended with '\n' gets the
            // marker; a line cut at kMaxLineChars continues on the next row.
            if (i < to.Line && m_text->Text[qsizetype(m_text->Starts[next]) - 1] == u'\n')
                painter.fillRect(QRectF(left + layout.lineAt(0).naturalTextWidth(), y,
                                        fontMetrics().horizontalAdvance(u' '), lineHeight),
                                 selected.background());
        }
        layout.draw(&painter, QPointF(left, y), ranges);
    }
}

bool TPlainTextView::LookUpFonts(QStringView line, const QElapsedTimer& clock, bool atLeastOne)
{
    // One bit per Unicode script found in the line. A surrogate pair counts as one character, so
    // its script is that of the combined code point.
    std::bitset<QChar::ScriptCount> scripts;
    for (qsizetype at = 0; at < line.size(); ++at) {
        char32_t c = line[at].unicode();
        if (line[at].isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[at], line[at + 1]);
            ++at;
        }
        scripts.set(QChar::script(c));
    }
    scripts.reset(QChar::Script_Common); // Common and Inherited characters are laid out with the script around them
    scripts.reset(QChar::Script_Inherited);
    // Scripts are marked known only once a whole line using them has been laid out, below.
    if ((scripts & ~m_knownScripts).none())
        return true;
    // The line is laid out in short pieces, each a font lookup or a few, until the slice is over.
    if (m_lookUpLine != line.data()) {
        m_lookUpLine = line.data();
        m_lookUpAt = 0;
    }
    for (bool first = true; m_lookUpAt < line.size(); first = false) {
        // The first piece of the first painted row is always laid out. This keeps a paint that
        // starts with the slice already spent from queueing itself again without progress.
        if (!(first && atLeastOne) && clock.elapsed() >= s_paintSliceMs)
            return false;
        qsizetype size = std::min<qsizetype>(kLookUpChars, line.size() - m_lookUpAt);
        // A piece never ends between the halves of a pair, so it can be 33 characters long.
        if (m_lookUpAt + size < line.size() && line[m_lookUpAt + size].isLowSurrogate())
            ++size;
        // Only laid out, never drawn: the layout makes the font lookups happen for the scripts in
        // this piece.
        QTextLayout piece(line.sliced(m_lookUpAt, size).toString(), font());
        piece.beginLayout();
        piece.createLine();
        piece.endLayout();
        m_lookUpAt += size;
    }
    m_knownScripts |= scripts;
    m_lookUpLine = nullptr;
    return true;
}

void TPlainTextView::SetPaintSlice(int milliseconds)
{
    // s_paintSliceMs is static and shared by every view.
    s_paintSliceMs = milliseconds;
}

void TPlainTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TPlainTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Known scripts were looked up for the old font, and line height and character width
        // change with it.
        m_knownScripts.reset();
        UpdateScrollBars();
    }
}

bool TPlainTextView::event(QEvent* event)
{
    // Copy and Select All go to the text, not to a window's shortcut for the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override delivers these keys to keyPressEvent, and the window's
            // shortcut does not fire.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TPlainTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // Home and End scroll to the top or bottom; there is no text cursor to move. Other keys go to
    // the scroll area's own scrolling.
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                        : QAbstractSlider::SliderToMaximum);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TPlainTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = PositionAt(event->position().toPoint());
    // Shift keeps the existing anchor, so the click extends the selection.
    Select(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_dragging = true;
}

void TPlainTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        DragTo(event->position().toPoint());
}

void TPlainTextView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that ends a drag begun by a left press shares the selection.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_autoScroll.stop();
    ShareSelection(*this);
}

void TPlainTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = PositionAt(event->position().toPoint(), true);
    const QString line = m_text->Line(at.Line).toString();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(at.Column);
    // For example, in "hello world" a click on column 7 is not at a boundary, so begin is the
    // previous boundary 6; end is the next boundary 11, which selects "world". A result of -1 (no
    // boundary) becomes the line start or end.
    const int begin = words.isAtBoundary() ? at.Column : int(words.toPreviousBoundary());
    words.setPosition(at.Column);
    const int end = words.toNextBoundary();
    Select(Position{at.Line, std::max(0, begin)}, Position{at.Line, end < 0 ? int(line.size()) : end});
    m_dragging = false;
    ShareSelection(*this);
}

void TPlainTextView::DragTo(QPoint point)
{
    m_dragPoint = point;
    // Inside the viewport the pointer selects directly; outside it, a timer scrolls every
    // kAutoScrollMs.
    if (viewport()->rect().contains(point))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(kAutoScrollMs, this);
    Select(m_anchor, PositionAt(point));
}

void TPlainTextView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_autoScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QRect area = viewport()->rect();
    // Each tick scrolls one step toward the pointer on each axis it lies beyond, up to 20 lines a
    // second.
    if (m_dragPoint.y() < area.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.y() > area.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (m_dragPoint.x() < area.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.x() > area.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The same point now falls on newly scrolled-in text, so the selection grows with the scroll.
    DragTo(m_dragPoint);
}

void TPlainTextView::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    // popup() does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto withKeys = [](const QString& text, QKeySequence::StandardKey keys) {
        // The text after the tab shows as the menu's shortcut column.
        return text + u'\t' + QKeySequence(keys).toString(QKeySequence::NativeText);
    };
    QAction* copy = menu->addAction(withKeys(tr("&Copy"), QKeySequence::Copy), this, &TPlainTextView::Copy);
    copy->setObjectName(QStringLiteral("PlainViewerCopy"));
    copy->setEnabled(HasSelection());
    menu->addSeparator();
    QAction* all =
        menu->addAction(withKeys(tr("Select All"), QKeySequence::SelectAll), this, &TPlainTextView::SelectAll);
    all->setObjectName(QStringLiteral("PlainViewerSelectAll"));
    all->setEnabled(!m_text->Text.isEmpty());
    menu->popup(event->globalPos());
}
