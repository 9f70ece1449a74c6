// The preview pane: the kind of preview each name gets, the page shown for a selection, the text viewer's
// loading, the "Preview" toggle and the resets.
#include <QTextDocument>
#include <QTextFragment>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <fcntl.h>
#include <unistd.h>

#include "audio/Bass.h"
#include "platform/CodePage.h"
#include "platform/StateFolder.h"
#include "tests/review/PreviewFixture.h"

namespace {

// Each case holds a path, the kind GetPreviewKind should return for it, and the text it should
// write into its extension argument.
struct KindCase
{
    const char16_t* path;
    int kind;
    const char16_t* extension;
};

} // namespace

TEST(PreviewKind, ExtensionAfterTheLastDotOfTheWholePathPicksTheList)
{
    TfrmEditor form;
    // The expected extension is lower-cased and taken after the last dot anywhere in the path,
    // even a dot inside a folder name. With no dot at all, it is the whole path.
    const KindCase cases[] = {
        {u"/photos/IMG_01.JPG", 2, u"jpg"},
        {u"/music/song.Mp3", 1, u"mp3"},
        {u"/docs/notes.TXT", 0, u"txt"},
        {u"/docs/README", 4, u"/docs/readme"},      // no dot: the whole path, lower-cased
        {u"/x/old.docs/README", 4, u"docs/readme"}, // the dot of a folder name counts
        {u"/x/name.", 4, u""},                      // empty extension matches no entry
        {u"/x/archive.tar.gz", 4, u"gz"},
        {u"/x/.c", 0, u"c"},
        {u"/x/a.tiff", 2, u"tiff"},
        {u"/x/a.tif", 2, u"tif"},
        {u"/x/a.midi", 1, u"midi"},
        {u"/x/a.rvf", 0, u"rvf"},
        {u"/x/a.xt", 4, u"xt"},           // part of an entry ("txt") is no match
        {u"/x/a.txt|rtf", 4, u"txt|rtf"}, // a bar (legal in Linux names) never matches across two entries
        {u"/x/\u00c9T\u00c9.\u00c9TXT", 4, u"\u00e9txt"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(ToQString(WStr(c.path)).toStdString());
        // The extension is preset to "stale" so each case proves the call overwrites it, including
        // with an empty result.
        WStr extension(u"stale");
        EXPECT_EQ(form.GetPreviewKind(WStr(c.path), extension), c.kind);
        EXPECT_EQ(ToQString(extension), ToQString(WStr(c.extension)));
    }
}

// One group holds four written files and a record for copy.txt, which is never written to disk.
class PreviewPages : public PreviewWindow
{
protected:
    QString Text, Picture, Sound, Other;

    void SetUp() override
    {
        PreviewWindow::SetUp();
        Text = PathOf("notes.txt");
        Picture = PathOf("photo.png");
        Sound = PathOf("tone.wav");
        Other = PathOf("data.bin");
        Write(Text, "plain words\n");
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(Picture, "PNG"));
        // The sound file holds plain words, because the page is chosen by name alone.
        Write(Sound, "not really a sound");
        Write(Other, "bytes");
        // One group holding one file of each kind (the preview goes by name, not by content).
        AddGroup(1, {PathOf("copy.txt"), Other, Sound, Picture, Text}, 12);
        Show();
    }
};

TEST_F(PreviewPages, EachKindShowsExactlyItsOwnPage)
{
    // Before any click, only the unknown-format page is visible.
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    struct
    {
        QString path;
        const char* page;
        const char* message;
    } steps[] = {
        {Text, "tsTextViewer", "Please, select a file"},
        {Picture, "tsImage", "Please, select a file"},
        {Sound, "tsPlayer", "Please, select a file"},
        {Other, "tsPreviewUnknownFormat", "This file format isn't supported"},
        {Text, "tsTextViewer", "Please, select a file"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.page);
        ClickFile(step.path);
        EXPECT_EQ(VisiblePages(), QStringList({step.page}));
        EXPECT_EQ(ShownPage(), step.page);
        EXPECT_EQ(Form->lblPreviewMessage->text(), step.message);
    }
}

