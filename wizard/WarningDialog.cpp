/*
 * Gives the warning dialogs their refusing-button behaviour: Esc with no modifiers clicks it, and
 * every showing made by the program focuses it.
 */
#include "wizard/WarningDialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

void TWarningDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        RefuseButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TWarningDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example restoring the window, and leave
    // the focus where it was.
    if (!event->spontaneous())
        RefuseButton->setFocus();
}
