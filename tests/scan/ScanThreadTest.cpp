#include "scan/ScanThread.h"

#include "foundation/Crc64.h"
#include "foundation/Helpers.h"
#include "platform/FileHandle.h"
#include "platform/StateFolder.h"

#include "TempTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Native(const WStr& Path)
{
    return ToNativePath(Path).toStdString();
}

// Paths of the table from Head to Tail, relative to Root.
std::vector<std::string> Paths(const APMFileTable& Files, const std::string& Root)
{
    std::vector<std::string> out;
    for (ABListNode<AFTItem>* n = Files.Head; n; n = n->Next) {
        std::string p = Native(n->Item->Path());
        out.push_back(p.rfind(Root, 0) == 0 ? p.substr(Root.size()) : p);
    }
    return out;
}

std::vector<std::uint32_t> Groups(const APMFileTable& Files)
{
    std::vector<std::uint32_t> out;
    for (ABListNode<AFTItem>* n = Files.Head; n; n = n->Next)
        out.push_back(n->Item->Group);
    return out;
}

// A scan thread that is never started: its walk and comparison are called directly on this thread.
// The head reader's workers of the scans a test makes: the same on every machine.
unsigned gHeadWorkers = 3;

// Runs Body with scans whose head reader has workers, then with scans whose thread reads every file itself.
void WithAndWithoutHeadReader(const std::function<void()>& Body)
{
    for (const unsigned workers : {3u, 0u}) {
        SCOPED_TRACE(workers);
        gHeadWorkers = workers;
        Body();
    }
    gHeadWorkers = 3;
}

struct Scan : TScanThread
{
    Scan() : TScanThread(true)
    {
        IncludeTemporary = true;
        HeadWorkers = gHeadWorkers;
    }
    std::vector<std::string> Load(const std::string& Dir)
    {
        EXPECT_TRUE(LoadFolder(FromNativePath(QByteArray::fromStdString(Dir))));
        return Paths(Files, Dir);
    }
    // Appends a record for a file of the tree as the walk would.
    void Add(const TempTree& Tree, const std::string& Rel)
    {
        const std::string path = Tree.Path(Rel);
        struct stat st = {};
        ::stat(path.c_str(), &st);
        auto* item = new AFTItem(FromNativePath(QByteArray::fromStdString(path)), st.st_size, fcOther);
        item->SetIdentity(platform::IdentityOf(st));
        Files.Append(item);
        TotalSize += st.st_size;
    }
    void SortAndCompare()
    {
        Files.Sort(SizeGreater);
        CompareFiles();
    }
};

// Descriptors the process holds.
size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

std::string Bytes(size_t Size, char Fill, size_t ChangeAt = std::string::npos, char Change = '!')
{
    std::string s(Size, Fill);
    if (ChangeAt < Size)
        s[ChangeAt] = Change;
    return s;
}

// Sets the current directory to Dir for the scope.
struct InDir
{
    QString Old = QDir::currentPath();
    explicit InDir(const std::string& Dir) { QDir::setCurrent(QString::fromStdString(Dir)); }
    ~InDir() { QDir::setCurrent(Old); }
};

// Puts the state folder, where ERROR.log is written, under Dir/state for the scope.
struct LogIn
{
    QByteArray Old = qgetenv("XDG_STATE_HOME");
    explicit LogIn(const std::string& Dir) { qputenv("XDG_STATE_HOME", QByteArray::fromStdString(Dir + "/state")); }
    ~LogIn() { qputenv("XDG_STATE_HOME", Old); }
    static QString Path() { return QFile::decodeName(platform::StateFilePath("ERROR.log")); }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Categories and filter

TEST(ScanCategories, ExtensionDecidesCategory)
{
    Scan s;
    struct Case
    {
        const char* Name;
        std::int32_t Category;
    } cases[] = {
        {"letter.doc", fcDocuments}, {"Report.DOCX", fcDocuments}, {".doc", fcDocuments},
        {"photo.JPG", fcImages},     {"song.mp3", fcSounds},       {"film.mkv", fcVideo},
        {"exe", fcPrograms},         {"setup.EXE", fcPrograms},    {"lib.dll", fcPrograms},
        {".profile", fcOther},       {"archive.tar.gz", fcOther},  {"name.", fcOther},
        {"a.do", fcOther},           {"a.ocx.bak", fcOther},       {"a.docx|pdf", fcOther},
        {"a.pdf|doc", fcOther},      {"отчёт.PDF", fcDocuments},   {"x.\xc3\x89XE", fcOther},
        {"clip.3GP", fcVideo},       {"tune.MiDi", fcSounds},      {"a.docxx", fcOther},
        {"a.oc", fcOther},           {"a.ocxdll", fcOther},        {"a.documentation", fcOther},
    };
    TempTree t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const WStr name = FromNativePath(QByteArray(c.Name));
        EXPECT_EQ(s.GetFileCategory(name), c.Category);
        t.Add(std::string("dir/") + c.Name, "x");
    }
    // The walk's own lookup gives the same categories.
    s.IncludeHidden = true;
    s.Load(t.Path("dir/"));
    std::map<std::string, std::uint32_t> walked;
    for (ABListNode<AFTItem>* n = s.Files.Head; n; n = n->Next)
        walked[std::filesystem::path(Native(n->Item->Path())).filename().string()] = n->Item->Type;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(walked[c.Name], static_cast<std::uint32_t>(c.Category));
    }
}

TEST(ScanFilter, AttributesSizesAndMask)
{
    TempTree t;
    t.Add("k1024.bin", Bytes(1024, 'a'));
    t.Add("k1025.bin", Bytes(1025, 'a'));
    t.Add("b99.bin", Bytes(99, 'a'));
    t.Add("b100.bin", Bytes(100, 'a'));
    t.Add("zero.bin");
    t.Add(".hidden.txt", "h");
    t.Add("backup.txt~", "t");
    t.Add("tool.exe", "p");
    t.Add("note.txt", "d");
    t.AddSparse("huge.iso", 5LL << 30);

    struct Case
    {
        const char* Name;
        std::int64_t Max, Min;
        bool Hidden, Temporary;
        std::int32_t Mask;
        std::vector<std::string> Accepted;
        std::int64_t Programs;
    } cases[] = {
        {"no limits",
         0,
         0,
         false,
         true,
         0,
         {"b100.bin", "b99.bin", "backup.txt~", "huge.iso", "k1024.bin", "k1025.bin", "note.txt", "tool.exe",
          "zero.bin"},
         1},
        {"max 1024",
         1024,
         0,
         false,
         true,
         0,
         {"b100.bin", "b99.bin", "backup.txt~", "k1024.bin", "note.txt", "tool.exe", "zero.bin"},
         1},
        {"min 100", 0, 100, false, true, 0, {"b100.bin", "huge.iso", "k1024.bin", "k1025.bin"}, 0},
        {"max 4 GiB", 4LL << 30, 1024, false, true, 0, {"k1024.bin", "k1025.bin"}, 0},
        {"hidden in, temporary out",
         0,
         0,
         true,
         false,
         0,
         {".hidden.txt", "b100.bin", "b99.bin", "huge.iso", "k1024.bin", "k1025.bin", "note.txt", "tool.exe",
          "zero.bin"},
         1},
        {"documents only", 0, 0, false, true, fcDocuments, {"note.txt"}, 1},
        {"programs and images", 0, 0, false, true, fcPrograms | fcImages, {"tool.exe"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Scan s;
        s.MaxSize = c.Max;
        s.MinSize = c.Min;
        s.IncludeHidden = c.Hidden;
        s.IncludeTemporary = c.Temporary;
        s.CategoryMask = c.Mask;
        std::vector<std::string> got = s.Load(t.Root());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.Accepted);
        EXPECT_EQ(s.ProgramFiles, c.Programs);
        std::int64_t total = 0;
        for (ABListNode<AFTItem>* n = s.Files.Head; n; n = n->Next)
            total += n->Item->Size;
        EXPECT_EQ(s.TotalSize, total);
        EXPECT_EQ(s.Files.Count.load(), static_cast<std::int32_t>(c.Accepted.size()));
    }
}

TEST(ScanFilter, SystemFilesLeftOutUnlessAsked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to a system account";
    TempTree t;
    t.Add("daemon.conf", "x");
    t.Add("mine.conf", "x");
    ASSERT_EQ(chown(t.Path("daemon.conf").c_str(), 1, 1), 0);
    Scan s;
    EXPECT_EQ(s.Load(t.Root()), std::vector<std::string>{"mine.conf"});
    Scan all;
    all.IncludeSystem = true;
    EXPECT_EQ(all.Load(t.Root()).size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// Folder walk

TEST(ScanWalk, DepthFirstInListingOrderHiddenFoldersWalked)
{
    TempTree t;
    t.Add("a.txt", "1");
    t.Add("sub/c.txt", "2");
    t.Add("sub/deep/d.txt", "3");
    t.Add("b.txt", "4");
    t.Add(".git/config", "5");
    t.Add(".git/.hidden", "6");
    t.Add("empty/");

    // The expected order, from the system's own listing order.
    std::vector<std::string> expected;
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        for (const auto& e : std::filesystem::directory_iterator(t.Path(rel))) {
            const std::string name = e.path().filename().string();
            if (e.is_directory())
                walk(rel + name + "/");
            else if (name[0] != '.')
                expected.push_back(rel + name);
        }
    };
    walk("");
    Scan s;
    EXPECT_EQ(s.Load(t.Root()), expected);
    EXPECT_EQ(expected.size(), 5u);
}

TEST(ScanWalk, MissingFolderAddsNothing)
{
    TempTree t;
    Scan s;
    EXPECT_TRUE(s.Load(t.Path("missing/")).empty());
    EXPECT_TRUE(s.Load(t.Root()).empty());
}

TEST(ScanWalk, FolderWithoutTrailingSeparatorGivesWholePaths)
{
    TempTree t;
    t.Add("dir/f.txt", "x");
    Scan s;
    EXPECT_TRUE(s.LoadFolder(FromNativePath(QByteArray::fromStdString(t.Path("dir")))));
    ASSERT_EQ(s.Files.Count.load(), 1);
    EXPECT_EQ(Native(s.Files.Head->Item->Path()), t.Path("dir/f.txt"));
}

TEST(ScanWalk, LinksNeitherFollowedNorListed)
{
    TempTree t;
    t.Add("data/photo.jpg", "picture");
    t.Add("data/inner/doc.txt", "text");
    t.Link(t.Path("data"), "data/inner/back-to-data"); // a loop
    t.Link(t.Path("data"), "alias");                   // the same files under a second name
    t.Link("data/photo.jpg", "photo-link.jpg");
    t.Link("/proc", "proc-link");
    Scan s;
    std::vector<std::string> got = s.Load(t.Root());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"data/inner/doc.txt", "data/photo.jpg"}));
    s.Files.Sort(SizeGreater);
    s.CompareFiles();
    EXPECT_EQ(s.Files.Count.load(), 0) << "a file must never be grouped with itself";
}

