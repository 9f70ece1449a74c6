// The preview pane of the results window: which page a file gets, the text viewer, the "Preview" toggle and
// the events of the file list that drive the pane. Main thread only.
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QTreeWidget>
#include <algorithm>
#include <string_view>

#include "foundation/Helpers.h"
#include "foundation/WFile.h"
#include "platform/FileHandle.h"
#include "platform/SystemInfo.h"
#include "review/EditorForm.h"

namespace {

// Mouse and paint events of the pane's controls, handed to the window's handlers.
class TPreviewEvents final : public QObject
{
public:
    explicit TPreviewEvents(TfrmEditor* form) : QObject(form), Form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == Form->imgPreview) {
            if (type == QEvent::Paint)
                return PaintPicture();
            // A page that comes into view takes the pane's current size only then; that catching up is no
            // resize of the pane (ShowPreview prepares the picture once the page shows).
            if (type == QEvent::Resize && !Form->SwitchingPages)
                Form->tsImageResize();
            return false;
        }
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
            return false;
        // The control handles the button first (the filter steps aside for that), so a handler sees the
        // slider's or the list's new state.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        event->accept();
        const bool press = type == QEvent::MouseButtonPress;
        if (watched == Form->lstFiles->viewport()) {
            if (!press)
                Form->lstFilesClick();
        } else if (watched == Form->tbPlayerPos) {
            if (press)
                Form->tbPlayerPosMouseDown();
            else
                Form->tbPlayerPosMouseUp();
        } else if (watched == Form->tbVolume && !press) {
            Form->tbVolumeMouseUp();
        }
        return true;
    }

private:
    // imgPreview centres its picture and scales down, keeping the proportions, whatever does not fit.
    bool PaintPicture()
    {
        QLabel* control = Form->imgPreview;
        const QPixmap picture = control->pixmap();
        if (picture.isNull())
            return false;
        const QRect area = control->contentsRect();
        QSize size = picture.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(area.center());
        QPainter painter(control);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, picture);
        return true;
    }

    TfrmEditor* Form;
};

void ShowPage(QTabWidget* pages, QWidget* page, bool visible)
{
    pages->setTabVisible(pages->indexOf(page), visible);
    if (visible)
        pages->setCurrentWidget(page);
}

// The text of an error box about a file: what failed, the file and the system's reason.
QString FileErrorText(const char* what, const WStr& path, int code)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), ToQString(path), QString::fromStdString(platform::SystemErrorText(code)).trimmed());
}

} // namespace

void TfrmEditor::ConnectPreview()
{
    TextLoader = new TRVLoader(this);
    auto* events = new TPreviewEvents(this);
    imgPreview->installEventFilter(events);
    lstFiles->viewport()->installEventFilter(events);
    tbPlayerPos->installEventFilter(events);
    tbVolume->installEventFilter(events);

    connect(lstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& /*deselected*/) {
                // Deselections preview nothing. Of the rows selected in one step (a range, select all, invert)
                // only the last in row order that a preview takes is previewed: previewing each in turn would
                // end the same way, after a picture thread or a text load per row.
                QList<int> rows;
                for (const QModelIndex& index : selected.indexes())
                    if (index.column() == 0)
                        rows.append(index.row());
                std::sort(rows.begin(), rows.end());
                QTreeWidgetItem* last = nullptr;
                for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
                    QTreeWidgetItem* item = lstFiles->topLevelItem(*row);
                    if (!item)
                        continue;
                    if (!last)
                        last = item;
                    const Node* node = RowData(item);
                    if (node && node->Item->Size < PreviewSizeLimit) {
                        last = item;
                        break;
                    }
                }
                if (last)
                    lstFilesSelectItem(lstFiles, last, true);
            });
    // A picture still being prepared when its group is left would arrive for the next group and stand for its
    // pictures (all files of a group share one picture): it is told to stop.
    connect(lstGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& /*selected*/, const QItemSelection& deselected) {
                if (!deselected.isEmpty() && RescaleThread)
                    RescaleThread->Abandon();
            });
    connect(btnPreview, &QToolButton::clicked, this, &TfrmEditor::btnPreviewClick);
    // Qt ticks a checkable menu item itself before it reports the click; here the handlers own the tick.
    connect(mnuPreview, &QAction::triggered, this, [this] {
        mnuPreview->setChecked(!mnuPreview->isChecked());
        mnuPreviewClick();
    });
    connect(cmdPlay, &QToolButton::clicked, this, &TfrmEditor::cmdPlayClick);
    connect(cmdStop, &QToolButton::clicked, this, &TfrmEditor::cmdStopClick);
    connect(tmrPlay, &QTimer::timeout, this, &TfrmEditor::tmrPlayTimer);
}

int TfrmEditor::GetPreviewKind(const WStr& Path, WStr& Extension) const
{
    std::u16string extension;
    const int kind =
        PreviewKinds.Find(std::u16string_view(Path.Buffer, static_cast<std::size_t>(Path.Length())), &extension);
    Extension.Assign(WStr(extension.c_str()));
    return kind;
}

