// The deletion service against the real file system: the trash of a data folder made for this run, unlinking,
// refusals, links, names that are not UTF-8 and a file on another file system.
#include "tests/support/NeedsProgram.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // Set before the first deletion of the process (the trash service reads them once): the home trash lives under
    // this folder, on the same file system as the test's files.
    static void SetUpTestSuite()
    {
        Data = new QTemporaryDir;
        DataHome = Data->filePath("data");
        QDir().mkpath(Data->filePath("home"));
        qputenv("HOME", QFile::encodeName(Data->filePath("home")));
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
        RemoveTempTree(DataHome); // names that are not UTF-8 included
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
        // A link that leads nowhere is a name like any other.
        EXPECT_TRUE(ShellDeleteFile(dangling, mode));
        EXPECT_FALSE(Exists(QFile::encodeName(dangling)));
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_TRUE(QFile::exists(folder + "/inside"));
    }
    // The trash holds the links themselves.
    ASSERT_EQ(Trashed(), QStringList({"dangling", "to-file", "to-folder"}));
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

TEST_F(DeleteService, NameThatIsNotUtf8IsTrashedAndRestorableByItsRecord)
{
    const QByteArray odd = QFile::encodeName(dir.path()) + "/caf\xe9 %.txt";
    const QString path = platform::PathFromNativeQ(odd);
    // What Qt would make of that name, had the service passed it on as text.
    const QString mangled = Make(QFile::decodeName(QFile::encodeName(path)).section('/', -1));
    {
        QFile file;
        ASSERT_TRUE(file.open(fopen(odd.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write("odd");
    }
    QString cause;
    ASSERT_TRUE(ShellDeleteFile(path, DeleteMode::ToTrash, {}, &cause)) << cause.toStdString();
    EXPECT_FALSE(Exists(odd));
    EXPECT_TRUE(QFile::exists(mangled));

    // The record names the file by its bytes, escaped as a URL path; putting the file back there restores it.
    const QByteArray trash = QFile::encodeName(DataHome) + "/Trash";
    const QByteArray trashed = "caf\xe9 %.txt";
    QFile record;
    ASSERT_TRUE(record.open(fopen(trash + "/info/" + trashed + ".trashinfo", "r"), QIODevice::ReadOnly,
                            QFileDevice::AutoCloseHandle));
    QByteArray original;
    for (const QByteArray& line : record.readAll().split('\n'))
        if (line.startsWith("Path="))
            original = line.mid(5);
    EXPECT_EQ(original, QFile::encodeName(dir.path()) + "/caf%E9%20%25.txt");
    original = QByteArray::fromPercentEncoding(original);
    ASSERT_EQ(original, odd);
    ASSERT_EQ(std::rename((trash + "/files/" + trashed).constData(), original.constData()), 0);
    {
        QFile restored;
        ASSERT_TRUE(restored.open(fopen(odd.constData(), "r"), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        EXPECT_EQ(restored.readAll(), "odd");
    }

    // For good, too.
    EXPECT_TRUE(ShellDeleteFile(path, DeleteMode::ForGood));
    EXPECT_FALSE(Exists(odd));
    EXPECT_TRUE(QFile::exists(mangled));
}

TEST_F(DeleteService, DataFolderIsCreatedForTheTrash)
{
    // A fresh account has no data folder yet (SetUp took it away); the trash must not end up beside the current
    // directory.
    ASSERT_FALSE(QFileInfo::exists(DataHome));
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString path = Make("file");
    const bool deleted = ShellDeleteFile(path, DeleteMode::ToTrash);
    QDir::setCurrent(previous);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(QFile::exists(DataHome + "/Trash/files/file"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DeleteService, TrashThatCannotBeMadeIsAFailureWithItsCauseAndTheFileStays)
{
    // The data folder cannot exist (a file is in its way), so no trash can be set up there.
    {
        QFile blocker(DataHome);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString path = Make("file", "keep me");
    errno = 0;
    QString cause;
    const bool deleted = ShellDeleteFile(path, DeleteMode::ToTrash, {}, &cause);
    QDir::setCurrent(previous);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(cause.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    // Nothing is left behind in the current directory.
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// What a name leads to changed between the look that gave the identity and the deletion: nothing is removed, and
// the file the name now leads to (often the twin) stays.
TEST_F(DeleteService, FileThatIsNoLongerTheExpectedOneStays)
{
    const struct
    {
        const char* name;
        void (*spoil)(const QString& folder); // a/f and b/f are twins; the deletion asks for a/f
    } cases[] = {
        {"appended to",
         [](const QString& folder) {
             QFile file(folder + "/a/f");
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"replaced by another file",
         [](const QString& folder) {
             ASSERT_TRUE(QFile::remove(folder + "/a/f"));
             QFile file(folder + "/a/f");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("same");
         }},
        {"replaced by a link to its twin",
         [](const QString& folder) {
             ASSERT_TRUE(QFile::remove(folder + "/a/f"));
             ASSERT_TRUE(QFile::link(folder + "/b/f", folder + "/a/f"));
         }},
        {"its folder replaced by a link to the twin's folder",
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder + "/a").removeRecursively());
             ASSERT_TRUE(QFile::link(folder + "/b", folder + "/a"));
         }},
    };
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == DeleteMode::ToTrash ? ", to the trash" : ", for good"));
            QTemporaryDir folder;
            ASSERT_TRUE(QDir(folder.path()).mkpath("a") && QDir(folder.path()).mkpath("b"));
            for (const char* name : {"/a/f", "/b/f"}) {
                QFile file(folder.path() + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("same");
            }
            platform::FileIdentity seen, twin;
            ASSERT_TRUE(platform::ReadIdentity(QFile::encodeName(folder.path() + "/a/f"), seen));
            ASSERT_TRUE(platform::ReadIdentity(QFile::encodeName(folder.path() + "/b/f"), twin));
            c.spoil(folder.path());
            errno = 0;
            EXPECT_FALSE(ShellDeleteFile(folder.path() + "/a/f", mode, seen));
            EXPECT_EQ(errno, ESTALE);
            platform::FileIdentity now;
            ASSERT_TRUE(platform::ReadIdentity(QFile::encodeName(folder.path() + "/b/f"), now));
            EXPECT_EQ(now, twin);
            EXPECT_TRUE(Exists(QFile::encodeName(folder.path() + "/a/f")));
            // Unchanged, the twin itself goes.
            EXPECT_TRUE(ShellDeleteFile(folder.path() + "/b/f", mode, twin));
            EXPECT_FALSE(Exists(QFile::encodeName(folder.path() + "/b/f")));
        }
    }
}

// A small ext2 file system of the test's own, mounted from an image (needs root and loop devices).
class OtherFileSystem
{
public:
    explicit OtherFileSystem(const QString& folder) : Image(folder + "/fs.img"), Mount(folder + "/mnt")
    {
        if (geteuid() != 0) {
            Why = "mounting a file system needs root";
            return;
        }
        QDir().mkpath(Mount);
        if (!Run("truncate", {"-s", "4M", Image}) || !Run("mkfs.ext2", {"-q", "-F", Image}))
            Why = "mkfs.ext2 failed";
        else if (!Run("mount", {"-o", "loop", Image, Mount}))
            Why = "no loop device can be mounted here";
        else
            Mounted = true;
    }
    ~OtherFileSystem()
    {
        if (Mounted)
            Run("umount", {Mount});
    }

    const QString Image;
    const QString Mount;
    bool Mounted = false;
    std::string Why;

private:
    static bool Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
};

TEST_F(DeleteService, FileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    if (geteuid() == 0)
        NEEDS_PROGRAM("mkfs.ext2", "e2fsprogs");
    QTemporaryDir folder;
    OtherFileSystem other(folder.path());
    if (!other.Mounted)
        GTEST_SKIP() << "no second file system: " << other.Why;
    const QString path = other.Mount + "/sub/f ile";
    ASSERT_TRUE(QDir().mkpath(other.Mount + "/sub"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    QString cause;
    ASSERT_TRUE(ShellDeleteFile(path, DeleteMode::ToTrash, {}, &cause)) << cause.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    // That file system's own trash holds it, with its path relative to the top and escaped.
    const QString trash = other.Mount + "/.Trash-" + QString::number(getuid());
    EXPECT_TRUE(QFile::exists(trash + "/files/f ile"));
    QFile record(trash + "/info/f ile.trashinfo");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().contains("\nPath=sub/f%20ile\n"));
    EXPECT_TRUE(Trashed().isEmpty()) << "nothing was copied into the home trash";
}

namespace {

// The inodes of the entries of folders held open (descriptors follow the folders, whatever their names become);
// fails the test on a name this service would have left behind.
std::multiset<ino_t> EntriesOf(const std::vector<int>& folders)
{
    std::multiset<ino_t> inodes;
    for (const int folder : folders) {
        DIR* listing = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing) {
            ADD_FAILURE() << "cannot list a folder";
            continue;
        }
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            EXPECT_FALSE(name.starts_with(".pelmora")) << name;
            inodes.insert(entry->d_ino);
        }
        closedir(listing);
    }
    return inodes;
}

// Another process renames in the file's folder, or swaps the folder itself, while the deletion runs.
struct RaceCase
{
    const char* name;
    // Made under the root: the entry names the racer swaps, in the folder where they are (relative to the root).
    const char* swapIn;
    const char* swapA;
    const char* swapB;
    const char* target;     // the name deleted, relative to the root
    bool walkIdentity;      // the identity is the file's as first made (a walk's), else read just before
    bool walkFolder;        // the file is named within its folder as the walk found it, else by its path
    const char* fileFolder; // where the file is made again after it went
};

} // namespace

// Whatever the racer does, the only file that ever leaves is the one whose identity the deletion was given: no
// other file and no folder is deleted or trashed, and nothing is left under another name.
TEST_F(DeleteService, RenameRaceNeverRemovesAnyFileButTheCheckedOne)
{
    const RaceCase cases[] = {
        {"the name swapped with another file's", "d", "f", "g", "d/f", false, false, "d"},
        {"the name swapped with a folder's", "d", "f", "sub", "d/f", false, false, "d"},
        {"the folder swapped with a link to a folder outside", "", "d", "link", "d/f", true, false, "d"},
        {"the same, the folder as the walk found it", "", "d", "link", "d/f", true, true, "d"},
    };
    constexpr int kAttempts = 2000;
    for (const DeleteMode mode : {DeleteMode::ForGood, DeleteMode::ToTrash}) {
        for (const RaceCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == DeleteMode::ToTrash ? ", to the trash" : ", for good"));
            RemoveTempTree(DataHome);
            QTemporaryDir root;
            const QByteArray top = QFile::encodeName(root.path()) + "/";
            ASSERT_TRUE(QDir(root.path()).mkpath("d/sub") && QDir(root.path()).mkpath("outside"));
            const auto write = [](const QByteArray& path, const char* bytes) {
                const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0) << path.constData();
                ASSERT_EQ(::write(fd, bytes, strlen(bytes)), static_cast<ssize_t>(strlen(bytes)));
                close(fd);
            };
            write(top + "d/f", "same");
            write(top + "d/g", "same");
            write(top + "d/sub/inside", "same");
            write(top + "outside/f", "same");
            ASSERT_EQ(symlink((top + "outside").constData(), (top + "link").constData()), 0);
            std::vector<int> watched;
            for (const char* folder : {"", "d", "d/sub", "outside"})
                watched.push_back(open(top + folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
            const int fileFolder = open(top + c.fileFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int swapFolder = open(top + c.swapIn, O_PATH | O_DIRECTORY | O_CLOEXEC);
            platform::FileIdentity walked;
            ASSERT_TRUE(platform::ReadIdentity(top + c.target, walked));
            struct stat folderFound = {};
            ASSERT_EQ(fstat(fileFolder, &folderFound), 0);

            std::atomic<long> swaps{0};
            std::jthread racer([&](const std::stop_token& stop) {
                while (!stop.stop_requested())
                    if (renameat2(swapFolder, c.swapA, swapFolder, c.swapB, RENAME_EXCHANGE) == 0)
                        swaps.fetch_add(1, std::memory_order_relaxed);
            });
            std::multiset<ino_t> trashed;
            int deleted = 0;
            bool wrong = false;
            for (int attempt = 0; attempt < kAttempts && !wrong; ++attempt) {
                platform::FileIdentity checked = walked;
                if (!c.walkIdentity && !platform::ReadIdentity(top + c.target, checked))
                    continue;
                const std::multiset<ino_t> before = EntriesOf(watched);
                QString cause;
                const bool gone = c.walkFolder
                                      ? platform::ShellDeleteFileIn(top + c.fileFolder, folderFound.st_dev,
                                                                    folderFound.st_ino, "f", mode, checked, &cause)
                                      : ShellDeleteFile(QFile::decodeName(top + c.target), mode, checked, &cause);
                std::multiset<ino_t> expected = before;
                if (gone) {
                    ++deleted;
                    expected.erase(expected.find(static_cast<ino_t>(checked.Inode)));
                    trashed.insert(static_cast<ino_t>(checked.Inode));
                } else {
                    EXPECT_TRUE(errno == ESTALE || errno == EISDIR || errno == ENOENT)
                        << errno << " " << cause.toStdString();
                }
                if (EntriesOf(watched) != expected) {
                    ADD_FAILURE() << "another file or folder went at attempt " << attempt;
                    wrong = true;
                    break;
                }
                if (gone) {
                    // A new file where the checked one was (the racer cannot swap a name that is missing).
                    for (const char* name : {c.swapA, c.swapB}) {
                        struct stat st = {};
                        if (fstatat(swapFolder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && c.walkIdentity == false) {
                            const int fd = openat(swapFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                            ASSERT_GE(fd, 0);
                            ASSERT_EQ(::write(fd, "same", 4), 4);
                            close(fd);
                        }
                    }
                    if (c.walkIdentity) {
                        const int fd = openat(fileFolder, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                        ASSERT_GE(fd, 0);
                        ASSERT_EQ(::write(fd, "same", 4), 4);
                        close(fd);
                        struct stat st = {};
                        ASSERT_EQ(fstatat(fileFolder, "f", &st, AT_SYMLINK_NOFOLLOW), 0);
                        walked = platform::IdentityOf(st);
                    }
                }
            }
            racer.request_stop();
            racer.join();
            EXPECT_GT(deleted, 0);
            EXPECT_GT(swaps.load(), 0);
            if (mode == DeleteMode::ToTrash) {
                // The trash holds exactly the files deleted.
                const int files = open(QFile::encodeName(DataHome) + "/Trash/files", O_PATH | O_DIRECTORY);
                EXPECT_EQ(files >= 0 ? EntriesOf({files}) : std::multiset<ino_t>{}, trashed);
                if (files >= 0)
                    close(files);
            }
            for (const int fd : watched)
                close(fd);
            close(fileFolder);
            close(swapFolder);
            RemoveTempTree(root.path());
        }
    }
}

// Which files wait in a trash folder: the home trash as configured and as reached through a link, other accounts'
// home trashes and a file system's own in both forms; names that only look alike are no trash.
TEST_F(DeleteService, TrashFoldersAreKnownByPathAndByWhereTheyLead)
{
    ASSERT_TRUE(QDir().mkpath(DataHome + "/Trash/files"));
    const QString viaLink = dir.filePath("to-trash");
    ASSERT_TRUE(QFile::link(DataHome + "/Trash/files", viaLink));
    const struct
    {
        QString path;
        bool inTrash;
    } cases[] = {
        {DataHome + "/Trash/files/a", true},
        {viaLink + "/a", true},
        {"/home/bob/.local/share/Trash/files/a", true},
        {"/media/disk/.Trash-1000/files/sub/a", true},
        {"/media/disk/.Trash/1000/files/a", true},
        {DataHome + "/Trashcan/a", false},
        {"/media/disk/.Trash-bob/files/a", false},
        {"/media/disk/.Trash/files/a", false},
        {"/media/disk/photos/.Trash-1000", false},
        {dir.filePath("a"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::InTrashFolder(QFile::encodeName(c.path)), c.inTrash) << c.path.toStdString();
}

// A file at a path longer than the system takes in one call is looked up and deleted folder by folder, and what
// stops that is reported as itself: here a folder on the way that the user may not enter (EACCES), never a name
// too long or a file changed.
TEST_F(DeleteService, LongPathFailsWithItsRealCause)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user in a child process";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QByteArray path = QFile::encodeName(dir.path());
    const QByteArray part(200, 'p');
    while (path.size() < PATH_MAX - 256) {
        path += "/" + part;
        ASSERT_EQ(mkdir(path.constData(), 0755), 0);
    }
    // Deeper than one call reaches: made from a descriptor.
    int folder = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::vector<int> chain{folder};
    while (path.size() < 6000) {
        ASSERT_EQ(mkdirat(chain.back(), part.constData(), 0755), 0);
        chain.push_back(openat(chain.back(), part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(chain.back(), 0);
        path += "/" + part;
    }
    const int file = openat(chain.back(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    close(file);
    ASSERT_EQ(fchmod(chain.back(), 0700), 0); // the last folder: its owner only
    const QByteArray whole = path + "/f";

    platform::FileIdentity mine;
    ASSERT_TRUE(platform::ReadIdentity(whole, mine)) << std::strerror(errno);
    // Reached through the child's current folder: the folders above the test's own may be closed to others.
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray inside = "/proc/self/cwd" + whole.mid(root.size());
    const UnprivilegedResult other = RunUnprivileged(root.toStdString(), [&](std::string&) {
        platform::FileIdentity seen;
        if (platform::ReadIdentity(inside, seen) || errno != EACCES)
            return 91;
        if (ShellDeleteFile(platform::PathFromNativeQ(inside), DeleteMode::ForGood, mine) || errno != EACCES)
            return 92;
        return 0;
    });
    EXPECT_TRUE(other.Ended);
    EXPECT_EQ(other.Code, 0);
    // Its owner deletes it.
    ASSERT_TRUE(ShellDeleteFile(platform::PathFromNativeQ(whole), DeleteMode::ForGood, mine));
    struct stat st = {};
    EXPECT_NE(fstatat(chain.back(), "f", &st, 0), 0);
    // Down to the part one call reaches, then the rest by path.
    for (std::size_t i = chain.size(); i-- > 1;) {
        ASSERT_EQ(unlinkat(chain[i - 1], part.constData(), AT_REMOVEDIR), 0);
        close(chain[i]);
    }
    close(chain[0]);
}
