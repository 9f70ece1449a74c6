/*
 * Tests the message-box seam in platform. Answers queued with SetNextAnswer are used first, in the
 * order they were queued, and only then is an installed handler asked. With no handler, the seam
 * picks the answer from the buttons. Every request is recorded for ShownBoxes, however it was
 * answered. The fixture clears the handler, the queue and the record before and after each test,
 * so nothing carries over from one test to the next.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

class MessageBoxSeamTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // SetUp and TearDown both call this, so a test that fails halfway cannot leave a handler or
    // queued answers behind for the next test.
    static void Reset()
    {
        platform::SetMessageHandler({});
        platform::ClearNextAnswers();
        platform::ClearShownBoxes();
    }
    // Caption and icon are fixed here so that tests can check them in the record. Only the text
    // and the buttons vary between calls.
    static MsgAnswer Ask(const QString& text, MsgButtons buttons = MsgButtons::YesNo)
    {
        platform::MessageRequest r;
        r.text = text;
        r.caption = "caption";
        r.icon = MsgIcon::Warning;
        r.buttons = buttons;
        return platform::ShowMessageBox(r);
    }
};

TEST_F(MessageBoxSeamTest, ScriptedAnswersComeFirstInOrder)
{
    int handled = 0;
    platform::SetMessageHandler([&handled](const platform::MessageRequest&) {
        ++handled;
        return MsgAnswer::Cancel;
    });
    platform::SetNextAnswer(MsgAnswer::Yes);
    platform::SetNextAnswer(MsgAnswer::No);
    EXPECT_EQ(platform::PendingAnswers(), 2);
    EXPECT_EQ(Ask("1"), MsgAnswer::Yes);
    EXPECT_EQ(Ask("2"), MsgAnswer::No);
    // The handler is not called while queued answers remain.
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(Ask("3"), MsgAnswer::Cancel) << "no answer left: the handler answers";
    EXPECT_EQ(handled, 1);

    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].text, "1");
    EXPECT_EQ(boxes[2].text, "3");
    EXPECT_EQ(boxes[1].caption, "caption");
    EXPECT_EQ(boxes[1].icon, MsgIcon::Warning);
    EXPECT_EQ(boxes[1].buttons, MsgButtons::YesNo);
}

TEST_F(MessageBoxSeamTest, WithoutHandlerTheSeamDecides)
{
    EXPECT_FALSE(platform::HasMessageHandler());
    // With no handler, the answer is the safe choice for the buttons: No for YesNo, Ok when Ok is
    // the only button, and Cancel wherever Cancel is offered.
    EXPECT_EQ(Ask("q", MsgButtons::YesNo), MsgAnswer::No);
    EXPECT_EQ(Ask("q", MsgButtons::Ok), MsgAnswer::Ok);
    EXPECT_EQ(Ask("q", MsgButtons::OkCancel), MsgAnswer::Cancel);
    EXPECT_EQ(Ask("q", MsgButtons::YesNoCancel), MsgAnswer::Cancel);
    EXPECT_EQ(platform::ShownBoxes().size(), 4);
}

TEST_F(MessageBoxSeamTest, BoxesFromManyThreadsAreAllRecorded)
{
    // Four threads make ten requests each and share forty queued answers. Each request must take
    // exactly one answer. If one fell through to the seam instead, it would get No and the count
    // of Yes answers would drop below forty.
    for (int i = 0; i < 40; ++i)
        platform::SetNextAnswer(MsgAnswer::Yes);
    std::vector<std::thread> threads;
    std::atomic<int> yes{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&yes] {
            for (int i = 0; i < 10; ++i)
                yes += Ask("worker") == MsgAnswer::Yes ? 1 : 0;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(yes, 40);
    EXPECT_EQ(platform::ShownBoxes().size(), 40);
    EXPECT_EQ(platform::PendingAnswers(), 0);
}

} // namespace
