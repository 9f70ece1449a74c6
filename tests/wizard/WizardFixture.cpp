/*
 * Test harness for the wizard. SetUp styles the application once per process, clears recorded
 * boxes and scripted answers, creates every form and waits until the main window is active.
 * TearDown deletes the polling timers, destroys the forms and fails the test if any scripted
 * answer went unused. WhenModal and AnswerEveryShowing each start a 5 ms timer that runs an action
 * once the dialog is the active modal window; the timers are kept in a file-wide list so TearDown
 * can remove them.
 */
#include "WizardFixture.h"

#include "platform/gui/FolderPicker.h"
#include "platform/gui/Skin.h"
#include "wizard/MainForm.h"
#include "wizard/Startup.h"
#include "wizard/TWSourceFrame.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// The timers have no parent, so this list is what deletes them; QPointer turns a timer already
// deleted into null, and deleting null does nothing.
QList<QPointer<QTimer>> watchers;
} // namespace

void WizardFixture::SetUp()
{
    // A static initialised with a comma expression, so the style is applied only on the first
    // SetUp of the process.
    static const bool styled = (platform::ApplyApplicationStyle(*qApp), true);
    (void)styled;
    platform::ClearNextAnswers();
    platform::ClearShownBoxes();
    platform::FolderPicker::ClearAnswers();
    ASSERT_TRUE(temp.isValid());
    CreateForms();
    frmMain->show();
    frmMain->activateWindow();
    // Waits for activation so tests that check or use the focus start inside the main window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frmMain));
}

void WizardFixture::TearDown()
{
    for (const QPointer<QTimer>& t : watchers)
        delete t.data();
    watchers.clear();
    DestroyForms();
    // Checked after the forms are destroyed, so answers consumed during destruction still count.
    EXPECT_EQ(platform::PendingAnswers(), 0) << "a scripted answer was not used";
    platform::ClearNextAnswers();
    platform::FolderPicker::ClearAnswers();
}

// Polls for the dialog's modal showing, acting once the dialog is the active window (so the focus is its own); a showing ends when the dialog finishes, so a dialog shown again right
// after it closed is seen as a new showing.
static void Watch(QDialog* dialog, std::function<void()> action, bool once)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    watchers.append(timer);
    // Shared by both handlers, so the finished handler can reset the flag the timeout handler
    // sets.
    auto seen = std::make_shared<bool>(false);
    // The timer is the connection's context, so this connection is removed once the timer is
    // deleted.
    QObject::connect(dialog, &QDialog::finished, timer, [seen] { *seen = false; });
    QObject::connect(timer, &QTimer::timeout, [dialog, action, once, timer, seen] {
        // Waits until the dialog is visible, modal and active, so its own widget holds the focus
        // when the action runs.
        if (*seen || !dialog->isVisible() || QApplication::activeModalWidget() != dialog ||
            QApplication::activeWindow() != dialog)
            return;
        *seen = true;
        // Stopping the timer is what makes WhenModal act on only one showing; AnswerEveryShowing
        // keeps polling.
        if (once)
            timer->stop();
        action();
    });
    timer->start();
}

void WizardFixture::WhenModal(QDialog* dialog, std::function<void()> action)
{
    Watch(dialog, std::move(action), true);
}

void WizardFixture::AnswerEveryShowing(QDialog* dialog, std::function<void()> action)
{
    Watch(dialog, std::move(action), false);
}

QStringList WizardFixture::Rows()
{
    QStringList rows;
    for (int i = 0; i < framSources->lst->topLevelItemCount(); ++i)
        rows << framSources->lst->topLevelItem(i)->text(0);
    return rows;
}

QStringList WizardFixture::BoxTexts()
{
    QStringList texts;
    for (const platform::MessageRequest& box : platform::ShownBoxes())
        texts << box.text;
    return texts;
}

// With no w, the key goes to whichever widget has the focus at that moment; the assertion ends the
// test when none does.
void PressKey(int key, QWidget* w)
{
    QWidget* target = w ? w : QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, Qt::Key(key));
}
