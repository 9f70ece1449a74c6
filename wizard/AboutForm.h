#pragma once

#include "ui_AboutForm.h"

#include <QDialog>
#include <QUrl>

// The About box: product picture, version, and two links into the documentation that ships with the program.
class TfrmAbout : public QDialog, public Ui::TfrmAbout
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    void cmdOKClick(QObject* Sender);

    // The address of a page of the documentation: beside the executable (doc/), else in the source tree.
    static QUrl DocumentationPage(const QString& page);
};

extern TfrmAbout* frmAbout;
