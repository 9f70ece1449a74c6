/*
 * Builds the filter dialog's file-type list: six checkable rows, each holding its category bit
 * under Qt::UserRole and laid out in two wrapped columns. iml holds the six colour pictures
 * followed by their greyed copies, and rbAnalyzeAllFilesClick chooses between them. With "all
 * files" chosen, the list is disabled, every row checked again and the grey pictures shown;
 * otherwise the list is enabled with colour pictures. This runs at construction, on each show the
 * program makes, and on a click of either radio button.
 */
#include "wizard/FilterForm.h"

#include "platform/gui/Skin.h"
#include "scan/ScanThread.h"
#include "wizard/WizardPictures.h"

#include <QShowEvent>

TfrmFilter* frmFilter = nullptr;

namespace {

// One row of the type list; its position in typeRows must match the item's position in lstTypes,
// since rbAnalyzeAllFilesClick indexes typeRows by item index.
struct TypeRow
{
    const char16_t* Caption;
    int Picture;  // in colour; the grey one is Picture + 6
    int Category; // FileCategoryMask bit
};

// Picture values index the load order below: Images uses 2, the third file loaded, and its grey
// copy is at 8.
constexpr TypeRow typeRows[] = {
    {u"Documents", 0, fcDocuments}, {u"Images", 2, fcImages},     {u"Sounds and music", 3, fcSounds},
    {u"Video", 1, fcVideo},         {u"Programs", 4, fcPrograms}, {u"Any other", 5, fcOther},
};

} // namespace

TfrmFilter::TfrmFilter(QWidget* parent) : QDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(509, 349);

    // This load order fixes the colour indices 0 to 5 that TypeRow.Picture uses.
    for (const char* name : {"type_documents.svg", "type_video.svg", "type_images.svg", "type_music.svg",
                             "type_programs.svg", "type_other.svg"})
        iml.push_back(WizardPicture(QString::fromLatin1(name), 48));
    // The grey copies are appended after all six colour ones, which gives grey index = colour
    // index + 6.
    for (int i = 0; i < 6; ++i)
        iml.push_back(platform::GreyedPicture(iml[size_t(i)]));

    // Black text on a light blue ground of the list's own, enabled or not.
    QPalette p = lstTypes->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, QColor(234, 242, 251));
        p.setColor(group, QPalette::Text, Qt::black);
    }
    lstTypes->setPalette(p);
    // Two columns of three rows, each wide enough for the longest caption.
    lstTypes->setWrapping(true);
    lstTypes->setSpacing(0);
    // A 205 x 52 cell per row; with wrapping on, the six rows fill two columns of three.
    lstTypes->setGridSize(QSize(205, 52));
    for (const TypeRow& row : typeRows) {
        auto* item = new QListWidgetItem(QString::fromUtf16(row.Caption), lstTypes);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The category bit travels with each row under Qt::UserRole.
        item->setData(Qt::UserRole, row.Category);
    }

    connect(rbAnalyzeAllFiles, &QRadioButton::clicked, this, [this] { rbAnalyzeAllFilesClick(rbAnalyzeAllFiles); });
    connect(rbAnalyzeSomeTypes, &QRadioButton::clicked, this, [this] { rbAnalyzeAllFilesClick(rbAnalyzeSomeTypes); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdCloseClick(cmdClose); });
    FormCreate();
}

void TfrmFilter::FormCreate()
{
    rbAnalyzeAllFilesClick(nullptr);
}

void TfrmFilter::FormShow()
{
    rbAnalyzeAllFilesClick(nullptr);
}

void TfrmFilter::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show, such as the window system restoring the window, leaves the state as it
    // is; only a show made by the program resyncs it.
    if (!event->spontaneous())
        FormShow();
}

void TfrmFilter::rbAnalyzeAllFilesClick(QObject* /*Sender*/)
{
    const bool all = rbAnalyzeAllFiles->isChecked();
    lstTypes->setEnabled(!all);
    // Keeps the two radio buttons opposite, even when called with a null Sender from FormCreate or
    // FormShow.
    rbAnalyzeSomeTypes->setChecked(!all);
    for (int i = 0; i < lstTypes->count(); ++i) {
        QListWidgetItem* item = lstTypes->item(i);
        // Choosing "all" checks every row again, so returning to "some types" starts with all six
        // checked.
        if (all)
            item->setCheckState(Qt::Checked);
        // For example, the Video row has Picture 1, so in "all" mode it shows iml[7], its grey
        // copy.
        const QPixmap& picture = iml[size_t(typeRows[i].Picture + (all ? 6 : 0))];
        // The same picture in every mode: a disabled list shows the grey pictures as they are drawn.
        QIcon icon;
        icon.addPixmap(picture, QIcon::Normal);
        icon.addPixmap(picture, QIcon::Disabled);
        icon.addPixmap(picture, QIcon::Selected);
        item->setIcon(icon);
    }
}

void TfrmFilter::cmdCloseClick(QObject* /*Sender*/)
{
    close();
}
