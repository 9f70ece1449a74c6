/*
 * Shows message boxes through one process-wide state under a mutex: a queued answer comes first,
 * then an installed handler, then a fallback that prints the caption and text to standard error
 * and returns the buttons' default answer. A test queues answers with SetNextAnswer and, after
 * ClearShownBoxes starts the record, reads every request since then from ShownBoxes.
 */
#include "platform/MessageBox.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QtGlobal>
#include <cstdio>

namespace platform {
namespace {

struct SeamState
{
    QMutex mutex;
    MessageHandler handler;
    QQueue<MsgAnswer> nextAnswers;
    bool recording = false; // only a test turns the record on
    QList<MessageRequest> shown;
};

SeamState& State()
{
    // Created on first use and shared by every caller.
    static SeamState state;
    return state;
}

} // namespace

MsgAnswer DefaultAnswer(MsgButtons buttons)
{
    // The answer that declines: No for YesNo, Cancel for any box with Cancel, Ok when Ok is the
    // only button.
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgAnswer::Ok;
    case MsgButtons::YesNo:
        return MsgAnswer::No;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
        break;
    }
    return MsgAnswer::Cancel;
}

MsgAnswer ShowMessageBox(const MessageRequest& request)
{
    SeamState& s = State();
    MessageHandler handler;
    {
        QMutexLocker lock(&s.mutex);
        // Recorded before the queue check, so requests answered from the queue are recorded too.
        if (s.recording)
            s.shown.append(request);
        // Queued answers are used in order, one per box, ahead of the handler.
        if (!s.nextAnswers.isEmpty())
            return s.nextAnswers.dequeue();
        handler = s.handler;
    }
    // The handler runs without the lock: it may wait for the GUI thread, which may ask for a box too.
    if (handler)
        return handler(request);
    const MsgAnswer answer = DefaultAnswer(request.buttons);
    std::fprintf(stderr, "[%s] %s\n", request.caption.toLocal8Bit().constData(),
                 request.text.toLocal8Bit().constData());
    return answer;
}

void SetMessageHandler(MessageHandler handler)
{
    QMutexLocker lock(&State().mutex);
    State().handler = std::move(handler);
}

bool HasMessageHandler()
{
    QMutexLocker lock(&State().mutex);
    return static_cast<bool>(State().handler);
}

void SetNextAnswer(MsgAnswer answer)
{
    QMutexLocker lock(&State().mutex);
    State().nextAnswers.enqueue(answer);
}

void ClearNextAnswers()
{
    QMutexLocker lock(&State().mutex);
    State().nextAnswers.clear();
}

int PendingAnswers()
{
    QMutexLocker lock(&State().mutex);
    return static_cast<int>(State().nextAnswers.size());
}

QList<MessageRequest> ShownBoxes()
{
    QMutexLocker lock(&State().mutex);
    // Reading the record before ClearShownBoxes has started it ends the process through qFatal.
    if (!State().recording)
        qFatal("ShownBoxes: no record was started (ClearShownBoxes)");
    return State().shown;
}

void ClearShownBoxes()
{
    QMutexLocker lock(&State().mutex);
    State().recording = true;
    State().shown.clear();
}

} // namespace platform
