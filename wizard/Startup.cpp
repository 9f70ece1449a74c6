#include "wizard/Startup.h"

#include "foundation/Helpers.h"
#include "foundation/WStr.h"
#include "platform/gui/QtMessageBox.h"
#include "platform/gui/Skin.h"
#include "review/EditorForm.h"
#include "review/RBNoteForm.h"
#include "wizard/AboutForm.h"
#include "wizard/FilterForm.h"
#include "wizard/MainForm.h"
#include "wizard/SourceWarningForm.h"
#include "wizard/Warning2Form.h"
#include "wizard/WizardPictures.h"

#include <QApplication>
#include <exception>

namespace {

// The application object: an exception thrown inside an event handler is shown and the event loop goes on.
class TApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(error.what());
        } catch (...) {
            ShowException("");
        }
        return false;
    }

    static void ShowException(const char* message)
    {
        const WStr text(message);
        ErrorBox(text.Buffer, u"Pelmora", nullptr);
    }
};

} // namespace

void CreateForms()
{
    frmMain = new TfrmMain();
    frmWarning1 = new TfrmWarning1(frmMain);
    frmFilter = new TfrmFilter(frmMain);
    frmRBNote = new TfrmRBNote(frmMain);
    frmEditor = new TfrmEditor(frmMain);
    // The deletion-mode dialog is only ever shown from the results window: it belongs to it, so it opens centred
    // on it and never raises the wizard window.
    frmRBNote->setParent(frmEditor, frmRBNote->windowFlags());
    frmAbout = new TfrmAbout();
    frmEditor->AboutBox = frmAbout;
    frmWarning2 = new TfrmWarning2(frmMain);
}

void DestroyForms()
{
    delete frmWarning2;
    frmWarning2 = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    delete frmRBNote; // before its owner, which would delete it too
    frmRBNote = nullptr;
    delete frmEditor;
    frmEditor = nullptr;
    delete frmFilter;
    frmFilter = nullptr;
    delete frmWarning1;
    frmWarning1 = nullptr;
    delete frmMain;
    frmMain = nullptr;
}

int WinMain(int argc, char** argv)
{
    try {
        TApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Pelmora"));
        QApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
        InstallQtMessageBoxes();
        platform::ApplyApplicationStyle(application);
        UseWizardPicturesInStyle();
        try {
            CreateForms();
            frmMain->show();
            application.exec();
        } catch (const std::exception& error) {
            TApplication::ShowException(error.what());
        } catch (...) {
            TApplication::ShowException("");
        }
        DestroyForms();
    } catch (...) {
        // Without an application object there is nothing left to show the failure with.
    }
    return 0;
}