TEST(ScanWalk, FifoNeverOpened)
{
    TempTree t;
    t.Add("a.bin", "same");
    t.Add("b.bin", "same");
    ASSERT_TRUE(t.Fifo("pipe.bin"));
    Scan s;
    EXPECT_EQ(s.Load(t.Root()).size(), 2u);
    s.Files.Sort(SizeGreater);
    s.CompareFiles(); // would block forever on the FIFO
    EXPECT_EQ(s.Files.Count.load(), 2);
}

TEST(ScanWalk, HardLinkListedOnce)
{
    TempTree t;
    t.Add("one.bin", "content");
    t.HardLink("one.bin", "two.bin");
    t.Add("sub/");
    t.HardLink("one.bin", "sub/three.bin");
    Scan s;
    EXPECT_EQ(s.Load(t.Root()).size(), 1u);
    s.Files.Sort(SizeGreater);
    s.CompareFiles();
    EXPECT_EQ(s.Files.Count.load(), 0) << "names of one file are no copies of each other";

    t.Add("copy.bin", "content");
    Scan again;
    EXPECT_EQ(again.Load(t.Root()).size(), 2u);
    again.Files.Sort(SizeGreater);
    again.CompareFiles();
    EXPECT_EQ(again.Files.Count.load(), 2);
}

// Each record keeps the file as the walk found it, for the results window's re-check before a deletion.
TEST(ScanWalk, RecordKeepsTheFilesIdentity)
{
    TempTree t;
    t.Add("a.bin", "content");
    t.Add("sub/b.bin", "other content");
    Scan s;
    ASSERT_EQ(s.Load(t.Root()).size(), 2u);
    for (ABListNode<AFTItem>* n = s.Files.Head; n; n = n->Next) {
        SCOPED_TRACE(Native(n->Item->Path()));
        platform::FileIdentity now;
        ASSERT_TRUE(platform::ReadIdentity(QByteArray::fromStdString(Native(n->Item->Path())), now));
        EXPECT_EQ(n->Item->Identity(), now);
        EXPECT_EQ(n->Item->Identity().Size, n->Item->Size);
        EXPECT_NE(n->Item->Identity().ChangedNs, 0);
    }
}

TEST(ScanWalk, BindMountedFolderWalkedOnce)
{
    TempTree t;
    t.Add("a/file.bin", "abc");
    t.Add("b/mnt/");
    t.Add("a/loop/");
    if (mount(t.Path("a").c_str(), t.Path("b/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts not allowed here";
    // The parent inside itself: without the check the walk would descend a/loop/loop/... forever.
    const bool loop = mount(t.Path("a").c_str(), t.Path("a/loop").c_str(), nullptr, MS_BIND, nullptr) == 0;
    Scan s;
    const std::vector<std::string> got = s.Load(t.Root());
    if (loop)
        umount2(t.Path("a/loop").c_str(), MNT_DETACH);
    umount2(t.Path("b/mnt").c_str(), MNT_DETACH);
    EXPECT_EQ(got.size(), 1u);
}

TEST(ScanWalk, VirtualFileSystemsNotEntered)
{
    Scan s;
    EXPECT_TRUE(s.Load("/proc/").empty());
    TempTree t;
    t.Add("p/");
    t.Add("real.txt", "r");
    if (mount("proc", t.Path("p").c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount proc here";
    Scan inner;
    const std::vector<std::string> got = inner.Load(t.Root());
    umount2(t.Path("p").c_str(), MNT_DETACH);
    EXPECT_EQ(got, std::vector<std::string>{"real.txt"});
}

TEST(ScanWalk, LongAndNonUtf8NamesKeptExactly)
{
    TempTree t;
    std::string deep;
    for (int i = 0; i < 8; ++i)
        deep += std::string(60, char('a' + i)) + "/";
    t.Add(deep + "long.txt", "x");
    const std::string odd = "bad-\xff\xfe-name.txt";
    t.Add(odd, "y");
    Scan s;
    std::vector<std::string> got = s.Load(t.Root());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], deep + "long.txt");
    EXPECT_GT(t.Path(got[0]).size(), 500u);
    EXPECT_EQ(got[1], odd);
}

// A folder's path is kept once for all its files, whatever subfolders its listing meets between them.
TEST(ScanWalk, FilesOfOneFolderShareItsPath)
{
    TempTree t;
    for (const char* name : {"dir/a", "dir/m/x", "dir/m/y", "dir/k", "dir/z/w", "dir/q"})
        t.Add(name, "x");
    Scan s;
    std::vector<std::string> got = s.Load(t.Root());
    ASSERT_EQ(got.size(), 6u);
    std::map<std::string, const AFTFolder*> folderOf;
    for (auto* n = s.Files.Head; n; n = n->Next) {
        const std::string path = Native(n->Item->Path());
        EXPECT_EQ(n->Item->NativePath().toStdString(), path);
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        EXPECT_EQ(n->Item->Folder->Path, folder);
        const auto [it, added] = folderOf.emplace(folder, n->Item->Folder);
        EXPECT_EQ(it->second, n->Item->Folder) << path;
    }
    EXPECT_EQ(folderOf.size(), 3u);
}

TEST(ScanWalk, StopTakesEffectAtNextAcceptedFile)
{
    TempTree t;
    for (int i = 0; i < 5; ++i)
        t.Add("f" + std::to_string(i), "x");
    Scan s;
    s.Terminate();
    EXPECT_FALSE(s.LoadFolder(FromNativePath(QByteArray::fromStdString(t.Root()))));
    EXPECT_EQ(s.Files.Count.load(), 1);
}

// A tree far deeper than the descriptors the process may open: each level holds a file, a folder with a file, and
// the next level, in whatever order the listing gives them. Every file is listed, once, and a pair at the top and
// the bottom is found.
TEST(ScanWalk, TreeDeeperThanTheDescriptorLimitWalkedWhole)
{
    constexpr int kLevels = 400;
    TempTree t;
    std::string level;
    std::vector<std::string> expected{"top"};
    t.Add("top", Bytes(700, 't'));
    for (int i = 0; i < kLevels; ++i) {
        for (const std::string& name : {level + "f", level + "e/g"}) {
            t.Add(name, Bytes(static_cast<size_t>(expected.size()), 'f'));
            expected.push_back(name);
        }
        level += "d/";
    }
    t.Add(level + "bottom", Bytes(700, 't'));
    expected.push_back(level + "bottom");
    std::sort(expected.begin(), expected.end());
    WithAndWithoutHeadReader([&] {
        Scan s;
        struct rlimit old = {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        struct rlimit lowered = old;
        lowered.rlim_cur = OpenDescriptors() + 40; // room for the head reader's and the test's own
        ASSERT_LT(lowered.rlim_cur, static_cast<rlim_t>(kLevels));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        std::vector<std::string> got = s.Load(t.Root());
        ::setrlimit(RLIMIT_NOFILE, &old);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        s.SortAndCompare();
        EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"top", level + "bottom"}));
    });
}

// A folder moved away while the walk is deep below it, past the descriptors it may hold: when the walk comes back
// up, the folder is not where it was, which goes to the error log, and the walk goes on with the rest.
TEST(ScanWalk, FolderMovedWhileWalkedBelowIsLogged)
{
    struct MovingScan : Scan
    {
        const TempTree* Tree = nullptr;
        void FileListed(const AFTItem* Item) override
        {
            if (Item->Name() == "deep")
                std::filesystem::rename(Tree->Path("src/a"), Tree->Path("moved"));
        }
    };
    TempTree t;
    std::string level = "src/a/";
    for (int i = 0; i < 40; ++i)
        level += "d/";
    t.Add(level + "deep", "deep");
    t.Add("src/z", "zzzz");
    LogIn log(t.Root());
    MovingScan s;
    s.Tree = &t;
    struct rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit lowered = old;
    lowered.rlim_cur = OpenDescriptors() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<std::string> got = s.Load(t.Path("src/"));
    ::setrlimit(RLIMIT_NOFILE, &old);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{level.substr(4) + "deep", "z"}));
    QFile file(LogIn::Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains(QByteArray("FolderName = \"") + t.Path("src/a/").c_str() + "\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(std::strerror(ENOENT))) << text.toStdString();
}

// ---------------------------------------------------------------------------------------------------------
// Comparison

TEST(ScanCompare, CountersAndTwinlessFileRemoved)
{
    TempTree t;
    t.Add("A", Bytes(100, 'a'));
    t.Add("B", Bytes(100, 'a'));
    t.Add("C", Bytes(300, 'c'));
    Scan s;
    for (const char* n : {"A", "B", "C"})
        s.Add(t, n);
    EXPECT_EQ(s.TotalSize, 500);
    s.SortAndCompare();
    EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Groups(s.Files), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(s.Progress.load(), 100);
    EXPECT_EQ(s.FilesProcessed.load(), 3);
    EXPECT_EQ(s.ProcessedSize, 500);
}

TEST(ScanCompare, GroupOrderLeaderThenMatchesNewestFirst)
{
    struct Case
    {
        const char* Name;
        std::vector<char> Contents; // one file per entry, all of one size, named A, B, C, ...
        std::vector<std::string> Order;
        std::vector<std::uint32_t> Groups;
    } cases[] = {
        {"two groups interleaved", {'x', 'y', 'x', 'x', 'y'}, {"A", "D", "C", "B", "E"}, {1, 1, 1, 2, 2}},
        {"four identical", {'x', 'x', 'x', 'x'}, {"A", "D", "C", "B"}, {1, 1, 1, 1}},
        {"twinless between groups", {'x', 'q', 'y', 'x', 'y'}, {"A", "D", "C", "E"}, {1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempTree t;
        Scan s;
        for (size_t i = 0; i < c.Contents.size(); ++i) {
            const std::string name(1, char('A' + i));
            t.Add(name, Bytes(700, c.Contents[i]));
            s.Add(t, name);
        }
        s.SortAndCompare();
        EXPECT_EQ(Paths(s.Files, t.Root()), c.Order);
        EXPECT_EQ(Groups(s.Files), c.Groups);
    }
}

TEST(ScanCompare, BlockBoundariesAndHeadCrc)
{
    TempTree t;
    Scan s;
    const size_t sizes[] = {1, 511, 512, 513, 1024, 1025};
    std::mt19937 rng(7);
    std::map<size_t, std::string> contents;
    for (size_t size : sizes) {
        std::string data(size, 0);
        for (char& ch : data)
            ch = static_cast<char>(rng());
        contents[size] = data;
        const std::string n = std::to_string(size);
        t.Add(n + "-a", data);
        t.Add(n + "-b", data);
        std::string last = data;
        last.back() ^= 1;
        t.Add(n + "-last", last);
        for (const char* suffix : {"-a", "-last", "-b"})
            s.Add(t, n + suffix);
    }
    s.SortAndCompare();
    std::vector<std::string> expected;
    std::vector<std::uint32_t> groups;
    std::uint32_t g = 0;
    for (size_t size : sizes) {
        expected.push_back(std::to_string(size) + "-a");
        expected.push_back(std::to_string(size) + "-b");
        groups.insert(groups.end(), 2, ++g);
    }
    EXPECT_EQ(Paths(s.Files, t.Root()), expected);
    EXPECT_EQ(Groups(s.Files), groups);
    for (ABListNode<AFTItem>* n = s.Files.Head; n; n = n->Next) {
        const AFTItem* item = n->Item;
        const std::string& data = contents[static_cast<size_t>(item->Size)];
        SCOPED_TRACE(item->Size);
        EXPECT_EQ(item->HeadCrc,
                  Crc64Update(data.data(), static_cast<std::int32_t>(std::min<size_t>(data.size(), 512)), 0));
        EXPECT_EQ(item->Handle, INVALID_HANDLE_VALUE);
    }
}

TEST(ScanCompare, DifferenceInSecondBlockKeepsHeadCrcs)
{
    TempTree t;
    t.Add("x", Bytes(2000, 'z'));
    t.Add("y", Bytes(2000, 'z', 600));
    Scan s;
    s.Add(t, "x");
    s.Add(t, "y");
    AFTItem* x = s.Files.Head->Item;
    AFTItem* y = s.Files.Tail->Item;
    EXPECT_FALSE(s.CompareContents(y, x));
    EXPECT_NE(x->HeadCrc, 0u);
    EXPECT_EQ(x->HeadCrc, y->HeadCrc);
    s.CloseSameSizeHandles(s.Files.Head);
    EXPECT_EQ(x->Handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(y->Handle, INVALID_HANDLE_VALUE);
}

TEST(ScanCompare, ZeroHeadNeverRejectsFromCache)
{
    TempTree t;
    t.Add("p", Bytes(1500, '\0'));
    t.Add("q", Bytes(1500, '\0', 1400));
    t.Add("r", Bytes(1500, '\0'));
    Scan s;
    for (const char* n : {"p", "q", "r"})
        s.Add(t, n);
    s.SortAndCompare();
    EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"p", "r"}));
    EXPECT_EQ(s.Files.Head->Item->HeadCrc, 0u) << "the CRC of zero bytes is 0, which counts as not computed";
}

TEST(ScanCompare, FileBeyond4GiBCountsItsFullSize)
{
    // Cut to 32 bits, the size would be 513 and only bytes 0 to 512 would be compared.
    TempTree t;
    const long long size = (4LL << 30) + 513;
    t.AddSparse("big1", size);
    t.AddSparse("big2", size);
    {
        QFile f(QString::fromStdString(t.Path("big2")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(600);
        f.write("x", 1);
    }
    Scan s;
    s.Add(t, "big1");
    s.Add(t, "big2");
    EXPECT_EQ(s.TotalSize, 2 * size);
    s.SortAndCompare();
    EXPECT_EQ(s.Files.Count.load(), 0);
    EXPECT_EQ(s.FilesProcessed.load(), 2);
    EXPECT_EQ(s.Progress.load(), 100);
}

TEST(ScanCompare, DifferenceInLastByteOfLargeFile)
{
    TempTree t;
    std::string data(3 * 1024 * 1024 + 7, 'm');
    t.Add("m1", data);
    t.Add("m3", data);
    data.back() = 'n';
    t.Add("m2", data);
    Scan s;
    for (const char* n : {"m1", "m2", "m3"})
        s.Add(t, n);
    s.SortAndCompare();
    EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"m1", "m3"}));
}

