/*
 * Builds the fixed-size program-files warning and records the choice in Answer: No stores 0, Yes
 * stores 1, and both close the dialog. The info text carries %f and %l placeholders for the file
 * count and the location.
 */
#include "wizard/SourceWarningForm.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

TfrmWarning1* frmWarning1 = nullptr;

TfrmWarning1::TfrmWarning1(QWidget* parent) : TWarningDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    // Set right after setupUi, the first point at which cmdNo exists, naming it as the refusing
    // button for TWarningDialog.
    RefuseButton = cmdNo;
    platform::ApplyFormDecor(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(476, 290);
    // Layout files keep no carriage returns; the scan fills the placeholders before each showing.
    lblInfo->setText(QStringLiteral("Total program files found: %f\r\nLocation: %l"));
    Image1->setPixmap(WizardPicture(QStringLiteral("warning.svg"), 64));
    connect(cmdNo, &QPushButton::clicked, this, [this] { cmdNoClick(cmdNo); });
    connect(cmdYes, &QPushButton::clicked, this, [this] { cmdYesClick(cmdYes); });
}

void TfrmWarning1::cmdNoClick(QObject* /*Sender*/)
{
    Answer = 0;
    close();
}

void TfrmWarning1::cmdYesClick(QObject* /*Sender*/)
{
    Answer = 1;
    close();
}
