/*
 * Builds the fixed-size deletion-mode dialog and wires OK to close it. An ownerless dialog centres
 * itself over the active window when the program shows it, and each such showing sets Tag.
 */
#include "review/RBNoteForm.h"

#include <QApplication>
#include <QShowEvent>

TfrmRBNote* frmRBNote = nullptr;

TfrmRBNote::TfrmRBNote(QWidget* owner) : QDialog(owner)
{
    Q_INIT_RESOURCE(review);
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(437, 274);
    connect(cmdOk, &QPushButton::clicked, this, &TfrmRBNote::cmdOkClick);
}

void TfrmRBNote::showEvent(QShowEvent* event)
{
    // Without an owner the dialog centres itself on the window that asked for it (the results window).
    if (!parentWidget() && !event->spontaneous()) {
        if (QWidget* over = QApplication::activeWindow(); over && over != this)
            move(over->frameGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, so only a showing the program asked for
    // runs FormShow.
    if (!event->spontaneous())
        FormShow();
}

void TfrmRBNote::FormShow()
{
    Tag = 1;
}

void TfrmRBNote::cmdOkClick()
{
    close();
}
