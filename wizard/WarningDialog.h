#pragma once

#include <QDialog>

class QPushButton;

// The common behaviour of the two warning dialogs: the refusing button takes the focus at every showing, and
// Esc clicks it.
class TWarningDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

protected:
    // The refusing button; set by the subclass once its layout is made.
    QPushButton* RefuseButton = nullptr;

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