// Descriptors the process holds.

// The tree changes between the walk and the comparison: every file is read only as the walk found it
// (same device and inode, no link followed in its folders), else it counts as a file that cannot be read.
TEST(ScanCompare, FilesReadOnlyAsTheWalkFoundThem)
{
    struct Case
    {
        const char* Name;
        std::function<void(const TempTree&)> Change;
        std::vector<std::string> Groups; // the table after the comparison
    } cases[] = {
        {"nothing changes", [](const TempTree&) {}, {"out/k1", "out/k2", "sub/k1", "sub/k2"}},
        {"folder replaced by a link to another",
         [](const TempTree& t) {
             std::filesystem::rename(t.Path("src/sub"), t.Path("sub.old"));
             t.Link(t.Path("src/out"), "src/sub");
         },
         {"out/k1", "out/k2"}},
        {"folder moved, a link to it in its place",
         [](const TempTree& t) {
             std::filesystem::rename(t.Path("src/sub"), t.Path("sub.old"));
             t.Link(t.Path("sub.old"), "src/sub");
         },
         {"out/k1", "out/k2", "sub/k1", "sub/k2"}},
        {"file replaced by a copy",
         [](const TempTree& t) {
             t.Add("src/sub/k1.new", Bytes(900, 's')),
                 std::filesystem::rename(t.Path("src/sub/k1.new"), t.Path("src/sub/k1"));
         },
         {"out/k1", "out/k2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempTree t;
        t.Add("src/out/k1", Bytes(700, 'o'));
        t.Add("src/out/k2", Bytes(700, 'o'));
        t.Add("src/sub/k1", Bytes(900, 's'));
        t.Add("src/sub/k2", Bytes(900, 's'));
        // The source folder itself is reached through a link, as a source under a linked /home would be.
        t.Link(t.Path("src"), "via");
        Scan s;
        s.Load(t.Path("via/"));
        c.Change(t);
        LogIn log(t.Root());
        const auto descriptors = OpenDescriptors();
        s.SortAndCompare();
        std::vector<std::string> names = Paths(s.Files, t.Path("via/"));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.Groups);
        EXPECT_EQ(platform::OpenHandleCount(), 0);
        EXPECT_EQ(OpenDescriptors(), descriptors) << "folder descriptors closed with the stage";
    }
}

namespace {

// A chain of Levels folders of a 100-byte name under Root, made through folder descriptors (its path is
// longer than the system takes whole); a descriptor of the last one.
int MakeDeep(const std::string& Root, int Levels)
{
    const std::string name(100, 'd');
    int dir = ::open(Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < Levels && dir >= 0; ++i) {
        ::mkdirat(dir, name.c_str(), 0755);
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    return dir;
}

void RemoveAllAt(int Dir)
{
    std::vector<std::pair<std::string, bool>> entries;
    if (DIR* d = ::fdopendir(::dup(Dir))) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                entries.emplace_back(e->d_name, e->d_type == DT_DIR);
        ::closedir(d);
    }
    for (const auto& [name, folder] : entries) {
        if (folder) {
            const int sub = ::openat(Dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                RemoveAllAt(sub);
                ::close(sub);
            }
        }
        ::unlinkat(Dir, name.c_str(), folder ? AT_REMOVEDIR : 0);
    }
}

} // namespace

TEST(ScanCompare, PathsLongerThanTheSystemTakesAreCompared)
{
    TempTree t;
    const int last = MakeDeep(t.Root(), 60); // paths of about 6,000 bytes
    ASSERT_GE(last, 0);
    for (const char* name : {"a", "b"}) {
        const int fd = ::openat(last, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(fd, Bytes(5000, 'L').data(), 5000), 5000);
        ::close(fd);
    }
    ::close(last);
    Scan s;
    EXPECT_EQ(s.Load(t.Root()).size(), 2u);
    s.SortAndCompare();
    EXPECT_EQ(Groups(s.Files), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(platform::OpenHandleCount(), 0);
    const int root = ::open(t.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveAllAt(root);
    ::close(root);
}

// A run of files that share all but a late stretch: each pair read up to its difference, leader after leader,
// would read the run a number of times that grows with its length. Every file is read whole a few times at most.
TEST(ScanCompare, FilesDifferingLateAreNotReadAgainForEveryLeader)
{
    WithAndWithoutHeadReader([] {
        const struct
        {
            const char* Name;
            size_t Size, DiffAt;
        } cases[] = {
            {"small files, difference in the last quarter", 8192, 6000},
            {"large files, difference before the last block", 128 * 1024, 100000},
        };
        constexpr int kFiles = 20;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempTree t;
            Scan s;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "late" + std::to_string(i);
                t.Add(name, Bytes(c.Size, 'L', c.DiffAt, static_cast<char>('a' + i)));
                s.Add(t, name);
            }
            t.Add("twin", Bytes(c.Size, 'L', c.DiffAt, 'a' + 7)); // one pair, so a match must still be found
            s.Add(t, "twin");
            const std::int64_t before = platform::BytesReadTotal();
            s.SortAndCompare();
            const std::int64_t read = platform::BytesReadTotal() - before;
            EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"late7", "twin"}));
            const auto all = static_cast<std::int64_t>(c.Size) * (kFiles + 1);
            EXPECT_GE(read, static_cast<std::int64_t>(c.DiffAt) * (kFiles + 1)); // each file up to its difference
            EXPECT_LE(read, 3 * all);
        }
    });
}

