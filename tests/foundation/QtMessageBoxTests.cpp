/*
 * Tests the Qt handler that InstallQtMessageBoxes puts behind the seam. Each request becomes a
 * real QMessageBox with the request's caption, icon and owner. The dialog's modal loop blocks the
 * asking call, so WhenBoxShown arms a polling timer beforehand to act on the box once it is
 * visible. The cases cover clicking Yes, the keyboard and close-box answers with and without No as
 * the default, a worker-thread request shown on the GUI thread while the worker waits, and a
 * scripted answer that opens no dialog.
 */
#include "foundation/Helpers.h"
#include "platform/MessageBox.h"
#include "platform/gui/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Acts on the next message box that appears: a timer on the GUI thread looks for it, so it also fires
// inside the box's own event loop.
void WhenBoxShown(std::function<void(QMessageBox*)> act)
{
    // Parented to the application so the timer outlives this call. It deletes itself once it has
    // acted.
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Ticks every 5 ms and does nothing until a visible modal box exists. This lets it be
        // armed before the call that opens the box.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        // deleteLater rather than delete, because this code runs inside the timer's own timeout
        // signal.
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

class QtMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ClearNextAnswers();
        platform::ClearShownBoxes();
        // Installed for each test. TearDown clears the handler, so later suites see the seam's own
        // default answers.
        InstallQtMessageBoxes();
    }
    void TearDown() override
    {
        platform::SetMessageHandler({});
        platform::ClearShownBoxes();
    }
};

TEST_F(QtMessageBoxTest, QuestionOnTheGuiThread)
{
    QWidget owner;
    owner.show();
    QMessageBox* seen = nullptr;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    WhenBoxShown([&](QMessageBox* box) {
        seen = box;
        caption = seen->windowTitle();
        icon = seen->icon();
        parent = seen->parentWidget();
        seen->button(QMessageBox::Yes)->click();
    });
    // Blocks in the dialog's loop until the timer clicks Yes. The box's caption, icon and parent
    // are copied out while it still exists.
    const bool yes = AskYesNo(u"Are you sure?", u"Pelmora", &owner);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(yes);
    EXPECT_EQ(caption, "Pelmora");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(parent, &owner);
}

TEST_F(QtMessageBoxTest, EscapeOnQuestionAnswersNo)
{
    WhenBoxShown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_FALSE(AskYesNo(u"Really?", u"", nullptr));
}

// A question whose default is No: Enter, Esc and the close box all answer No.
TEST_F(QtMessageBoxTest, QuestionWithNoAsDefaultAnswersNoToEveryKey)
{
    const std::function<void(QMessageBox*)> ways[] = {
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },
    };
    for (const auto& way : ways) {
        WhenBoxShown(way);
        // The final true is the setting under test: with it, Return, Escape and closing the window
        // all answer No.
        platform::MessageRequest request{"Delete them all?",          "Pelmora", platform::MsgIcon::Warning,
                                         platform::MsgButtons::YesNo, nullptr,   true};
        EXPECT_EQ(platform::ShowMessageBox(request), platform::MsgAnswer::No);
    }
    // Without it, Enter takes the first button.
    WhenBoxShown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(AskYesNo(u"Really?", u"", nullptr));
}

// A box asked for on a worker thread appears on the GUI thread while the worker waits for the answer.
TEST_F(QtMessageBoxTest, WorkerThreadBoxShownOnGuiThread)
{
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    bool seen = false;
    bool workerWaited = false;
    QThread* boxThread = nullptr;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenBoxShown([&](QMessageBox* box) {
        seen = true;
        boxThread = box->thread();
        text = box->text();
        icon = box->icon();
        // Read while the box is open. If done is still false here, the worker was blocked until
        // the box was answered.
        workerWaited = !done;
        box->button(QMessageBox::Ok)->click();
    });
    std::thread worker([&] {
        answer = ErrorBoxA("Disk is full", "Error", nullptr);
        done = true;
    });
    // qWaitFor keeps the GUI thread running events while it waits, for up to 20 seconds. Without
    // that, the worker's box could never be shown.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 20000);
    // Joined before the asserts run. A failed ASSERT returns from the test, and destroying a
    // joinable std::thread terminates the program.
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(seen);
    EXPECT_EQ(boxThread, QApplication::instance()->thread());
    EXPECT_EQ(text, "Disk is full");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(workerWaited) << "the worker waits while the box is shown";
    EXPECT_EQ(answer, static_cast<int>(platform::MsgAnswer::Ok));
    EXPECT_EQ(platform::ShownBoxes().size(), 1);
}

TEST_F(QtMessageBoxTest, ScriptedAnswerNeverShowsABox)
{
    platform::SetNextAnswer(platform::MsgAnswer::Yes);
    EXPECT_TRUE(AskYesNo(u"q", u"c", nullptr));
    // The queued answer is taken before the Qt handler is reached, so no modal widget ever
    // appears.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
