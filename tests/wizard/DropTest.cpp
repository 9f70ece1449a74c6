// Drops on the wizard window: only on the Sources page, only the first item, a file stands for its folder.
#include "WizardFixture.h"

#include "foundation/Helpers.h"
#include "wizard/MainForm.h"
#include "wizard/TWSourceFrame.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DropTest : public WizardFixture
{
protected:
    // Drags the items over the window and drops them; answers whether the window accepted the drag.
    static bool Drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = frmMain->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain, &drop);
        return true;
    }

    QString MakeFolder(const QString& name)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString MakeFile(const QString& name)
    {
        QFile f(temp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    }
};

} // namespace

TEST_F(DropTest, FolderFileAndSeveralItems)
{
    frmMain->ShowPage(2);
    const QString a = MakeFolder(QStringLiteral("a"));
    const QString b = MakeFolder(QStringLiteral("b"));
    const QString file = MakeFile(QStringLiteral("b/photo.jpg"));

    ASSERT_TRUE(Drop({QUrl::fromLocalFile(a)}));
    EXPECT_EQ(Rows(), QStringList{a + "/"});

    framSources->lst->clear();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(file)}));
    EXPECT_EQ(Rows(), QStringList{b + "/"}) << "a dropped file offers the folder that holds it";

    framSources->lst->clear();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)}));
    EXPECT_EQ(Rows(), QStringList{b + "/"}) << "only the first item counts";

    // A folder address with a trailing separator arrives the same.
    framSources->lst->clear();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(a + "/")}));
    EXPECT_EQ(Rows(), QStringList{a + "/"});
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(DropTest, RootIsOfferedUnchanged)
{
    frmMain->ShowPage(2);
    platform::SetNextAnswer(platform::MsgAnswer::No);
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QStringLiteral("/"))}));
    ASSERT_EQ(platform::ShownBoxes().size(), 1) << "the whole-disk question comes first";
    EXPECT_EQ(platform::ShownBoxes()[0].caption, QStringLiteral("Info"));
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(DropTest, NameThatIsNotUtf8KeepsItsBytes)
{
    frmMain->ShowPage(2);
    const QByteArray folder = QFile::encodeName(temp.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    QUrl url = QUrl::fromEncoded("file://" + folder.toPercentEncoding("/"));
    ASSERT_TRUE(Drop({url}));
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_EQ(ToNativePath(ToWStr(Rows()[0])), folder + "/");
    ::rmdir(folder.constData()); // QTemporaryDir cannot remove a name that is not UTF-8
}

TEST_F(DropTest, OnlyTheSourcesPageTakesDrops)
{
    const QString a = MakeFolder(QStringLiteral("a"));
    for (int page : {1, 3, 5}) {
        SCOPED_TRACE(page);
        frmMain->ShowPage(page);
        EXPECT_FALSE(Drop({QUrl::fromLocalFile(a)}));
        // Even a drop that arrives regardless is ignored.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a)});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain, &drop);
        EXPECT_TRUE(Rows().isEmpty());
    }
    // Nothing that is no local file is taken.
    frmMain->ShowPage(2);
    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.org/a"))}));
    EXPECT_TRUE(Rows().isEmpty());
}