namespace {

// Count distinct changes of the first bytes of Base that leave its CRC-64 as it is, over the whole of Base and
// so over every stretch of it that starts at 0 and ends past the change: the CRC is affine, so the changes that
// keep it form a space, spanned here by solving over the first 160 bytes.
std::vector<std::string> SameCrcVariants(const std::string& Base, size_t Count)
{
    constexpr size_t kBits = 160 * 8;
    const std::uint64_t crc = Crc64Update(Base.data(), static_cast<std::int32_t>(Base.size()), 0);
    // Column i: how flipping bit i changes the CRC.
    std::vector<std::uint64_t> column(kBits);
    for (size_t i = 0; i < kBits; ++i) {
        std::string flipped = Base;
        flipped[i / 8] = static_cast<char>(flipped[i / 8] ^ (1 << (i % 8)));
        column[i] = Crc64Update(flipped.data(), static_cast<std::int32_t>(flipped.size()), 0) ^ crc;
    }
    // Elimination: each pivot column is used up; every other column, cleared of the pivots, gives with the pivot
    // columns that cleared it a change of zero effect.
    std::vector<std::bitset<kBits>> combo(kBits);
    for (size_t i = 0; i < kBits; ++i)
        combo[i].set(i);
    std::vector<size_t> pivots;
    std::vector<std::bitset<kBits>> kernel;
    for (size_t i = 0; i < kBits && kernel.size() < Count; ++i) {
        for (size_t p : pivots)
            if (column[i] & (column[p] & -column[p])) {
                column[i] ^= column[p];
                combo[i] ^= combo[p];
            }
        if (column[i] == 0)
            kernel.push_back(combo[i]);
        else
            pivots.push_back(i);
    }
    std::vector<std::string> variants;
    for (const auto& change : kernel) {
        std::string v = Base;
        for (size_t i = 0; i < kBits; ++i)
            if (change[i])
                v[i / 8] = static_cast<char>(v[i / 8] ^ (1 << (i % 8)));
        variants.push_back(v);
    }
    return variants;
}

} // namespace

// Files made to share every CRC the index keeps (easy: the CRC is linear) are still each read a bounded number of
// times, and the copies among them are still found.
TEST(ScanCompare, FilesMadeToShareTheirCrcsAreNotComparedPairByPair)
{
    WithAndWithoutHeadReader([] {
        // Compared pair by pair, the first two read 150 to 300 times their bytes, the last (whose comparisons stop
        // after the first block) about nine times.
        const struct
        {
            const char* Name;
            size_t Size, Files;
        } cases[] = {
            {"a first block only", 300, 300},
            {"small files", 1000, 300},
            {"large files", 65600, 1000},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempTree t;
            Scan s;
            const std::vector<std::string> variants = SameCrcVariants(Bytes(c.Size, 'c'), c.Files);
            ASSERT_EQ(variants.size(), c.Files);
            for (size_t i = 0; i < c.Files; ++i) {
                const std::string name = "crafted" + std::to_string(i);
                t.Add(name, variants[i]);
                s.Add(t, name);
            }
            t.Add("twin", variants[123]);
            s.Add(t, "twin");
            const std::int64_t before = platform::BytesReadTotal();
            s.SortAndCompare();
            const std::int64_t read = platform::BytesReadTotal() - before;
            EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"crafted123", "twin"}));
            EXPECT_LE(read, 4 * static_cast<std::int64_t>(c.Size * (c.Files + 1)));
        }
    });
}

// The same changes (which keep the CRCs wherever they are put: a change keeps them when it is a multiple of the
// polynomial) put further in: in the last block, or each at a depth of its own, so that the comparison reads deeper
// into files it already hashed with a key. The copies are found, and no file is read twice over.
TEST(ScanCompare, FilesMadeToShareTheirCrcsDeepInside)
{
    WithAndWithoutHeadReader([] {
        constexpr size_t kSize = 512 * 1024;
        constexpr size_t kFiles = 60;
        const std::vector<std::string> changes = SameCrcVariants(std::string(160, '\0'), kFiles);
        ASSERT_EQ(changes.size(), kFiles);
        const struct
        {
            const char* Name;
            size_t First, Step; // where the change of file i starts: First + i * Step
        } cases[] = {
            {"in the last block", kSize - 300, 0},
            {"at every depth", 70000, 7000},
        };
        std::mt19937 rng(99);
        std::string base(kSize, 0);
        for (char& ch : base)
            ch = static_cast<char>(rng());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempTree t;
            Scan s;
            std::vector<std::string> files;
            for (size_t i = 0; i < kFiles; ++i) {
                std::string data = base;
                for (size_t k = 0; k < changes[i].size(); ++k)
                    data[c.First + i * c.Step + k] ^= changes[i][k];
                files.push_back(data);
                const std::string name = "crafted" + std::to_string(i);
                t.Add(name, data);
                s.Add(t, name);
            }
            t.Add("twin", files[17]);
            s.Add(t, "twin");
            t.Add("twin2", files[kFiles - 1]);
            s.Add(t, "twin2");
            const std::int64_t before = platform::BytesReadTotal();
            s.SortAndCompare();
            const std::int64_t read = platform::BytesReadTotal() - before;
            EXPECT_EQ(Paths(s.Files, t.Root()),
                      (std::vector<std::string>{"crafted17", "twin", "crafted" + std::to_string(kFiles - 1), "twin2"}));
            EXPECT_LE(read, 3 * static_cast<std::int64_t>(kSize * (kFiles + 2)) / 2); // each file about once
        }
    });
}

TEST(ScanCompare, VanishedFileLoggedAndUngrouped)
{
    TempTree t;
    t.Add("gone", Bytes(800, 'g'));
    t.Add("kept", Bytes(800, 'g'));
    Scan s;
    s.Add(t, "gone");
    s.Add(t, "kept");
    std::filesystem::remove(t.Path("gone"));
    LogIn here(t.Root());
    s.SortAndCompare();
    EXPECT_EQ(s.Files.Count.load(), 0);
    QFile log(LogIn::Path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("WFile::Open() = INVALID_HANDLE_VALUE")) << text.toStdString();
    EXPECT_TRUE(text.contains(QByteArray("FileName = \"") + t.Path("gone").c_str() + "\"")) << text.toStdString();
}

TEST(ScanCompare, ReadFailureLoggedAndFileUngrouped)
{
    struct Case
    {
        const char* Name;
        size_t Size;
        std::int64_t FailAt;
    } cases[] = {
        {"in the first block", 2000, 100},
        {"in a later block", 2000, 1000},
        {"in the middle of a large file", 200000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempTree t;
        Scan s;
        // B is compared last, so the log left at the end holds its failure.
        for (const char* n : {"A", "C", "B"}) {
            t.Add(n, Bytes(c.Size, 'r'));
            s.Add(t, n);
        }
        platform::InjectReadFailure(QByteArray::fromStdString(t.Path("B")), c.FailAt, EIO);
        LogIn here(t.Root());
        s.SortAndCompare();
        platform::ClearReadFailures();
        EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"A", "C"}));
        EXPECT_EQ(platform::OpenHandleCount(), 0);
        QFile log(LogIn::Path());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_TRUE(text.contains(QByteArray(std::strerror(EIO)) + "\r\n\r\nWFile::Read() = NULL\r\n"))
            << text.toStdString();
    }
}

// Counts the files opened in a folder (inotify), from its making on.
class OpenCounter
{
public:
    explicit OpenCounter(const std::string& Dir) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(FFd, Dir.c_str(), IN_OPEN);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    ~OpenCounter() { ::close(FFd); }
    int Count()
    {
        alignas(inotify_event) char buf[16384];
        for (ssize_t n; (n = ::read(FFd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                FCount += reinterpret_cast<inotify_event*>(p)->len != 0; // a file in it, not the folder
        return FCount;
    }

private:
    int FFd;
    int FCount = 0;
};

// A file of a run that is no longer the one the walk listed (deleted, replaced, cut short) can never be in a
// group: it is given up at its first failure, not tried again at each later leader's turn (with the leader
// opened and read for it each time).
TEST(ScanCompare, FileChangedSinceTheWalkIsGivenUpOnce)
{
    WithAndWithoutHeadReader([] {
        const struct
        {
            const char* Name;
            std::function<void(const TempTree&)> Change;
        } cases[] = {
            {"deleted", [](const TempTree& t) { std::filesystem::remove(t.Path("victim")); }},
            {"replaced",
             [](const TempTree& t) {
                 t.Add("new", Bytes(2000, 't'));
                 std::filesystem::rename(t.Path("new"), t.Path("victim"));
             }},
            {"cut short", [](const TempTree& t) { t.Add("victim", Bytes(300, 't')); }},
        };
        constexpr int kFiles = 40;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempTree t;
            Scan s;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i);
                t.Add(name, Bytes(2000, 'f', static_cast<size_t>(i) * 7));
                s.Add(t, name);
            }
            for (const char* name : {"twin", "twin2", "victim"}) {
                t.Add(name, Bytes(2000, 't'));
                s.Add(t, name);
            }
            c.Change(t);
            OpenCounter opens(t.Root());
            const std::int64_t before = platform::BytesReadTotal();
            s.SortAndCompare();
            const std::int64_t read = platform::BytesReadTotal() - before;
            EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"twin", "twin2"}));
            EXPECT_LE(opens.Count(), kFiles + 10);
            EXPECT_LE(read, 2000 * (kFiles + 5));
        }
    });
}

