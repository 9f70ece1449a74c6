#pragma once

#include "richview/TPlainText.h"

#include <QAbstractScrollArea>
#include <memory>

// A read-only view of a TPlainText that draws only the lines in sight, so its cost does not grow with the
// text: scrolling is by whole lines, a line wider than the view scrolls sideways. GUI thread only.
class TPlainTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TPlainTextView(QWidget* parent = nullptr);

    // Shows the text from its first line; with keepPosition, from the line that was at the top.
    void SetText(std::shared_ptr<const TPlainText> text, bool keepPosition = false);
    const TPlainText& Text() const { return *m_text; }
    int TopLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateScrollBars();
    int VisibleLines() const;

    std::shared_ptr<const TPlainText> m_text;
};