TEST_F(PreviewPages, ClickOnEmptyAreaOfTheFileListResetsThePane)
{
    ClickFile(Text);
    ASSERT_EQ(ShownPage(), "tsTextViewer");
    // Row 4 is the last of the five rows, so 20 pixels below it is empty viewport.
    const QRect last = Form->lstFiles->visualItemRect(Form->lstFiles->topLevelItem(4));
    QTest::mouseClick(Form->lstFiles->viewport(), Qt::LeftButton, {}, QPoint(5, last.bottom() + 20));
    EXPECT_TRUE(Form->lstFiles->selectedItems().isEmpty());
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    EXPECT_EQ(ShownPage(), "tsPreviewUnknownFormat");
    EXPECT_EQ(Form->lblPreviewMessage->text(), "Please, select a file");
    // The reset also resets the player's status to "Stopped".
    EXPECT_EQ(Form->lblStatus->text(), "Stopped");
}

TEST_F(PreviewPages, DeselectingTheGroupResetsThePaneAndKeepsTheFiles)
{
    ClickFile(Text);
    // Clearing the group selection resets the pane but leaves the group's five files listed.
    Form->lstGroups->clearSelection();
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    EXPECT_EQ(Form->lstFiles->topLevelItemCount(), 5);
}

TEST_F(PreviewPages, AFurtherItemOfTheMultiSelectionIsPreviewed)
{
    ClickFile(Text);
    // The ctrl-click adds Other to the selection, and the preview follows the newly selected row.
    ClickFile(FileRow(Other), Qt::ControlModifier);
    EXPECT_EQ(Form->lstFiles->selectedItems().size(), 2);
    EXPECT_EQ(ShownPage(), "tsPreviewUnknownFormat");
    EXPECT_EQ(Form->lblPreviewMessage->text(), "This file format isn't supported");
}

TEST_F(PreviewPages, HiddenPanePreviewsNothingAndToggleAndMenuStayInStep)
{
    ClickFile(Text);
    QTest::mouseClick(Form->btnPreview, Qt::LeftButton);
    EXPECT_FALSE(Form->btnPreview->isChecked());
    EXPECT_FALSE(Form->mnuPreview->isChecked());
    EXPECT_FALSE(Form->panBottom->isVisible());
    // Hiding the pane also resets it to the unknown-format page.
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    EXPECT_EQ(Form->lblPreviewMessage->text(), "Please, select a file");

    ClickFile(Other);
    EXPECT_EQ(Form->lblPreviewMessage->text(), "Please, select a file");
    ClickFile(Picture);
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    // No rescale thread exists for the picture, so nothing was prepared while the pane was hidden.
    EXPECT_EQ(Form->RescaleThread, nullptr);

    // The View menu's item: showing the pane again changes no page.
    Form->mnuPreview->trigger();
    EXPECT_TRUE(Form->btnPreview->isChecked());
    EXPECT_TRUE(Form->mnuPreview->isChecked());
    EXPECT_TRUE(Form->panBottom->isVisible());
    EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
    Form->mnuPreview->trigger();
    EXPECT_FALSE(Form->btnPreview->isChecked());
    EXPECT_FALSE(Form->mnuPreview->isChecked());
    EXPECT_FALSE(Form->panBottom->isVisible());
}

TEST_F(PreviewWindow, FilesOf50MiBAndMoreAreNotPreviewed)
{
    const QString below = PathOf("below.txt");
    const QString limit = PathOf("limit.txt");
    Write(below, "small enough");
    Write(limit, "never read");
    // The size is the record's: one record just below the limit and one at it.
    AddGroup(1, {limit}, 52428800);
    AddGroup(1, {below}, 52428799);
    Show();
    ClickFile(below);
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    EXPECT_EQ(Form->rvText->toPlainText(), "small enough");

    ClickFile(limit);
    EXPECT_EQ(Table.Current->Item->Size, 52428800);
    // The file at the limit is not read, and the pane keeps the earlier text.
    EXPECT_EQ(VisiblePages(), QStringList({"tsTextViewer"}));
    EXPECT_EQ(Form->rvText->toPlainText(), "small enough");
}

// The scan saw a small file; it has grown past the limit since (a sparse file, so nothing is written). Its size
// now decides: it is not read, and the pane stays as it was.
TEST_F(PreviewWindow, SizeOnDiskNowDecidesTheLimit)
{
    const QString small = PathOf("small.txt");
    const QStringList grown = {PathOf("grown.txt"), PathOf("grown.rtf")};
    Write(small, "small enough");
    for (const QString& path : grown) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing to one byte past the limit gives a sparse file, while the table's record still
        // says 12 bytes.
        ASSERT_TRUE(file.resize(TfrmEditor::PreviewSizeLimit + 1));
    }
    AddGroup(1, QStringList{small} + grown, 12);
    Show();
    ClickFile(small);
    for (const QString& path : grown) {
        SCOPED_TRACE(path.toStdString());
        ClickFile(path);
        // No read is started, and the earlier text stays on the page.
        EXPECT_FALSE(Form->TextLoader->Busy());
        EXPECT_EQ(VisiblePages(), QStringList({"tsTextViewer"}));
        EXPECT_EQ(Form->rvText->toPlainText(), "small enough");
        // No message box is shown for the refused file.
        EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    }
}