// Copies that all changed since the walk (a folder appended to or touched during the scan) are never grouped, and
// each is read a bounded number of times: a changed leader compares no further once its first match is found.
TEST(ScanCompare, CopiesAllChangedSinceTheWalkAreReadBoundedTimes)
{
    WithAndWithoutHeadReader([] {
        const struct
        {
            const char* Name;
            std::function<void(const std::string&)> Change;
        } cases[] = {
            {"appended to",
             [](const std::string& path) {
                 const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                 ASSERT_EQ(::write(fd, "more", 4), 4);
                 ::close(fd);
             }},
            {"touched", [](const std::string& path) { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }},
        };
        constexpr int kFiles = 60;
        constexpr size_t kSize = 70000;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempTree t;
            Scan s;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i);
                t.Add(name, Bytes(kSize, 'g'));
                s.Add(t, name);
            }
            for (int i = 0; i < kFiles; ++i)
                c.Change(t.Path("f" + std::to_string(i)));
            const std::int64_t before = platform::BytesReadTotal();
            s.SortAndCompare();
            const std::int64_t read = platform::BytesReadTotal() - before;
            EXPECT_EQ(s.Files.Count.load(), 0);
            EXPECT_LE(read, 4 * static_cast<std::int64_t>(kSize) * kFiles);
        }
    });
}

TEST(ScanCompare, TruncatedFileDiffersFromAll)
{
    TempTree t;
    t.Add("a", Bytes(1000, 'k'));
    t.Add("b", Bytes(1000, 'k'));
    Scan s;
    s.Add(t, "a");
    s.Add(t, "b");
    t.Add("b", Bytes(600, 'k'));
    s.SortAndCompare();
    EXPECT_EQ(s.Files.Count.load(), 0);
}

TEST(ScanCompare, HeadCrcRejectionTouchesNoFileNorLog)
{
    TempTree t;
    t.Add("a", Bytes(100, 'a'));
    t.Add("b", Bytes(100, 'b'));
    t.Add("ERROR.log", "the user's own file");
    t.Add("state/pelmora/ERROR.log", "earlier failures");
    Scan s;
    s.Add(t, "a");
    s.Add(t, "b");
    s.Files.Head->Item->HeadCrc = 1;
    s.Files.Tail->Item->HeadCrc = 2;
    InDir here(t.Root());
    LogIn log(t.Root());
    EXPECT_FALSE(s.CompareContents(s.Files.Tail->Item, s.Files.Head->Item));
    EXPECT_TRUE(QFile::exists(LogIn::Path()));
    EXPECT_EQ(s.Files.Head->Item->Handle, INVALID_HANDLE_VALUE);
    // Past the cache, a comparison builds its file objects, and each deletes the log.
    s.Files.Tail->Item->HeadCrc = 1;
    EXPECT_FALSE(s.CompareContents(s.Files.Tail->Item, s.Files.Head->Item));
    EXPECT_FALSE(QFile::exists(LogIn::Path()));
    EXPECT_TRUE(QFile::exists("ERROR.log")) << "a file of the user's in the current directory";
    s.CloseSameSizeHandles(s.Files.Head);
}

TEST(ScanCompare, EmptyOrZeroSizedTableUnchanged)
{
    TempTree t;
    t.Add("z1");
    t.Add("z2");
    Scan empty;
    EXPECT_FALSE(empty.CompareFiles());
    Scan s;
    s.Add(t, "z1");
    s.Add(t, "z2");
    EXPECT_FALSE(s.CompareFiles());
    EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"z1", "z2"}));
    EXPECT_EQ(Groups(s.Files), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(s.Progress.load(), 0);
    EXPECT_EQ(s.FilesProcessed.load(), 0);
}

// The comparison's order rules on plain values: sorted by size (stable), each leader takes its later
// identical files of the same size, moving each directly behind itself; twinless leaders go. Unreadable(name,
// step) tells whether a file's reads fail while the step-th leader (from 0) is worked through: such a file
// matches nothing at that step.
struct ModelRec
{
    std::string Name;
    std::string Data;
    std::uint32_t Group = 0;
};
using UnreadableFn = std::function<bool(const std::string&, int)>;

std::list<ModelRec> Model(std::vector<ModelRec> Recs, const UnreadableFn& Unreadable = {})
{
    std::stable_sort(Recs.begin(), Recs.end(),
                     [](const ModelRec& a, const ModelRec& b) { return a.Data.size() < b.Data.size(); });
    std::list<ModelRec> l(Recs.begin(), Recs.end());
    const auto readable = [&](const ModelRec& r, int step) { return !Unreadable || !Unreadable(r.Name, step); };
    auto it = l.begin();
    while (it != l.end() && it->Data.empty())
        ++it;
    std::uint32_t g = 1;
    for (int step = 0; it != l.end(); ++step) {
        auto L = it;
        L->Group = g;
        bool matched = false;
        for (auto c = std::next(L); c != l.end() && c->Data.size() == L->Data.size();) {
            if (c->Group != 0 || c->Data != L->Data || !readable(*L, step) || !readable(*c, step)) {
                ++c;
                continue;
            }
            c->Group = g;
            matched = true;
            auto resume = std::next(L);
            l.splice(resume, l, c);
            c = resume;
        }
        auto next = std::next(L);
        while (next != l.end() && next->Group != 0)
            ++next;
        if (matched)
            ++g;
        else
            l.erase(L);
        it = next;
    }
    return l;
}

// A scan whose files fail to read, or read again, from one leader to the next, as Unreadable says; a
// failing file's reads fail from byte FailAt on.
struct FlakyScan : Scan
{
    const TempTree* Tree = nullptr;
    std::map<std::string, std::int64_t> FailAt;
    UnreadableFn Unreadable;
    int Step = 0;

    void Apply()
    {
        platform::ClearReadFailures();
        for (const auto& [name, at] : FailAt)
            if (Unreadable(name, Step))
                platform::InjectReadFailure(QByteArray::fromStdString(Tree->Path(name)), at, EIO);
    }
    void LeaderPlaced(const AFTItem*) override
    {
        ++Step;
        Apply();
    }
};

// Writes the files of Recs, compares them (through Flaky when given) and checks the table against the model.
void CompareAgainstModel(const std::vector<ModelRec>& Recs, const UnreadableFn& Unreadable = {},
                         const std::map<std::string, std::int64_t>& FailAt = {},
                         const std::vector<std::string>& Replaced = {})
{
    TempTree t;
    FlakyScan s;
    s.Tree = &t;
    s.FailAt = FailAt;
    s.Unreadable = Unreadable ? Unreadable : [](const std::string&, int) { return false; };
    for (const ModelRec& r : Recs) {
        t.Add(r.Name, r.Data);
        s.Add(t, r.Name);
    }
    // Files replaced after the walk by a copy of the same bytes (another file) are never read.
    for (const std::string& name : Replaced) {
        t.Add(name + ".new", std::string_view(std::find_if(Recs.begin(), Recs.end(), [&](const ModelRec& r) {
                                                  return r.Name == name;
                                              })->Data));
        std::filesystem::rename(t.Path(name + ".new"), t.Path(name));
    }
    s.Step = -1; // the steps of the model count leaders from 0; reads before the first leader fail as at step 0
    s.LeaderPlaced(nullptr);
    s.Step = -1;
    s.SortAndCompare();
    platform::ClearReadFailures();
    const std::list<ModelRec> expected = Model(Recs, Unreadable);
    std::vector<std::string> names;
    std::vector<std::uint32_t> groups;
    for (const ModelRec& r : expected) {
        names.push_back(r.Name);
        groups.push_back(r.Group);
    }
    EXPECT_EQ(Paths(s.Files, t.Root()), names);
    EXPECT_EQ(Groups(s.Files), groups);
    EXPECT_EQ(s.Progress.load(), 100);
    EXPECT_EQ(s.ProcessedSize, s.TotalSize);
    EXPECT_EQ(platform::OpenHandleCount(), 0) << "every handle of the comparison is closed";
}

std::string Name(int I)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", I);
    return name;
}

// Count files of the given sizes whose contents come in Variants kinds (differing at the start, in the
// middle or at the end).
std::vector<ModelRec> RandomRecs(const std::vector<size_t>& Sizes, int Count, int Variants, std::mt19937& Rng)
{
    std::vector<ModelRec> recs;
    for (int i = 0; i < Count; ++i) {
        const size_t size = Sizes[Rng() % Sizes.size()];
        std::string data(size, 'p');
        const int variant = static_cast<int>(Rng() % static_cast<unsigned>(Variants));
        if (size > 0) {
            data[variant % 2 ? size - 1 : 0] = static_cast<char>('a' + variant);
            if (variant % 3 == 0)
                data[size / 2] = static_cast<char>('A' + variant);
        }
        recs.push_back({Name(i), data});
    }
    return recs;
}

struct RandomCase
{
    const char* Name;
    std::vector<size_t> Sizes;
    int Count, Variants;
};

const RandomCase kRandomCases[] = {
    {"short runs, many copies", {0, 40, 512, 900, 2048}, 160, 6},
    {"short runs, few copies", {0, 40, 512, 900, 2048}, 160, 40},
    {"one long run", {1500}, 120, 50},
    {"large files", {70000, 131072}, 60, 12},
    // Long runs (past the short-run limit) whose files mostly share their first 4 KiB, and large ones their
    // last block too: the index reads on into those while they are open, and keeps some open.
    {"long run sharing the first 4 KiB", {12342}, 150, 8},
    {"long run of large files", {70000}, 90, 6},
};

