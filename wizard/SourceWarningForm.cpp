#include "wizard/SourceWarningForm.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

#include <QKeyEvent>
#include <QShowEvent>

TfrmWarning1* frmWarning1 = nullptr;

TfrmWarning1::TfrmWarning1(QWidget* parent) : QDialog(parent)
{
    InitWizardResources();
    setupUi(this);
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

void TfrmWarning1::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdNo->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmWarning1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        cmdNo->setFocus();
}