// A text is read off the window's thread: the click returns before it shows. A newer selection replaces a text
// still being read, which never shows.
TEST_F(PreviewWindow, NewerSelectionReplacesATextStillBeingRead)
{
    const QString big = PathOf("big.txt");
    const QString small = PathOf("small.txt");
    // 11 bytes × 500,000 = 5,500,000 bytes, which is under the limit but big enough that the read
    // is still running when the click returns.
    Write(big, QByteArray("older text\n").repeated(500000));
    Write(small, "newer");
    AddGroup(1, {big, small}, 12);
    Show();
    // ClickFileOnly does not wait, so the test can observe the loader while it is still busy.
    ClickFileOnly(FileRow(big));
    EXPECT_TRUE(Form->TextLoader->Busy());
    EXPECT_FALSE(Form->rvText->IsFormatted());
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    ClickFile(small);
    // The pause gives a late result from the big file time to arrive, so the check can prove that
    // result is dropped.
    QTest::qWait(100);
    EXPECT_EQ(Form->rvText->toPlainText(), "newer");
    EXPECT_TRUE(Form->rvText->IsFormatted());
}

// A text whose read stops answering (a stalled network file system) holds up neither a later text preview nor
// the window's end; the reads left behind end on their own once they answer.
TEST_F(PreviewWindow, StuckTextReadHoldsUpNeitherALaterPreviewNorTheWindowsEnd)
{
    const QString stuck = PathOf("a.txt");
    const QString later = PathOf("b.txt");
    Write(stuck, "never shown");
    Write(later, "a later preview of 28 bytes\n");
    AddGroup(1, {stuck, later}, 28);
    Show();
    // Reads of this path stay held in the platform layer until ReleaseHeldReads is called.
    platform::HoldReads(QFile::encodeName(stuck));
    ClickFileOnly(FileRow(stuck));
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::HeldReadCount() == 1; }));
    ClickFile(later);
    EXPECT_EQ(Form->rvText->toPlainText(), "a later preview of 28 bytes\n");
    EXPECT_TRUE(Form->rvText->IsFormatted());

    ClickFileOnly(FileRow(stuck));
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::HeldReadCount() == 2; }));
    // The window is destroyed while both reads are still held, and it does not wait for them.
    Form.reset(); // returns with both reads still held
    EXPECT_EQ(platform::HeldReadCount(), 2);
    platform::ReleaseHeldReads();
    // Once the reads are released, every loader thread ends.
    ASSERT_TRUE(QTest::qWaitFor([] { return TRVLoader::ThreadsRunning() == 0; }));
}

class TextPreview : public PreviewWindow
{
protected:
    QString SavedDir;
    QByteArray SavedState;

    void SetUp() override
    {
        PreviewWindow::SetUp();
        // The current folder and the state folder are both moved into the temporary folder.
        // TearDown restores both settings, after the base class cleanup.
        SavedDir = QDir::currentPath();
        SavedState = qgetenv("XDG_STATE_HOME");
        QDir::setCurrent(Dir.path());
        qputenv("XDG_STATE_HOME", QFile::encodeName(PathOf("state"))); // ERROR.log goes to state/pelmora
    }
    void TearDown() override
    {
        PreviewWindow::TearDown();
        QDir::setCurrent(SavedDir);
        qputenv("XDG_STATE_HOME", SavedState);
    }

    // The check finds the first fragment whose text equals the word exactly; Qt splits fragments
    // where the format changes. It returns false when no fragment matches.
    bool Bold(const QString& word) const
    {
        for (QTextBlock block = Form->rvText->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().text() == word)
                    return it.fragment().charFormat().fontWeight() >= QFont::Bold;
        return false;
    }
};

