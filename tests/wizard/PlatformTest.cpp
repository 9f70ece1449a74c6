// The platform pieces under the wizard: special folders, file-system roots, the launcher, the folder picker's
// seam and the reading of drops.
#include "MountPoints.h"
#include "platform/Launcher.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/DropFiles.h"
#include "platform/gui/FolderPicker.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

TEST(SpecialFolders, SystemAndProgramFolders)
{
    // On this platform both folders are fixed paths: the system folder is /usr and the program
    // folder is /opt.
    EXPECT_EQ(platform::SystemFolder(), QStringLiteral("/usr"));
    EXPECT_EQ(platform::ProgramFilesFolder(), QStringLiteral("/opt"));
}

TEST(SpecialFolders, FileSystemRoots)
{
    // The temporary folder gives a path that surely exists and is surely not a root; later it also
    // holds the symbolic link.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    EXPECT_TRUE(platform::IsFileSystemRoot(QStringLiteral("/")));
    EXPECT_TRUE(platform::IsFileSystemRoot(QStringLiteral("//")));
    // An empty string is not a root. A plain folder is not a root, with or without a trailing
    // separator, and neither is a path that does not exist.
    EXPECT_FALSE(platform::IsFileSystemRoot(QString()));
    EXPECT_FALSE(platform::IsFileSystemRoot(temp.path()));
    EXPECT_FALSE(platform::IsFileSystemRoot(temp.path() + QStringLiteral("/")));
    EXPECT_FALSE(platform::IsFileSystemRoot(QStringLiteral("/pm-no-such-folder")));

    const QStringList points = MountPointsFromMountinfo();
    // An empty table would leave the loop below with nothing to check, so the test stops here
    // instead of passing.
    ASSERT_FALSE(points.isEmpty());
    QStringList notRoots;
    // A point fails if its bare form or its form with a trailing separator is rejected. For "/",
    // the second form is "//", which is accepted above.
    for (const QString& point : points)
        if (!platform::IsFileSystemRoot(point) || !platform::IsFileSystemRoot(point + QStringLiteral("/")))
            notRoots << point;
    // Another test program may take its own mount away meanwhile: only points still mounted count.
    const QStringList still = MountPointsFromMountinfo();
    // A point fails the test only if it was rejected on the first read and is still listed on the
    // second read.
    for (const QString& point : notRoots)
        EXPECT_FALSE(still.contains(point)) << point.toStdString() << " is a mount point";
    // A link to the root names the root.
    const QString link = temp.filePath(QStringLiteral("root"));
    // On this platform QFile::link makes a symbolic link. IsFileSystemRoot has to look through it
    // to "/" rather than judge the link's own path.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), link));
    EXPECT_TRUE(platform::IsFileSystemRoot(link));
}

TEST(Launcher, StartsARealProcessDetached)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString marker = temp.filePath(QStringLiteral("started"));
    // The first argument after the -c script becomes $0 in sh, so the child writes "started" into
    // the marker path.
    ASSERT_TRUE(platform::StartDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("echo started > \"$0\""), marker}));
    // The child runs on its own, so the test polls for up to 20 seconds until the marker file has
    // content.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile(marker).size() > 0; }, 20000));
    // A program path that does not exist makes StartDetached return false.
    EXPECT_FALSE(platform::StartDetached(temp.filePath(QStringLiteral("no-such-program")), {}));
}

TEST(Launcher, SeamRecordsTheOwnExecutableAndTheEnd)
{
    // While this seam object lives, both calls are recorded in it. The test process keeps running
    // after TerminateApplication, so that call is only counted.
    platform::LauncherSeam seam;
    platform::LaunchOwnExecutable();
    platform::TerminateApplication();
    ASSERT_EQ(seam.Launches.size(), 1u);
    EXPECT_EQ(seam.Launches[0].Program, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(seam.Launches[0].Arguments.isEmpty());
    EXPECT_EQ(seam.Terminations, 1);
}

TEST(FolderPicker, QueuedAnswersInOrder)
{
    platform::FolderPicker picker;
    picker.Path = QStringLiteral("/before");
    // Answers are queued on the class, not on the picker object. Each Execute takes the oldest
    // one. A nullopt answer acts as a cancel.
    platform::FolderPicker::QueueAnswer(QStringLiteral("/home/u/Docs/"));
    platform::FolderPicker::QueueAnswer(std::nullopt);
    platform::FolderPicker::QueueAnswer(QStringLiteral("/"));
    EXPECT_EQ(platform::FolderPicker::PendingAnswers(), 3);

    EXPECT_TRUE(picker.Execute(nullptr));
    // An accepted answer loses its trailing separator: "/home/u/Docs/" becomes "/home/u/Docs".
    EXPECT_EQ(picker.Path, QStringLiteral("/home/u/Docs")) << "no trailing separator";
    EXPECT_FALSE(picker.Execute(nullptr));
    EXPECT_EQ(picker.Path, QStringLiteral("/home/u/Docs")) << "a cancel keeps the path";
    EXPECT_TRUE(picker.Execute(nullptr));
    EXPECT_EQ(picker.Path, QStringLiteral("/")) << "the root keeps its separator";
    EXPECT_EQ(platform::FolderPicker::PendingAnswers(), 0);
}

TEST(DropFiles, FirstLocalItemOnly)
{
    struct Case
    {
        const char* What;
        QList<QUrl> Urls;
        QByteArray First;
        bool Carries;
    };
    // FirstDroppedName gives the first URL's local path as bytes, and is empty when that URL is
    // not local. CarriesLocalNames is true if any URL is local, so "web address first" yields an
    // empty name but true. %E9 stays the single raw byte, so names are handled as bytes, not
    // decoded text.
    const Case cases[] = {
        {"folder", {QUrl::fromLocalFile("/home/u/Docs")}, "/home/u/Docs", true},
        {"folder with separator", {QUrl::fromLocalFile("/home/u/Docs/")}, "/home/u/Docs", true},
        {"root", {QUrl::fromLocalFile("/")}, "/", true},
        {"several", {QUrl::fromLocalFile("/a/b"), QUrl::fromLocalFile("/c")}, "/a/b", true},
        {"blank and percent", {QUrl::fromLocalFile("/a b/100%")}, "/a b/100%", true},
        {"bytes that are not UTF-8", {QUrl::fromEncoded("file:///caf%E9")}, "/caf\xe9", true},
        {"web address first", {QUrl("https://example.org/x"), QUrl::fromLocalFile("/a")}, "", true},
        {"web address only", {QUrl("https://example.org/x")}, "", false},
        {"nothing", {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QMimeData data;
        // With no URLs, setUrls is skipped, so the data carries no URL list at all.
        if (!c.Urls.isEmpty())
            data.setUrls(c.Urls);
        EXPECT_EQ(platform::FirstDroppedName(&data), c.First);
        EXPECT_EQ(platform::CarriesLocalNames(&data), c.Carries);
    }
    // A null QMimeData pointer yields an empty name rather than failing.
    EXPECT_TRUE(platform::FirstDroppedName(nullptr).isEmpty());
}
