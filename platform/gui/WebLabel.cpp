/*
 * Makes a QLabel behave as a link. The constructor sets a pointing cursor, no focus, plain text,
 * underline and the normal colour. The enter and leave handlers swap the text colour, and a
 * left-button release inside the label opens Url.
 */
#include "platform/gui/WebLabel.h"

#include <QMouseEvent>

#include "platform/gui/DesktopShell.h"

namespace platform {

WebLabel::WebLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Plain text, so the caption is shown literally and never parsed as markup.
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    SetColour(NormalColour());
}

void WebLabel::setUrl(const QUrl& url)
{
    Url = url;
    setToolTip(url.toDisplayString());
}

void WebLabel::SetColour(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void WebLabel::enterEvent(QEnterEvent* event)
{
    SetColour(HoverColour());
    QLabel::enterEvent(event);
}

void WebLabel::leaveEvent(QEvent* event)
{
    SetColour(NormalColour());
    QLabel::leaveEvent(event);
}

void WebLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged out of the label before release opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Open();
    QLabel::mouseReleaseEvent(event);
}

void WebLabel::Open()
{
    // An unset or invalid Url makes a click do nothing.
    if (Url.isValid())
        OpenAddress(Url, window());
}

} // namespace platform