TEST_F(TextPreview, TxtEncodingFollowsTheFirstBytes)
{
    struct
    {
        const char* name;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"utf16le", QByteArray("\xFF\xFEh\0i\0", 6), "hi"},
        {"utf16be", QByteArray("\xFE\xFF\0h\0i", 6), "hi"},
        {"utf8mark",
         QByteArray("\xEF\xBB\xBF"
                    "abc"),
         "abc"},                                                                     // mark skipped
        {"halfmark", QByteArray("\xEF\xBB"), QString::fromUtf8("\xC3\xAF\xC2\xBB")}, // 8-bit from byte 0
        {"onebyte", QByteArray("A"), "A"},
        {"empty", QByteArray(), ""},
        {"lines", QByteArray("one\r\ntwo"), "one\ntwo"},
    };
    QStringList paths;
    for (const auto& c : cases) {
        // The extension is upper-case because kinds are matched after lower-casing.
        paths << PathOf(QString(c.name) + ".TXT");
        Write(paths.last(), c.bytes);
    }
    AddGroup(1, paths, 10);
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickFile(PathOf(QString(c.name) + ".TXT"));
        EXPECT_EQ(ShownPage(), "tsTextViewer");
        EXPECT_EQ(Form->rvText->toPlainText(), c.shown);
        // Even the empty file counts as formatted.
        EXPECT_TRUE(Form->rvText->IsFormatted());
    }
}

TEST_F(TextPreview, RtfKeepsItsLooksSourcesShowAsTextAndRvfLeavesTheViewerEmpty)
{
    const QString rtf = PathOf("letter.rtf");
    const QString code = PathOf("main.cpp");
    const QString header = PathOf("main.H");
    const QString document = PathOf("saved.rvf");
    Write(rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Plain {\\b Bold} end\\par}");
    Write(code, "int main() { return 0; }\n");
    // The .H header follows the same first-bytes rule as .txt files.
    Write(header, QByteArray("\xFF\xFE#\0p\0", 6));
    Write(document, "-8 1 2\n");
    AddGroup(1, {rtf, code, header, document}, 10);
    Show();
    ClickFile(rtf);
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    EXPECT_EQ(Form->rvText->toPlainText(), "Plain Bold end");
    EXPECT_TRUE(Bold("Bold"));

    ClickFile(code);
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    EXPECT_EQ(Form->rvText->toPlainText(), "int main() { return 0; }\n");
    ClickFile(header);
    EXPECT_EQ(Form->rvText->toPlainText(), "#p");

    ClickFile(document);
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    // The saved.rvf file leaves the viewer empty, but formatted.
    EXPECT_EQ(Form->rvText->toPlainText(), "");
    EXPECT_TRUE(Form->rvText->IsFormatted());
}

TEST_F(TextPreview, EveryTxtPreviewStartsTheErrorLogAfresh)
{
    const QString rtf = PathOf("letter.rtf");
    const QString code = PathOf("main.c");
    const QString text = PathOf("a.txt");
    Write(rtf, "{\\rtf1 x}");
    Write(code, "x");
    Write(text, "x");
    AddGroup(1, {rtf, code, text}, 10);
    Show();
    // The log lives in the state folder, not in the current folder.
    const QString log = QFile::decodeName(platform::StateFilePath("ERROR.log"));
    ASSERT_TRUE(platform::MakeStateFolder());
    Write(log, "an old failure\r\n");
    // A file of the same name is placed in the current folder, where it must be left alone.
    Write(PathOf("ERROR.log"), "the user's own file");
    ClickFile(rtf);
    ClickFile(code);
    // The rtf and c previews leave the log in place; only the txt preview removes it.
    EXPECT_TRUE(QFile::exists(log));
    ClickFile(text);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(QFile::exists(PathOf("ERROR.log"))) << "a file of the user's in the current directory";
}

TEST_F(TextPreview, UnreadableTxtIsReportedAndLeavesThePagesAsTheyWere)
{
    const QString gone = PathOf("gone.txt");
    const QString folder = PathOf("folder.txt");
    const QString other = PathOf("other.bin");
    Write(gone, "soon deleted");
    // A folder named like a text file cannot be read as one.
    ASSERT_TRUE(QDir().mkdir(folder));
    Write(other, "x");
    AddGroup(1, {gone, folder, other}, 10);
    Show();
    // The file is removed after the window is shown, so its record remains in the table.
    ASSERT_TRUE(QFile::remove(gone));
    for (const QString& path : {gone, folder}) {
        SCOPED_TRACE(path.toStdString());
        // Other is clicked first so that each failed read starts from the unknown-format page, and
        // the page must stay there.
        ClickFile(other);
        ASSERT_EQ(ShownPage(), "tsPreviewUnknownFormat");
        platform::ClearShownBoxes();
        ClickFile(path);
        const auto boxes = platform::ShownBoxes();
        // Exactly one error box appears, and its text names the path.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(VisiblePages(), QStringList({"tsPreviewUnknownFormat"}));
        EXPECT_EQ(Form->rvText->toPlainText(), "");
        EXPECT_FALSE(Form->rvText->IsFormatted());
        EXPECT_EQ(Form->lblStatus->text(), "Stopped");
    }
}

