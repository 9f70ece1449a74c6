#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

namespace platform {

// A link label: underlined text that turns red under the pointer and opens Url with the desktop's handler
// when clicked (platform::OpenAddress: a failure is told in a box owned by the label's window). The caller sets
// the caption with setText and the address with setUrl.
class WebLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WebLabel(QWidget* parent = nullptr);

    QUrl url() const { return Url; }
    void setUrl(const QUrl& url);

    static QColor NormalColour() { return QColor(32, 51, 84); }
    static QColor HoverColour() { return QColor(0xC9, 0x42, 0x3A); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetColour(const QColor& colour);
    void Open();

    QUrl Url;
};

} // namespace platform
