/*
 * Builds the fixed-size About dialog with the product picture, a version line from PELMORA_VERSION
 * and two documentation links whose addresses come from DocumentationPage. OK only closes the
 * dialog.
 */
#include "wizard/AboutForm.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(402, 324);
    Image1->setPixmap(WizardPicture(QStringLiteral("product.svg"), 64));
    sLabel1->setText(QStringLiteral("Version: ") + QStringLiteral(PELMORA_VERSION));
    sWebLabel1->setText(QStringLiteral("Pelmora documentation"));
    sWebLabel1->setUrl(DocumentationPage(QStringLiteral("index.html")));
    sWebLabel2->setUrl(DocumentationPage(QStringLiteral("support.html")));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(cmdOK); });
}

void TfrmAbout::cmdOKClick(QObject* /*Sender*/)
{
    close();
}

QUrl TfrmAbout::DocumentationPage(const QString& page)
{
    // Looks for doc/<page> next to the executable first.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("doc/") + page);
    if (QFileInfo::exists(beside))
        return QUrl::fromLocalFile(beside);
    // The fallback under PELMORA_DOC_DIR is returned without checking that the file exists.
    return QUrl::fromLocalFile(QStringLiteral(PELMORA_DOC_DIR "/") + page);
}
