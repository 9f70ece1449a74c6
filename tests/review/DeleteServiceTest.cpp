// The deletion service against the real file system: the trash of a data folder made for this run, unlinking,
// refusals, links, names that are not UTF-8 and a file on another file system.
#include "tests/support/TempTree.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/ShellDelete.h"

using platform::DeleteMode;
using platform::ShellDeleteFile;

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

bool Exists(const QByteArray& native)
{
    struct stat info
    {
    };
    return lstat(native.constData(), &info) == 0;
}

class DeleteService : public ::testing::Test
{
protected:
    // Set before the first deletion of the process: the home trash lives under this folder.
    static void SetUpTestSuite()
    {
        Data = new QTemporaryDir;
        DataHome = Data->filePath("data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome));
    }
    static void TearDownTestSuite()
    {
        RemoveTempTree(Data->path());
        delete Data;
        Data = nullptr;
    }
    static inline QTemporaryDir* Data = nullptr;
    static inline QString DataHome;

    QTemporaryDir dir;

    void TearDown() override { RemoveTempTree(dir.path()); }

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome));
        QDir(DataHome).removeRecursively();
    }

    QString Make(const QString& name, const QByteArray& content = "data")
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    QStringList Trashed() const
    {
        QStringList names = QDir(DataHome + "/Trash/files")
                                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(DeleteService, RegularFileLeavesForGoodOrIntoTheTrash)
{
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const QString path = Make("file.txt");
        ASSERT_TRUE(ShellDeleteFile(path, mode));
        EXPECT_FALSE(QFile::exists(path));
    }
    // Only the second went to the trash, with the record of where it came from; the data folder was made for it.
    EXPECT_EQ(Trashed(), QStringList({"file.txt"}));
    QFile info(DataHome + "/Trash/info/file.txt.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("Path=" + QFile::encodeName(dir.filePath("file.txt"))));
}

TEST_F(DeleteService, FolderAndSpecialFilesAreRefused)
{
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    Make("folder/inside");
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        SCOPED_TRACE(static_cast<int>(mode));
        errno = 0;
        EXPECT_FALSE(ShellDeleteFile(folder, mode));
        EXPECT_EQ(errno, EISDIR);
        EXPECT_FALSE(ShellDeleteFile(fifo, mode));
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(QFile::exists(folder + "/inside"));
    EXPECT_TRUE(Exists(QFile::encodeName(fifo)));
    EXPECT_TRUE(Trashed().isEmpty());
}

TEST_F(DeleteService, LinkIsRemovedAsItselfNeverWhatItPointsTo)
{
    const QString target = Make("target");
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    Make("folder/inside");
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const QString toFile = dir.filePath("to-file");
        const QString toFolder = dir.filePath("to-folder");
        const QString dangling = dir.filePath("dangling");
        ASSERT_TRUE(QFile::link(target, toFile));
        ASSERT_TRUE(QFile::link(folder, toFolder));
        ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dangling));
        for (const QString& link : {toFile, toFolder}) {
            EXPECT_TRUE(ShellDeleteFile(link, mode)) << link.toStdString();
            EXPECT_FALSE(Exists(QFile::encodeName(link)));
        }
        // The trash takes no link that leads nowhere; it stays, and can still go for good.
        if (mode == DeleteMode::ToTrash) {
            EXPECT_FALSE(ShellDeleteFile(dangling, mode));
        }
        EXPECT_TRUE(ShellDeleteFile(dangling, DeleteMode::ForGood));
        EXPECT_FALSE(Exists(QFile::encodeName(dangling)));
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_TRUE(QFile::exists(folder + "/inside"));
    }
    // The trash holds the links themselves.
    ASSERT_EQ(Trashed(), QStringList({"to-file", "to-folder"}));
    for (const QString& name : Trashed())
        EXPECT_TRUE(QFileInfo(DataHome + "/Trash/files/" + name).isSymLink()) << name.toStdString();
}

TEST_F(DeleteService, VanishedFileIsAFailure)
{
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        SCOPED_TRACE(static_cast<int>(mode));
        errno = 0;
        EXPECT_FALSE(ShellDeleteFile(dir.filePath("gone"), mode));
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_FALSE(ShellDeleteFile(QString(), DeleteMode::ForGood));
}

TEST_F(DeleteService, NameThatIsNotUtf8NamesOnlyItsOwnFile)
{
    const QByteArray odd = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
    const QString path = platform::PathFromNativeQ(odd);
    // What Qt would make of that name, had the service passed it on as text.
    const QString mangled = Make(QFile::decodeName(QFile::encodeName(path)).section('/', -1));
    {
        QFile file;
        ASSERT_TRUE(file.open(fopen(odd.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    }
    // The trash would carry it under another name: refused, the file stays.
    errno = 0;
    EXPECT_FALSE(ShellDeleteFile(path, DeleteMode::ToTrash));
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_TRUE(Exists(odd));
    EXPECT_TRUE(ShellDeleteFile(path, DeleteMode::ForGood));
    EXPECT_FALSE(Exists(odd));
    EXPECT_TRUE(QFile::exists(mangled));
}

TEST_F(DeleteService, DataFolderIsCreatedForTheTrash)
{
    // A fresh account has no data folder yet; the trash must not end up beside the current directory.
    const QString fresh = dir.filePath("home/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(fresh));
    const QString path = Make("file");
    EXPECT_TRUE(ShellDeleteFile(path, DeleteMode::ToTrash));
    EXPECT_TRUE(QFile::exists(fresh + "/Trash/files/file"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DeleteService, TrashThatCannotBeMadeIsAFailureAndTheFileStays)
{
    // The data folder cannot exist (a file is in its way), so no trash can be set up there.
    const QString blocker = Make("blocker");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + "/share"));
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString path = Make("file", "keep me");
    errno = 0;
    const bool deleted = ShellDeleteFile(path, DeleteMode::ToTrash);
    QDir::setCurrent(previous);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(errno, EIO);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    // Nothing is left behind in the current directory.
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DeleteService, FileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    struct stat home
    {
    }, shm{};
    QDir().mkpath(DataHome);
    if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0 ||
        stat(QFile::encodeName(DataHome).constData(), &home) != 0 || home.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second writable file system";
    QTemporaryDir other(QStringLiteral("/dev/shm/pelmora-delete-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString path = other.filePath("file");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    ASSERT_TRUE(ShellDeleteFile(path, DeleteMode::ToTrash));
    EXPECT_FALSE(QFile::exists(path));
    // Find it in a trash of that file system (or the home trash, had a copy been made there), then clean up.
    QString found;
    const QString uid = QString::number(getuid());
    for (const QString& trash :
         {QStringLiteral("/dev/shm/.Trash-") + uid, QStringLiteral("/dev/shm/.Trash/") + uid, DataHome + "/Trash"}) {
        QDirIterator it(trash + "/info", {QStringLiteral("*.trashinfo")}, QDir::Files);
        while (it.hasNext()) {
            QFile info(it.next());
            if (!info.open(QIODevice::ReadOnly) || !info.readAll().contains(QFile::encodeName(path)))
                continue;
            found = trash + "/files/" + it.fileName().chopped(int(sizeof(".trashinfo") - 1));
            info.close();
            EXPECT_TRUE(QFile::exists(found));
            QFile::remove(found);
            QFile::remove(info.fileName());
        }
    }
    EXPECT_FALSE(found.isEmpty());
    for (const QString& folder :
         {"/dev/shm/.Trash-" + uid + "/files", "/dev/shm/.Trash-" + uid + "/info", "/dev/shm/.Trash-" + uid})
        QDir().rmdir(folder);
}