TEST(ScanCompare, RandomTablesMatchTheOrderRules)
{
    WithAndWithoutHeadReader([] {
        std::mt19937 rng(2024);
        for (const RandomCase& c : kRandomCases) {
            SCOPED_TRACE(c.Name);
            CompareAgainstModel(RandomRecs(c.Sizes, c.Count, c.Variants, rng));
        }
    });
}

// Files that fail to read for a while, at the start or further in, and read again later, and files replaced
// after the walk: the groups are those of comparing each leader with every later file at that leader's turn,
// a replaced file never matching.
TEST(ScanCompare, TransientReadFailuresMatchTheOrderRules)
{
    WithAndWithoutHeadReader([] {
        std::mt19937 rng(77);
        for (const RandomCase& c : kRandomCases) {
            SCOPED_TRACE(c.Name);
            for (int round = 0; round < 3; ++round) {
                const std::vector<ModelRec> recs = RandomRecs(c.Sizes, c.Count, c.Variants, rng);
                std::map<std::string, std::int64_t> failAt;
                std::map<std::string, std::pair<int, int>> window; // unreadable from step first to step second
                for (const ModelRec& r : recs) {
                    if (r.Data.empty() || rng() % 4 != 0)
                        continue;
                    failAt[r.Name] = static_cast<std::int64_t>(rng() % r.Data.size());
                    const int from = static_cast<int>(rng() % static_cast<unsigned>(c.Count)) - c.Count / 4;
                    window[r.Name] = {from, from + static_cast<int>(rng() % static_cast<unsigned>(c.Count / 2 + 1))};
                }
                std::vector<std::string> replaced;
                for (const ModelRec& r : recs)
                    if (!r.Data.empty() && !failAt.count(r.Name) && rng() % 8 == 0)
                        replaced.push_back(r.Name);
                const UnreadableFn unreadable = [window, replaced](const std::string& name, int step) {
                    if (std::find(replaced.begin(), replaced.end(), name) != replaced.end())
                        return true;
                    const auto w = window.find(name);
                    return w != window.end() && step >= w->second.first && step < w->second.second;
                };
                CompareAgainstModel(recs, unreadable, failAt, replaced);
            }
        }
    });
}

// Files made to share every CRC (see FilesMadeToShareTheirCrcsAreNotComparedPairByPair), some of them copies of
// each other, some failing to read for a while: the groups are still those of the order rules.
TEST(ScanCompare, FilesMadeToShareTheirCrcsMatchTheOrderRules)
{
    WithAndWithoutHeadReader([] {
        std::mt19937 rng(4242);
        for (const size_t size : {300, 1000, 70000}) {
            SCOPED_TRACE(size);
            const std::vector<std::string> variants = SameCrcVariants(Bytes(size, 'v'), 12);
            for (const bool failing : {false, true}) {
                std::vector<ModelRec> recs;
                for (int i = 0; i < 40; ++i)
                    recs.push_back({Name(i), variants[rng() % variants.size()]});
                std::map<std::string, std::int64_t> failAt;
                std::map<std::string, int> until; // unreadable before this step
                for (const ModelRec& r : recs)
                    if (failing && rng() % 4 == 0) {
                        failAt[r.Name] = static_cast<std::int64_t>(rng() % size);
                        until[r.Name] = static_cast<int>(rng() % 20);
                    }
                const UnreadableFn unreadable = [until](const std::string& name, int step) {
                    const auto u = until.find(name);
                    return u != until.end() && step < u->second;
                };
                CompareAgainstModel(recs, unreadable, failAt);
            }
        }
    });
}

namespace {

// The CRC-64 of Data worked bit by bit from the polynomial (reflected, no inversion), apart from the program's.
std::uint64_t BitwiseCrc64(const std::string& Data)
{
    constexpr std::uint64_t kPoly = 0xA17870F5D4F51B49ull;
    std::uint64_t crc = 0;
    for (const unsigned char b : Data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ kPoly : crc >> 1;
    }
    return crc;
}

// Data with its bytes [At, At + 8) solved for so that its CRC-64 is Want: the CRC is linear in the data, and the 64
// bits there change it through an invertible matrix.
std::string WithCrc(std::string Data, size_t At, std::uint64_t Want)
{
    std::fill_n(Data.begin() + static_cast<std::ptrdiff_t>(At), 8, '\0');
    const std::uint64_t base = BitwiseCrc64(Data);
    // Row i: the CRC change of bit i of the eight bytes, beside that bit (as a mask), reduced to echelon form.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
    for (int i = 0; i < 64; ++i) {
        std::string flipped = Data;
        flipped[At + static_cast<size_t>(i / 8)] = static_cast<char>(1 << (i % 8));
        rows.push_back({BitwiseCrc64(flipped) ^ base, std::uint64_t{1} << i});
    }
    std::uint64_t need = Want ^ base;
    std::uint64_t bits = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const std::uint64_t mask = std::uint64_t{1} << bit;
        auto pivot = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return (r.first & mask) != 0; });
        if (pivot == rows.end())
            continue;
        const auto p = *pivot;
        rows.erase(pivot);
        for (auto& r : rows)
            if (r.first & mask)
                r = {r.first ^ p.first, r.second ^ p.second};
        if (need & mask) {
            need ^= p.first;
            bits ^= p.second;
        }
    }
    for (int i = 0; i < 8; ++i)
        Data[At + static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * i));
    return Data;
}

} // namespace

// Two files of one size that differ and share their CRC-64 (their first block's, and the whole file's when no
// longer than a block), in runs of two and more, after runs that filled the index and alone: no copy is grouped
// with the other, and copies of each are found.
TEST(ScanCompare, TwoFilesSharingTheirCrcInRunsOfEveryLength)
{
    WithAndWithoutHeadReader([] {
        for (const size_t size : {9, 100, 511, 512, 513, 5000}) {
            SCOPED_TRACE(size);
            const std::string a = Bytes(size, 'a');
            const size_t head = std::min<size_t>(size, 512);
            const std::string b =
                WithCrc(Bytes(head, 'a', 0, 'b'), 1, BitwiseCrc64(a.substr(0, head))) + a.substr(head);
            ASSERT_NE(a, b);
            ASSERT_EQ(Crc64Update(b.data(), static_cast<std::int32_t>(head), 0),
                      Crc64Update(a.data(), static_cast<std::int32_t>(head), 0));
            ASSERT_EQ(Crc64Update(b.data(), static_cast<std::int32_t>(size), 0),
                      Crc64Update(a.data(), static_cast<std::int32_t>(size), 0));
            std::vector<ModelRec> earlier; // a smaller run, compared first, that fills the index
            for (int i = 0; i < 6; ++i)
                earlier.push_back({"e" + std::to_string(i), Bytes(8, 'e', 0, static_cast<char>('0' + i))});
            const struct
            {
                const char* Name;
                std::vector<ModelRec> Recs;
            } cases[] = {
                {"the pair alone", {{"A", a}, {"B", b}}},
                {"the pair after a run", {}},
                {"the pair and a copy of one", {{"A", a}, {"B", b}, {"C", a}}},
                {"the pair and a copy of each", {{"B", b}, {"A", a}, {"D", b}, {"C", a}}},
            };
            for (auto c : cases) {
                SCOPED_TRACE(c.Name);
                if (c.Recs.empty()) {
                    c.Recs = earlier;
                    c.Recs.push_back({"A", a});
                    c.Recs.push_back({"B", b});
                }
                CompareAgainstModel(c.Recs);
            }
        }
    });
}

