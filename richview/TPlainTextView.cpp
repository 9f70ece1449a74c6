#include "richview/TPlainTextView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kMargin = 4;
}

TPlainTextView::TPlainTextView(QWidget* parent)
    : QAbstractScrollArea(parent), m_text(std::make_shared<const TPlainText>())
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    UpdateScrollBars();
}

void TPlainTextView::SetText(std::shared_ptr<const TPlainText> text, bool keepPosition)
{
    const int top = keepPosition ? verticalScrollBar()->value() : 0;
    const int left = keepPosition ? horizontalScrollBar()->value() : 0;
    m_text = text ? std::move(text) : std::make_shared<const TPlainText>();
    UpdateScrollBars();
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
    viewport()->update();
}

int TPlainTextView::TopLine() const
{
    return verticalScrollBar()->value();
}

int TPlainTextView::VisibleLines() const
{
    return std::max(1, (viewport()->height() - kMargin) / std::max(1, fontMetrics().lineSpacing()));
}

void TPlainTextView::UpdateScrollBars()
{
    const int visible = VisibleLines();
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

void TPlainTextView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int lineHeight = fontMetrics().lineSpacing();
    const int first = verticalScrollBar()->value();
    const int last = std::min(m_text->LineCount(), first + VisibleLines() + 1);
    const int left = kMargin - horizontalScrollBar()->value();
    for (int i = first, y = kMargin; i < last; ++i, y += lineHeight) {
        const QStringView line = m_text->Line(i);
        if (line.isEmpty())
            continue;
        const int width = viewport()->width() + int(line.size()) * fontMetrics().maxWidth(); // nothing is cut
        painter.drawText(QRect(left, y, width, lineHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs, line.toString());
    }
}

void TPlainTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TPlainTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateScrollBars();
}

void TPlainTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                        : QAbstractSlider::SliderToMaximum);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
