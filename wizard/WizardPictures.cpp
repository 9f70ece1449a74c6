/*
 * Registers the compiled wizard pictures once and serves them, either drawn as square pixmaps or
 * installed as the style's message-box pictures. Each entry point registers first, so callers need
 * no particular order.
 */
#include "wizard/WizardPictures.h"

#include "platform/gui/Skin.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterWizardResources()
{
    Q_INIT_RESOURCE(wizard);
}

void InitWizardResources()
{
    // A function-local static runs the registration exactly once, even when first calls happen
    // concurrently.
    static const bool registered = (RegisterWizardResources(), true);
    (void)registered;
}

QPixmap WizardPicture(const QString& name, int size)
{
    InitWizardResources();
    return platform::RenderPicture(QStringLiteral(":/wizard/") + name, QSize(size, size));
}

void UseWizardPicturesInStyle()
{
    InitWizardResources();
    platform::SetStandardPicture(QStyle::SP_MessageBoxInformation, QStringLiteral(":/wizard/msg_info.svg"));
    platform::SetStandardPicture(QStyle::SP_MessageBoxWarning, QStringLiteral(":/wizard/warning.svg"));
    platform::SetStandardPicture(QStyle::SP_MessageBoxCritical, QStringLiteral(":/wizard/msg_error.svg"));
    platform::SetStandardPicture(QStyle::SP_MessageBoxQuestion, QStringLiteral(":/wizard/msg_question.svg"));
}
