#include "richview/TPlainTextView.h"
#include "richview/TPlainText.h"
#include "richview/TRVLoader.h"
#include "richview/TRichView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const TPlainText> Plain(const QString& text)
{
    TPlainTextBuilder builder;
    builder.Append(text);
    return std::make_shared<const TPlainText>(builder.Take());
}

// The text viewer in a window with a window-wide Ctrl+A of its own, as in the results window; input goes to
// its plain-text view, found by its object name.
class ViewTest : public ::testing::Test
{
protected:
    QWidget Window;
    QAction* WindowSelectAll = new QAction(&Window);
    TRichView* Viewer = new TRichView(&Window);
    TPlainTextView* View = nullptr;

    void SetUp() override
    {
        (new QVBoxLayout(&Window))->addWidget(Viewer);
        WindowSelectAll->setShortcut(QKeySequence::SelectAll);
        Window.addAction(WindowSelectAll);
        Window.resize(400, 300);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        View = Window.findChild<TPlainTextView*>(u"PlainViewer"_s);
        ASSERT_NE(View, nullptr);
        View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        QApplication::clipboard()->clear();
    }

    // Shows a text as the loader delivers it: whole, or the start of a text (more) or the whole after it.
    void Show(const QString& text, bool more = false, bool continues = false)
    {
        TRVContent content;
        content.Plain = Plain(text);
        content.More = more;
        content.Continues = continues;
        Viewer->ShowContent(content);
        ASSERT_EQ(Viewer->currentWidget(), View);
        View->setFocus();
    }
    QWidget* Area() const { return View->viewport(); }
    // A point on the character at a column of a line in sight, a fraction of its width from its left.
    QPoint At(int line, int column, double into = 0.25) const
    {
        const double width = QFontMetricsF(View->font()).horizontalAdvance(u'x');
        const int height = View->fontMetrics().lineSpacing();
        const int margin = 4;
        return QPoint(int(margin + (column + into) * width), margin + (line - View->TopLine()) * height + height / 2);
    }
    QString CopyByKeys() const
    {
        QTest::keySequence(View, QKeySequence::Copy);
        return QApplication::clipboard()->text();
    }
};

// The mouse picks a stretch of text in every usual way; the copy holds exactly the characters between its ends,
// line ends included.
TEST_F(ViewTest, MouseSelectionCopiesExactlyTheCharactersBetweenItsEnds)
{
    const struct
    {
        const char* what;
        std::function<void()> select;
        QString copied;
    } cases[] = {
        {"drag over two lines",
         [this] {
             QTest::mousePress(Area(), Qt::LeftButton, {}, At(0, 6));
             QTest::mouseMove(Area(), At(1, 3));
             QTest::mouseMove(Area(), At(1, 5));
             QTest::mouseRelease(Area(), Qt::LeftButton, {}, At(1, 5));
         },
         u"beta\ngamma"_s},
        {"drag backwards",
         [this] {
             QTest::mousePress(Area(), Qt::LeftButton, {}, At(2, 3));
             QTest::mouseMove(Area(), At(0, 8));
             QTest::mouseRelease(Area(), Qt::LeftButton, {}, At(0, 8));
         },
         u"ta\ngamma delta\neps"_s},
        {"drag past the end of a line and onto an empty one",
         [this] {
             QTest::mousePress(Area(), Qt::LeftButton, {}, At(2, 4));
             QTest::mouseMove(Area(), At(3, 30));
             QTest::mouseRelease(Area(), Qt::LeftButton, {}, At(3, 30));
         },
         u"lon\n"_s},
        {"shift and click",
         [this] {
             QTest::mouseClick(Area(), Qt::LeftButton, {}, At(1, 6));
             QTest::mouseClick(Area(), Qt::LeftButton, Qt::ShiftModifier, At(2, 2));
         },
         u"delta\nep"_s},
        {"double click on a word", [this] { QTest::mouseDClick(Area(), Qt::LeftButton, {}, At(1, 8)); }, u"delta"_s},
        {"double click on the right of a word's last character",
         [this] { QTest::mouseDClick(Area(), Qt::LeftButton, {}, At(1, 10, 0.85)); }, u"delta"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->clear();
        Show(u"alpha beta\ngamma delta\nepsilon\n\nzeta"_s);
        c.select();
        EXPECT_EQ(CopyByKeys(), c.copied);
    }
}

// Select All takes the whole text by the keys (not the window's shortcut for them) and from the context menu.
TEST_F(ViewTest, SelectAllCopiesTheWholeText)
{
    const QString text = u"first\r\nsecond\twith a tab\n\nlast \U0001F600"_s;
    const QString shown = u"first\nsecond\twith a tab\n\nlast \U0001F600"_s;
    const auto fromMenu = [&](const char* name) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, At(0, 1), Area()->mapToGlobal(At(0, 1)));
        QApplication::sendEvent(Area(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
        menu->close();
    };
    QSignalSpy windowShortcut(WindowSelectAll, &QAction::triggered);
    Show(text);
    QTest::keySequence(View, QKeySequence::SelectAll);
    EXPECT_EQ(CopyByKeys(), shown);
    EXPECT_EQ(windowShortcut.count(), 0);

    Show(text);
    QApplication::clipboard()->clear();
    fromMenu("PlainViewerSelectAll");
    fromMenu("PlainViewerCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
}

// A line too long to draw whole is cut into rows; a copy across the cut joins them as they were.
TEST_F(ViewTest, SelectionAcrossACutLineCopiesTheOriginalCharacters)
{
    QString longLine;
    for (int i = 0; longLine.size() < TPlainText::kMaxLineChars + 300; ++i)
        longLine += QString::number(i) + u' ';
    const QString text = u"head\n"_s + longLine + u"\ntail"_s;
    Show(text);
    ASSERT_EQ(View->Text().LineCount(), 4);
    const qsizetype cut = 5 + TPlainText::kMaxLineChars; // where the second row of the long line starts
    QTest::mousePress(Area(), Qt::LeftButton, {}, At(0, 2));
    QTest::mouseMove(Area(), At(2, 7));
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, At(2, 7));
    EXPECT_EQ(CopyByKeys(), text.mid(2, cut + 7 - 2));

    View->Select({1, TPlainText::kMaxLineChars - 3}, {3, 2});
    const qsizetype tail = text.indexOf(u"tail");
    EXPECT_EQ(CopyByKeys(), text.mid(cut - 3, tail + 2 - (cut - 3)));
}

// The whole of a long text replaces its start without losing what the user selected meanwhile.
TEST_F(ViewTest, SelectionSurvivesTheRestOfTheTextArriving)
{
    Show(u"one two\nthree fo"_s, true);
    QTest::mouseClick(Area(), Qt::LeftButton, {}, At(0, 4));
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::ShiftModifier, At(1, 8));
    Show(u"one two\nthree four\nfive"_s, false, true);
    EXPECT_EQ(CopyByKeys(), u"two\nthree fo"_s);
}

