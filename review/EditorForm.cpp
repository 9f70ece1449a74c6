#include "review/EditorForm.h"

#include <QHeaderView>
#include <QPalette>

TfrmEditor* frmEditor = nullptr;

namespace {

// Keeps a list's selection drawn in full colour while another control has the focus.
void KeepSelectionVisible(QAbstractItemView* list)
{
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
}

} // namespace

TfrmEditor::TfrmEditor(QWidget* owner) : QDialog(owner)
{
    Q_INIT_RESOURCE(review);
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(765, 707);
    layForm->setMenuBar(mnu);

    iml32 = QIcon(QStringLiteral(":/review/group.svg"));
    imlPlayer = {QIcon(QStringLiteral(":/review/play.svg")), QIcon(QStringLiteral(":/review/pause.svg")),
                 QIcon(QStringLiteral(":/review/stop.svg"))};
    cmdPlay->setIcon(imlPlayer[0]);
    cmdStop->setIcon(imlPlayer[2]);

    tmrPlay = new QTimer(this);
    tmrPlay->setObjectName(QStringLiteral("tmrPlay"));
    tmrPlay->setInterval(250);

    // "Size" and "File name" take the width the other columns leave; the third group column holds the hidden
    // total that the "Size" sort reads.
    QHeaderView* groupHeader = lstGroups->header();
    groupHeader->setStretchLastSection(false);
    groupHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    groupHeader->setSectionResizeMode(1, QHeaderView::Fixed);
    groupHeader->resizeSection(1, 60);
    groupHeader->setSectionsMovable(false);
    lstGroups->setColumnHidden(2, true);
    QHeaderView* fileHeader = lstFiles->header();
    fileHeader->setStretchLastSection(false);
    fileHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    fileHeader->setSectionResizeMode(1, QHeaderView::Interactive);
    fileHeader->setSectionResizeMode(2, QHeaderView::Interactive);
    fileHeader->resizeSection(1, 100);
    fileHeader->resizeSection(2, 150);
    fileHeader->setSectionsMovable(false);
    KeepSelectionVisible(lstGroups);
    KeepSelectionVisible(lstFiles);

    // Left panel 220 pixels wide, preview pane 183 pixels high; the file list takes the rest.
    sSplitter1->setStretchFactor(0, 0);
    sSplitter1->setStretchFactor(1, 1);
    sSplitter1->setSizes({220, 765 - 220});
    sSplitter2->setStretchFactor(0, 1);
    sSplitter2->setStretchFactor(1, 0);
    sSplitter2->setSizes({707 - 183, 183});

    connect(lstFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmFileList->popup(lstFiles->viewport()->mapToGlobal(pos)); });

    FormCreate();
}

TfrmEditor::~TfrmEditor() = default;

void TfrmEditor::FormCreate()
{
    lstFiles->clear();
    lstFilesClick();
}

void TfrmEditor::ResetPreview()
{
    pcPreview->setTabVisible(pcPreview->indexOf(tsPreviewUnknownFormat), true);
    pcPreview->setTabVisible(pcPreview->indexOf(tsPlayer), false);
    pcPreview->setTabVisible(pcPreview->indexOf(tsImage), false);
    pcPreview->setTabVisible(pcPreview->indexOf(tsTextViewer), false);
    lblPreviewMessage->setText(QStringLiteral("Please, select a file"));
}

void TfrmEditor::lstFilesClick()
{
    if (lstFiles->selectedItems().isEmpty())
        ResetPreview();
}
