#pragma once
// Message boxes for every layer. The program asks through ShowMessageBox; what answers is, in order:
//  1. a scripted answer queued by a test (SetNextAnswer),
//  2. the installed handler (the Qt implementation in platform/gui, installed by main),
//  3. otherwise the seam itself: the default answer of the buttons, and the box goes to stderr.
// A test can have every box recorded (ShownBoxes), whoever answers it; the program itself keeps no record.
// Thread-safe: boxes may be asked for on any thread; the handler decides how to reach the GUI.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum class MsgIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};

enum class MsgButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel
};

// Answer codes; the values are the usual dialog result codes.
enum class MsgAnswer
{
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7
};

struct MessageRequest
{
    QString text;
    QString caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    QWidget* owner = nullptr; // may be null: no owner window
    bool noIsDefault = false; // YesNo: Enter answers No (as Esc and the close box do)
};

using MessageHandler = std::function<MsgAnswer(const MessageRequest&)>;

// Shows (or answers) one box and returns the answer.
MsgAnswer ShowMessageBox(const MessageRequest& request);

// Installs the handler that shows boxes for real; an empty function removes it.
void SetMessageHandler(MessageHandler handler);
bool HasMessageHandler();

// The answer given when nobody else answers: Ok for Ok, Cancel for OkCancel and YesNoCancel, No for YesNo.
MsgAnswer DefaultAnswer(MsgButtons buttons);

// Test seam. Answers are queued and used one per box, before any handler.
void SetNextAnswer(MsgAnswer answer);
void ClearNextAnswers();
int PendingAnswers();
// Starts the record afresh: from the first call on, every box asked for is kept, oldest first (owner included).
void ClearShownBoxes();
// The record; asking for it before any ClearShownBoxes ends the process (a test would otherwise see no boxes).
QList<MessageRequest> ShownBoxes();

} // namespace platform