namespace {

// Changes the file's last byte in place and moves its modification time a second on, as an edit would (a
// timestamp tick may be coarser than the time the test takes).
void EditInPlace(const std::string& Path)
{
    const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st = {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    char last = 0;
    ASSERT_EQ(::pread(fd, &last, 1, st.st_size - 1), 1);
    last = static_cast<char>(last ^ 1);
    ASSERT_EQ(::pwrite(fd, &last, 1, st.st_size - 1), 1);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Name -> group of the table's records, relative to Root.
std::map<std::string, std::uint32_t> GroupOfName(const APMFileTable& Files, const std::string& Root)
{
    std::map<std::string, std::uint32_t> out;
    const std::vector<std::string> names = Paths(Files, Root);
    const std::vector<std::uint32_t> groups = Groups(Files);
    for (size_t i = 0; i < names.size(); ++i)
        out[names[i]] = groups[i];
    return out;
}

} // namespace

// Identical files, one of which changes after the walk: grown before the comparison, or edited after its
// comparison with its leader (the candidate or the leader), while the scan goes on. The changed file is in no
// group; the files left form one when two or more are left.
TEST(ScanCompare, FileChangedAfterTheWalkLeavesItsGroup)
{
    enum Change
    {
        Grown,
        CandidateEdited,
        LeaderEdited
    };
    struct EditingScan : Scan
    {
        Change What = Grown;
        std::string Changed; // the path of the file changed
        void PairCompared(const AFTItem* Candidate, const AFTItem* Leader, bool Same) override
        {
            if (!Same || !Changed.empty() || What == Grown)
                return;
            Changed = Native((What == CandidateEdited ? Candidate : Leader)->Path());
            EditInPlace(Changed);
        }
    };
    WithAndWithoutHeadReader([] {
        for (const size_t size : {200, 5000, 70000, 1 << 20}) {
            for (const int files : {2, 3}) {
                for (const Change what : {Grown, CandidateEdited, LeaderEdited}) {
                    SCOPED_TRACE(testing::Message() << size << " bytes, " << files << " files, change " << what);
                    TempTree t;
                    for (int i = 0; i < files; ++i)
                        t.Add(std::string(1, static_cast<char>('a' + i)), Bytes(size, 'g'));
                    EditingScan s;
                    s.What = what;
                    s.Load(t.Root());
                    if (what == Grown) {
                        s.Changed = t.Path("b");
                        const int fd = ::open(s.Changed.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                        ASSERT_GE(fd, 0);
                        ASSERT_EQ(::write(fd, "more", 4), 4);
                        ::close(fd);
                    }
                    s.SortAndCompare();
                    ASSERT_FALSE(s.Changed.empty());
                    const std::string changed = s.Changed.substr(t.Root().size());
                    std::map<std::string, std::uint32_t> expected;
                    if (files == 3)
                        for (const char* name : {"a", "b", "c"})
                            if (name != changed)
                                expected[name] = 1;
                    EXPECT_EQ(GroupOfName(s.Files, t.Root()), expected) << changed << " changed";
                    EXPECT_EQ(s.ProcessedSize, s.TotalSize);
                    EXPECT_EQ(platform::OpenHandleCount(), 0);
                }
            }
        }
        // A changed leader's group undone beside another group of its run: its matches are grouped at later turns,
        // and the groups still run 1, 2 from the head of the table, each standing together.
        TempTree t;
        EditingScan s;
        s.What = LeaderEdited;
        for (const auto& [name, fill] : {std::pair{"a", 'g'}, {"x", 'h'}, {"b", 'g'}, {"y", 'h'}, {"c", 'g'}}) {
            t.Add(name, Bytes(5000, fill));
            s.Add(t, name);
        }
        s.SortAndCompare();
        EXPECT_EQ(s.Changed, t.Path("a"));
        EXPECT_EQ(Paths(s.Files, t.Root()), (std::vector<std::string>{"b", "c", "x", "y"}));
        EXPECT_EQ(Groups(s.Files), (std::vector<std::uint32_t>{1, 1, 2, 2}));
        EXPECT_EQ(s.ProcessedSize, s.TotalSize);
    });
}

// One file under two names of one size run: bind-mounted onto another name, hard-linked into a folder the walk has
// still to list, or moved there. The run is compared with one record of it, the first the walk listed whose name
// still leads to it, and the file has no twin.
TEST(ScanCompare, OneFileUnderTwoNamesIsOneRecord)
{
    struct NamesScan : Scan
    {
        std::string Root;
        std::vector<std::string> AtFirstLeader;
        void LeaderPlaced(const AFTItem*) override
        {
            if (AtFirstLeader.empty())
                AtFirstLeader = Paths(Files, Root);
        }
    };
    // Walks src1, then src2 (Between runs in between), compares, and tells the names the run held at its first
    // leader and the names left after the comparison.
    const auto run = [](const TempTree& t, const std::function<void()>& Between) {
        NamesScan s;
        s.Root = t.Root();
        s.Load(t.Path("src1/"));
        Between();
        s.Load(t.Path("src2/"));
        s.SortAndCompare();
        std::string out;
        for (const std::string& name : s.AtFirstLeader)
            out += name + " ";
        out += "|";
        for (const std::string& name : Paths(s.Files, t.Root()))
            out += " " + name;
        return out;
    };
    const std::string data = Bytes(3000, 'n');
    WithAndWithoutHeadReader([&] {
        {
            SCOPED_TRACE("hard link made during the walk");
            TempTree t;
            t.Add("src1/f", data);
            t.Add("src2/");
            EXPECT_EQ(run(t, [&] { t.HardLink("src1/f", "src2/g"); }), "src1/f |");
        }
        {
            SCOPED_TRACE("moved into a folder not yet walked");
            TempTree t;
            t.Add("src1/f", data);
            t.Add("src2/");
            EXPECT_EQ(run(t, [&] { std::filesystem::rename(t.Path("src1/f"), t.Path("src2/g")); }), "src2/g |");
        }
        {
            SCOPED_TRACE("names of one file among other files of its size");
            TempTree t;
            t.Add("src1/f", data);
            t.Add("src1/h", Bytes(3000, 'h'));
            t.Add("src2/");
            const std::string names = run(t, [&] {
                t.HardLink("src1/h", "src2/a");
                t.HardLink("src1/f", "src2/b");
                t.HardLink("src1/h", "src2/c");
            });
            // src1 in its listing order
            EXPECT_TRUE(names == "src1/f src1/h |" || names == "src1/h src1/f |") << names;
        }
    });

    // A bind mount of a file onto another name, in a mount namespace of a child process of its own.
    TempTree t;
    t.Add("src1/f", data);
    t.Add("src2/g");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(t.Path("src1/f").c_str(), t.Path("src2/g").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            out = std::string("skip: cannot bind-mount in a mount namespace of its own: ") + std::strerror(errno);
        } else {
            gHeadWorkers = 0; // no threads in a forked child
            out = run(t, [] {});
        }
        (void)!::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (got.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << got.substr(6);
    EXPECT_EQ(got, "src1/f |") << "bind mount";
}

// R cannot be read until the second leader; C, later in the run, is its only twin. However long the run,
// R is offered C once it reads again.
TEST(ScanCompare, FileReadableAgainFindsItsTwin)
{
    for (const int count : {5, 16, 20, 40}) {
        SCOPED_TRACE(count);
        std::vector<ModelRec> recs;
        for (int i = 0; i < count; ++i)
            recs.push_back({Name(i), Bytes(1025, 'z', static_cast<size_t>(i) % 1025, static_cast<char>(i))});
        const std::string R = recs[2].Name;
        recs[count - 1].Data = recs[2].Data;
        const UnreadableFn unreadable = [R](const std::string& name, int step) { return name == R && step < 1; };
        CompareAgainstModel(recs, unreadable, {{R, 0}});
    }
}

// Runs of one size whose files share their first block (and, when large, their last) and differ in between
// are read a bounded number of times whatever the run's length: the read bytes stay within a small multiple
// of the files' bytes.
TEST(ScanCompare, LongRunsOfFilesDifferingInsideReadEachFileBoundedTimes)
{
    WithAndWithoutHeadReader([] {
        struct Case
        {
            const char* Name;
            size_t Size;
            int Count;
            size_t DiffFrom, DiffSpan; // where the files differ
        } cases[] = {
            {"pictures with a common header", 12342, 400, 512, 5000},
            {"equal first and last blocks", 128 * 1024, 80, 512, 120 * 1024},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            std::vector<ModelRec> recs;
            std::int64_t total = 0;
            for (int i = 0; i < c.Count; ++i) {
                // Every 50th (and the tenth of short runs) an exact copy of the file before.
                std::string data = i % 50 == 49 || (c.Count < 100 && i % 10 == 9)
                                       ? recs.back().Data
                                       : Bytes(c.Size, 'h', c.DiffFrom + static_cast<size_t>(i) * 37 % c.DiffSpan,
                                               static_cast<char>('A' + i % 26));
                recs.push_back({Name(i), data});
                total += static_cast<std::int64_t>(c.Size);
            }
            const std::int64_t before = platform::BytesReadTotal();
            CompareAgainstModel(recs);
            EXPECT_LE(platform::BytesReadTotal() - before, 3 * total);
        }
    });
}

TEST(ScanCompare, HugeSizeRunKeepsEveryHandleUsable)
{
    // More kept handles than descriptors: the handle layer parks and reopens descriptors as needed.
    platform::SetDescriptorBudget(32);
    TempTree t;
    Scan s;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "r" + std::to_string(i);
        std::string data = Bytes(1024, 'r');
        std::snprintf(data.data() + 1000, 20, "%05d", i % 550); // the last 50 files repeat earlier ones
        t.Add(name, data);
        s.Add(t, name);
    }
    s.SortAndCompare();
    platform::SetDescriptorBudget(0);
    EXPECT_EQ(s.Files.Count.load(), 100);
    EXPECT_EQ(platform::OpenHandleCount(), 0);
}

// A long run of copies, each found equal to the others by the index: only a bounded number of them are held
// open from the index to their comparisons, however long the run.
TEST(ScanCompare, LongRunOfCopiesHoldsFewHandles)
{
    struct CountingScan : Scan
    {
        int MostOpen = 0;
        void LeaderPlaced(const AFTItem*) override { MostOpen = std::max(MostOpen, platform::OpenHandleCount()); }
    };
    constexpr int kFiles = 1000;
    TempTree t;
    CountingScan s;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "c" + std::to_string(i);
        t.Add(name, Bytes(5000, 'c'));
        s.Add(t, name);
    }
    s.SortAndCompare();
    EXPECT_EQ(Groups(s.Files), std::vector<std::uint32_t>(kFiles, 1));
    EXPECT_LT(s.MostOpen, kFiles / 3);
    EXPECT_EQ(platform::OpenHandleCount(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// The thread, with a recording host

namespace {

struct RecordingHost : TScanHost
{
    std::vector<std::string> Calls;
    std::vector<std::string> Folders;
    std::vector<std::string> Warnings;
    std::vector<bool> Answers; // one per warning; "continue" when none is left
    bool AllOnGuiThread = true;
    std::function<void(const std::string&)> OnStage;
    TScanThread* Thread = nullptr;
    std::int32_t CountAtDone = -1;

    void Note(std::string Call)
    {
        AllOnGuiThread = AllOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        Calls.push_back(std::move(Call));
    }
    void SetProgressVisible(bool Visible) override { Note(Visible ? "pb shown" : "pb hidden"); }
    void SetCounterCaption(const WStr& Text) override { Note("counter " + Native(Text)); }
    void SetStageCaption(const WStr& Text) override
    {
        Note("stage " + Native(Text));
        if (OnStage)
            OnStage(Native(Text));
    }
    std::int32_t SourceCount() override
    {
        Note("count");
        return static_cast<std::int32_t>(Folders.size());
    }
    WStr SourceCaption(std::int32_t Row) override
    {
        Note("folder " + std::to_string(Row));
        return FromNativePath(QByteArray::fromStdString(Folders[static_cast<size_t>(Row)]));
    }
    bool ShowProgramFilesWarning(const WStr& Info) override
    {
        Note("warning");
        Warnings.push_back(Native(Info));
        const size_t i = Warnings.size() - 1;
        return i < Answers.size() ? Answers[i] : true;
    }
    void GoToFinish() override { Note("finish"); }
    void ScanDone() override
    {
        Note("done");
        CountAtDone = Thread->Files.Count.load();
    }
};

void RunScan(TScanThread& Thread)
{
    Thread.Resume();
    Thread.WaitFor();
}

} // namespace

TEST(ScanThread, StagesAndStepsInOrderOnGuiThread)
{
    TempTree t;
    t.Add("one/a.txt", "same");
    t.Add("one/b.txt", "same");
    t.Add("two/c.txt", "other");
    RecordingHost host;
    host.Folders = {t.Path("one/"), t.Path("two/")};
    TScanThread thread(true, &host);
    host.Thread = &thread;
    RunScan(thread);
    const std::vector<std::string> expected = {
        "pb hidden",
        "counter Files loaded:",
        "stage Loading file structure",
        "count",
        "folder 0",
        "count",
        "folder 1",
        "count",
        "stage Primary file filtering",
        "pb shown",
        "counter Files processed:",
        "stage Comparing files",
        "done",
    };
    EXPECT_EQ(host.Calls, expected);
    EXPECT_TRUE(host.AllOnGuiThread);
    EXPECT_EQ(host.CountAtDone, 2);
    EXPECT_EQ(thread.FilesProcessed.load(), 3);
    EXPECT_EQ(thread.Progress.load(), 100);
}

TEST(ScanThread, ProgramFilesWarningPerFolder)
{
    TempTree t;
    t.Add("apps/a.exe", "1");
    t.Add("apps/b.dll", "2");
    t.Add("apps/sub/c.com", "3");
    t.Add("docs/d.txt", "4");
    RecordingHost host;
    host.Folders = {t.Path("apps/"), t.Path("docs/")};
    TScanThread thread(true, &host);
    host.Thread = &thread;
    thread.CategoryMask = fcDocuments; // program files count even when their category is left out
    RunScan(thread);
    ASSERT_EQ(host.Warnings.size(), 1u);
    EXPECT_EQ(host.Warnings[0], "Total program files found: 3\nLocation: " + t.Path("apps/"));
    EXPECT_EQ(host.Calls.back(), "done");
}

TEST(ScanThread, NoStopAtSecondFolderClearsTableAndFinishes)
{
    TempTree t;
    t.Add("one/a.txt", "x");
    t.Add("one/b.txt", "x");
    t.Add("two/setup.exe", "y");
    RecordingHost host;
    host.Folders = {t.Path("one/"), t.Path("two/")};
    host.Answers = {false};
    TScanThread thread(true, &host);
    host.Thread = &thread;
    RunScan(thread);
    EXPECT_EQ(host.Warnings.size(), 1u);
    EXPECT_EQ(thread.Files.Count.load(), 0);
    EXPECT_EQ(thread.Files.Head, nullptr);
    EXPECT_EQ(host.Calls.back(), "finish");
    EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "stage Primary file filtering"), 0);
    EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "done"), 0);
}

TEST(ScanThread, StopDuringWalkEndsWithoutFurtherSteps)
{
    TempTree t;
    for (int i = 0; i < 20; ++i)
        t.Add("f" + std::to_string(i), "x");
    RecordingHost host;
    host.Folders = {t.Root()};
    TScanThread thread(true, &host);
    host.Thread = &thread;
    host.OnStage = [&](const std::string& stage) {
        if (stage == "Loading file structure")
            thread.Terminate();
    };
    RunScan(thread);
    EXPECT_EQ(thread.Files.Count.load(), 0);
    EXPECT_EQ(host.Calls.back(), "folder 0");
}

// Files of a size met twice are read while the walk goes on, also under a source reached through a link. What
// the comparison finds is still what the files hold when it compares them: a file changed in place after it was
// read, or replaced by another, is in no group.
TEST(ScanThread, ReadsDuringTheWalkAndComparesTheFilesAsTheyAreAfterIt)
{
    TempTree t;
    for (const char* name : {"src/k1", "src/k2"})
        t.Add(name, Bytes(5000, 'k'));
    for (const char* name : {"src/m1", "src/sub/m2"})
        t.Add(name, Bytes(6000, 'm'));
    for (const char* name : {"src/n1", "src/n2", "src/sub/n3"})
        t.Add(name, Bytes(7000, 'n'));
    t.Add("src/alone", Bytes(8000, 'a'));
    t.Link(t.Path("src"), "via");
    constexpr std::int64_t kInRuns = 2 * 5000 + 2 * 6000 + 3 * 7000;
    RecordingHost host;
    host.Folders = {t.Path("via/")};
    TScanThread thread(true, &host);
    thread.HeadWorkers = 3;
    host.Thread = &thread;
    const std::int64_t before = platform::BytesReadTotal();
    std::int64_t readInWalk = -1;
    host.OnStage = [&](const std::string& stage) {
        if (stage != "Primary file filtering")
            return;
        // The walk is over and the comparison not begun: every file of a run gets read meanwhile, nothing else.
        for (int i = 0; i < 1000 && platform::BytesReadTotal() - before < kInRuns; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        readInWalk = platform::BytesReadTotal() - before;
        std::string changed = Bytes(5000, 'k');
        changed[100] = 'x';
        const int fd = ::open(t.Path("src/k2").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), 0), 5000);
        ::close(fd);
        t.Add("src/sub/m2.new", Bytes(6000, 'm'));
        std::filesystem::rename(t.Path("src/sub/m2.new"), t.Path("src/sub/m2"));
    };
    RunScan(thread);
    EXPECT_EQ(readInWalk, kInRuns);
    std::map<std::string, std::uint32_t> groupOf;
    const std::vector<std::string> names = Paths(thread.Files, t.Path("via/"));
    const std::vector<std::uint32_t> groups = Groups(thread.Files);
    for (size_t i = 0; i < names.size(); ++i)
        groupOf[names[i]] = groups[i];
    for (const char* name : {"k1", "k2", "m1", "sub/m2", "alone"})
        EXPECT_EQ(groupOf[name], 0u) << name;
    EXPECT_NE(groupOf["n1"], 0u);
    EXPECT_EQ(groupOf["n2"], groupOf["n1"]);
    EXPECT_EQ(groupOf["sub/n3"], groupOf["n1"]);
}