// Dragging below the view scrolls it and carries the selection on.
TEST_F(ViewTest, DragBelowTheViewScrollsAndSelectsOn)
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += u"line %1\n"_s.arg(i, 3, 10, QChar(u'0'));
    Show(text);
    QTest::mousePress(Area(), Qt::LeftButton, {}, At(0, 0));
    QTest::mouseMove(Area(), QPoint(20, Area()->height() + 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return View->TopLine() >= 10; }, 10000));
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, QPoint(20, Area()->height() + 10));
    const QString copied = CopyByKeys();
    EXPECT_TRUE(text.startsWith(copied));
    EXPECT_GT(copied.count(u'\n'), View->verticalScrollBar()->pageStep() + 10 - 1);
}

// A copy stops at a fixed size rather than taking memory without bound, and never splits a surrogate pair.
TEST_F(ViewTest, CopyOfAHugeSelectionIsCut)
{
    QString text(TPlainTextView::kMaxCopyChars + 100, u'a');
    text[TPlainTextView::kMaxCopyChars - 1] = QChar::highSurrogate(0x1F600);
    text[TPlainTextView::kMaxCopyChars] = QChar::lowSurrogate(0x1F600);
    Show(text);
    text.clear();
    QTest::keySequence(View, QKeySequence::SelectAll);
    const QString copied = CopyByKeys();
    EXPECT_EQ(copied.size(), TPlainTextView::kMaxCopyChars - 1);
    EXPECT_EQ(copied.count(u'a'), copied.size());
}

// A paint draws rows for a slice of time, after looking up the fonts of scripts new to the view, and leaves the
// rest to later passes of the event loop. Drawn a piece a pass (a slice of no time), the page, selection
// included, ends up as drawn in one pass.
TEST(TPlainTextViewPaint, PageDrawnInSlicesEndsUpAsDrawnAtOnce)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"row %1 latin \u043A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430 "
                u"\u03B5\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC "
                u"\u05E2\u05D1\u05E8\u05D9\u05EA \u4E2D\u6587 \U0001F600\n"_s.arg(i);
    const auto show = [&](TPlainTextView& view) {
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view.resize(500, 300);
        view.SetText(Plain(text));
        view.Select({2, 3}, {9, 12});
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    };
    const auto shown = [](TPlainTextView& view) { // what the window holds now
        const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)), view.viewport()->size());
        return view.screen()->grabWindow(view.winId(), area.x(), area.y(), area.width(), area.height()).toImage();
    };
    TPlainTextView atOnce;
    ASSERT_TRUE(show(atOnce));
    const QImage whole = atOnce.viewport()->grab().toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(atOnce) == whole; }));

    TPlainTextView::SetPaintSlice(0);
    const auto restore = qScopeGuard([] { TPlainTextView::SetPaintSlice(TPlainTextView::kPaintSliceMs); });
    TPlainTextView inSlices;
    ASSERT_TRUE(show(inSlices));
    EXPECT_NE(inSlices.viewport()->grab().toImage(), whole); // one paint draws a piece only
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(inSlices) == whole; }));
}

} // namespace