TEST_F(PreviewWindow, NamesThatAreNotUtf8OpenOnEveryPage)
{
    // Linux names are bytes: "caf\xE9" is Latin-1, not UTF-8, and reaches the program as U+DCE9.
    const QByteArray folder = QFile::encodeName(Dir.path()) + "/caf\xE9";
    // The raw open takes the name as bytes, so the file gets exactly that name on disk.
    auto write = [](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    QByteArray png;
    // The PNG is built in memory so the raw writer can store it under the byte name.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    write(folder + ".txt", "latin name");
    write(folder + ".rtf", "{\\rtf1 rich name}");
    write(folder + ".png", png);
    const QString text = platform::PathFromNativeQ(folder + ".txt");
    const QString rtf = platform::PathFromNativeQ(folder + ".rtf");
    const QString picture = platform::PathFromNativeQ(folder + ".png");
    ASSERT_TRUE(text.contains(QChar(0xDCE9)));
    AddGroup(1, {text, rtf, picture}, 10);
    Show();
    ClickFile(text);
    EXPECT_EQ(Form->rvText->toPlainText(), "latin name");
    ClickFile(rtf);
    EXPECT_EQ(Form->rvText->toPlainText(), "rich name");
    ClickFile(picture);
    // The test waits for imgPreviewTag to reach 1, the signal it uses to know the picture was
    // shown.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->imgPreviewTag == 1; }, 20000));
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

// Selecting many rows at once (select all, invert, a range) ends with the preview of the last newly selected row,
// which is where previewing each in turn would end, without preparing every one of them on the way.
TEST_F(PreviewWindow, SelectingManyRowsAtOncePreviewsOnlyTheLastOne)
{
    const int count = 300;
    QStringList pictures, texts;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < count; ++i) {
        // Names are zero-padded to three digits so they sort in numeric order; t299.txt comes
        // last.
        pictures << PathOf(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(picture.save(pictures.last(), "PNG"));
        texts << PathOf(QStringLiteral("t%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        Write(texts.last(), "line " + QByteArray::number(i));
    }
    AddGroup(1, texts, 6);
    // The pictures' record size is larger than 6, so the pictures' group is the first row and Show
    // selects it.
    AddGroup(2, pictures, QFileInfo(pictures[0]).size());
    Show();

    Form->mnuEditSelectAllClick();
    EXPECT_EQ(Form->lstFiles->selectedItems().size(), count);
    // Selecting all 300 pictures starts only one rescale.
    EXPECT_EQ(Form->RescaleThreads.Count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->imgPreviewTag == 1; }, 20000));
    EXPECT_EQ(Form->pcPreview->currentWidget(), Form->tsImage);

    // Row 1 is the texts' group.
    SelectGroup(1);
    const QString last = Form->lstFiles->topLevelItem(count - 1)->text(0);
    ClickFile(count - 1);
    // After the last row is clicked, inverting selects the other 299 rows. The newly selected row
    // nearest the end is row 298.
    Form->mnuEditInvertSelClick(); // every row but the last becomes selected: the one before it is previewed
    WaitForText();
    EXPECT_EQ(Form->lstFiles->selectedItems().size(), count - 1);
    const QString before = Form->lstFiles->topLevelItem(count - 2)->text(0);
    QFile file(before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The shown text is compared with the file's own contents, read directly from disk.
    EXPECT_EQ(Form->rvText->toPlainText().trimmed(), QString::fromLatin1(file.readAll()));
    EXPECT_NE(before, last);

    // A range chosen with the mouse.
    ClickFile(0);
    ClickFile(count - 1, Qt::ShiftModifier);
    EXPECT_EQ(Form->lstFiles->selectedItems().size(), count);
    EXPECT_EQ(Form->rvText->toPlainText().trimmed(),
              QStringLiteral("line %1").arg(last.mid(last.size() - 7, 3).toInt()));
}