TEST(ScanThread, EmptyScanEndsInScanDone)
{
    RecordingHost host;
    TScanThread thread(true, &host);
    host.Thread = &thread;
    RunScan(thread);
    EXPECT_EQ(host.Calls.back(), "done");
    EXPECT_EQ(host.CountAtDone, 0);
}

// A file is placed as soon as its group is decided: a leader counts before its first comparison starts.
TEST(ScanThread, ProgressCountsALeaderBeforeItsComparisons)
{
    TempTree t;
    t.Add("A", Bytes(100, 'a'));
    t.Add("B", Bytes(100, 'a'));
    t.Add("C", Bytes(300, 'c'));
    RecordingHost host;
    host.Folders = {t.Root()};
    TScanThread thread(true, &host);
    host.Thread = &thread;
    // Paused as the comparison is shown, the scan halts before its first comparison (A or B with the other).
    host.OnStage = [&](const std::string& s) {
        if (s == "Comparing files")
            thread.Suspend();
    };
    thread.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.IsPaused(); }));
    EXPECT_EQ(thread.Progress.load(), 20);
    EXPECT_EQ(thread.FilesProcessed.load(), 1);
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.Progress.load(), 100);
    EXPECT_EQ(thread.FilesProcessed.load(), 3);
    EXPECT_EQ(host.CountAtDone, 2);
}

TEST(ScanThread, PauseAndResumeFromAnotherThread)
{
    TempTree t;
    for (int i = 0; i < 30; ++i)
        t.Add("f" + std::to_string(i), Bytes(600, char('a' + i % 3)));
    for (const char* stage : {"Loading file structure", "Comparing files"}) {
        SCOPED_TRACE(stage);
        RecordingHost host;
        host.Folders = {t.Root()};
        TScanThread thread(true, &host);
        host.Thread = &thread;
        // The pause is asked for from the GUI thread as the stage is shown; it takes hold at the next safe point.
        host.OnStage = [&](const std::string& s) {
            if (s == stage)
                thread.Suspend();
        };
        thread.Resume();
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread.IsPaused(); }));
        const std::int32_t count = thread.Files.Count.load();
        const std::int32_t processed = thread.FilesProcessed.load();
        QCoreApplication::processEvents(); // the GUI thread stays free while the scan is paused
        EXPECT_EQ(thread.Files.Count.load(), count);
        EXPECT_EQ(thread.FilesProcessed.load(), processed);
        EXPECT_FALSE(thread.Finished());
        std::thread other([&] { thread.Resume(); });
        other.join();
        thread.WaitFor();
        EXPECT_EQ(host.Calls.back(), "done");
        EXPECT_EQ(host.CountAtDone, 30);
    }
}

// A pause asked for while whole files are read for the content index takes hold within a megabyte.
TEST(ScanThread, PauseTakesHoldWithinAMegabyteOfWholeFileReads)
{
    constexpr size_t kMiB = 1024 * 1024;
    TempTree t;
    for (int i = 0; i < 3; ++i)
        t.Add("big" + std::to_string(i), Bytes(6 * kMiB, 'w', 5 * kMiB + static_cast<size_t>(i)));
    struct PausingScan : TScanThread
    {
        using TScanThread::TScanThread;
        std::atomic<std::int64_t> AskedAt{-1};
        void LeaderPlaced(const AFTItem*) override
        {
            if (AskedAt.load() < 0) {
                AskedAt = platform::BytesReadTotal();
                Suspend();
            }
        }
    };
    RecordingHost host;
    host.Folders = {t.Root()};
    PausingScan thread(true, &host);
    host.Thread = &thread;
    thread.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.IsPaused(); }, 30000));
    EXPECT_LE(platform::BytesReadTotal() - thread.AskedAt.load(), static_cast<std::int64_t>(kMiB + 64 * 1024));
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(host.CountAtDone, 0);
}