void TfrmEditor::ShowPreview(const WStr& Path)
{
    TextLoader->Abandon();
    lblPreviewMessage->setText(QStringLiteral("Please, select a file"));
    cmdStopClick();
    WStr extension;
    const int kind = GetPreviewKind(Path, extension);
    // A picture still being prepared would only be hidden by another page: its decode ends now.
    if (kind != PreviewImage && RescaleThread)
        RescaleThread->Abandon();
    switch (kind) {
    case PreviewText:
        // A text file that cannot be read leaves the pages as they were.
        if (!LoadTextPreview(Path, extension))
            return;
        break;
    case PreviewSound:
        PlaySoundPreview(Path);
        break;
    case PreviewImage:
        // Prepared below, once the picture page shows at its size.
        break;
    default:
        lblPreviewMessage->setText(QStringLiteral("This file format isn't supported"));
        break;
    }
    SwitchingPages = true;
    ShowPage(pcPreview, tsPreviewUnknownFormat, kind == PreviewUnsupported);
    ShowPage(pcPreview, tsPlayer, kind == PreviewSound);
    ShowPage(pcPreview, tsImage, kind == PreviewImage);
    ShowPage(pcPreview, tsTextViewer, kind == PreviewText);
    SwitchingPages = false;
    // All files of a group have the same content: a picture delivered for the group is shown again.
    if (kind == PreviewImage && imgPreviewTag == 0)
        StartImagePreview(Path);
}

bool TfrmEditor::LoadTextPreview(const WStr& Path, const WStr& Extension)
{
    TextLoader->Abandon();
    // Program sources are plain text too and read the same way; "rvf" documents have no reader here and leave
    // the viewer empty.
    const bool txt = Extension.Equals(u"txt");
    const bool source =
        Extension.Equals(u"php") || Extension.Equals(u"cpp") || Extension.Equals(u"c") || Extension.Equals(u"h");
    const bool rtf = Extension.Equals(u"rtf");
    if (!txt && !source && !rtf) {
        rvText->Clear();
        rvText->Format();
        return true;
    }
    if (txt) {
        WFile log; // a file object's construction starts ERROR.log afresh
    }
    // Opening refuses folders, FIFOs and devices at once; the reading runs off this thread.
    const platform::FileHandle file =
        platform::OpenFile(ToNativePath(Path), platform::FileAccess::Read, platform::FileDisposition::OpenExisting);
    const int openError = errno;
    // The file may have grown since the scan measured it: its size now decides, and the viewer keeps what it shows.
    if (file != platform::InvalidFileHandle && platform::GetFileSize(file) >= PreviewSizeLimit) {
        platform::CloseFile(file);
        return false;
    }
    rvText->Clear();
    if (file == platform::InvalidFileHandle) {
        if (rtf) { // an RTF file that cannot be read shows as an empty document
            rvText->Format();
            return true;
        }
        const QString error = FileErrorText("Cannot open file", Path, openError);
        ErrorBox(reinterpret_cast<const char16_t*>(error.utf16()), u"Pelmora", this);
        return false;
    }
    TRVStyle* styles = rvText->Style();
    TextLoader->Load(file, rtf ? TRVLoader::Format::Rtf : TRVLoader::Format::PlainByMark, PreviewSizeLimit - 1,
                     styles->TextStyle(0), [this, Path, rtf](TRVContent& content) {
                         if (content.Error != 0 && !rtf) {
                             const QString error = FileErrorText("Cannot read file", Path, content.Error);
                             ErrorBox(reinterpret_cast<const char16_t*>(error.utf16()), u"Pelmora", this);
                             return;
                         }
                         rvText->ShowContent(content);
                         if (!content.Continues)
                             rvText->Format();
                     });
    return true;
}

void TfrmEditor::lstFilesSelectItem(QTreeWidget* /*Sender*/, QTreeWidgetItem* Item, bool Selected)
{
    if (!Selected || !btnPreview->isChecked())
        return;
    Node* node = RowData(Item);
    if (!node)
        return;
    if (Results)
        Results->Current = node;
    if (node->Item->Size < PreviewSizeLimit)
        ShowPreview(ToWStr(Item->text(0)));
}

void TfrmEditor::btnPreviewClick()
{
    const bool shown = btnPreview->isChecked();
    panBottom->setVisible(shown);
    mnuPreview->setChecked(!mnuPreview->isChecked());
    // The splitter follows the pane by itself.
    if (!shown) {
        ShowPage(pcPreview, tsPreviewUnknownFormat, true);
        lblPreviewMessage->setText(QStringLiteral("Please, select a file"));
        ShowPage(pcPreview, tsPlayer, false);
        ShowPage(pcPreview, tsImage, false);
        ShowPage(pcPreview, tsTextViewer, false);
    }
}

void TfrmEditor::mnuPreviewClick()
{
    btnPreview->setChecked(!btnPreview->isChecked());
    btnPreviewClick();
}

void TfrmEditor::tsImageResize()
{
    if (!pcPreview->isTabVisible(pcPreview->indexOf(tsImage)))
        return;
    const QModelIndexList rows = lstFiles->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int first = std::min_element(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
                          return a.row() < b.row();
                      })->row();
    StartImagePreview(ToWStr(lstFiles->topLevelItem(first)->text(0)));
}

bool TfrmEditor::PreviewLoading() const
{
    return TextLoader->Busy() || RescaleThreads.RunningCount() > 0 || SoundOpening();
}

void TfrmEditor::StartImagePreview(const WStr& Path)
{
    if (RescaleThread)
        RescaleThread->Abandon();
    RescaleThread = new TRescaleImageThread(this);
    RescaleThreads.Add(RescaleThread);
    RescaleThread->PicturePath = Path;
    RescaleThread->TargetSize = imgPreview->contentsRect().height();
    RescaleThread->Resume();
}
