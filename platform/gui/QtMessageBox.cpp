/*
 * Shows the program's message requests as Qt message boxes. InstallQtMessageBoxes registers
 * ShowOnGuiThread as the handler. ShowOnGuiThread returns the button set's default answer when
 * there is no widget application, runs the box directly on the GUI thread, and from any other
 * thread blocks until the GUI thread has run it. Exec maps the request's icon and buttons onto
 * QMessageBox and maps the pressed button back to an answer.
 */
#include "platform/gui/QtMessageBox.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

namespace {

platform::MsgAnswer Exec(const platform::MessageRequest& request)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case platform::MsgIcon::None:
        break;
    case platform::MsgIcon::Information:
        icon = QMessageBox::Information;
        break;
    case platform::MsgIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case platform::MsgIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case platform::MsgIcon::Question:
        icon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // Escape picks Cancel where the set has one, No for YesNo, and Ok otherwise.
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (request.buttons) {
    case platform::MsgButtons::Ok:
        break;
    case platform::MsgButtons::OkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case platform::MsgButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    case platform::MsgButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    }
    QMessageBox box(icon, request.caption, request.text, buttons, request.owner);
    box.setEscapeButton(escape);
    // noIsDefault takes effect only with YesNo; other sets keep Qt's own default button.
    if (request.noIsDefault && request.buttons == platform::MsgButtons::YesNo)
        box.setDefaultButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return platform::MsgAnswer::Yes;
    case QMessageBox::No:
        return platform::MsgAnswer::No;
    case QMessageBox::Cancel:
        return platform::MsgAnswer::Cancel;
    case QMessageBox::Ok:
        return platform::MsgAnswer::Ok;
    // Any other result falls back to the default answer of the button set.
    default:
        return platform::DefaultAnswer(request.buttons);
    }
}

platform::MsgAnswer ShowOnGuiThread(const platform::MessageRequest& request)
{
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    // A core application without widgets cannot show a box, so the default answer is returned.
    if (!app || !qobject_cast<QApplication*>(app.data()))
        return platform::DefaultAnswer(request.buttons);
    if (QThread::currentThread() == app->thread())
        return Exec(request);
    // Starts at the default so that an answer is defined even if the call does not run; the
    // blocking connection keeps answer and request on this stack alive until Exec returns.
    platform::MsgAnswer answer = platform::DefaultAnswer(request.buttons);
    QMetaObject::invokeMethod(
        app.data(), [&answer, &request] { answer = Exec(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

void InstallQtMessageBoxes()
{
    platform::SetMessageHandler(&ShowOnGuiThread);
}
