/*
 * Tests folder listing on disk with TFileFind and its helpers. FileNameAttributes gives hidden and
 * temporary flags from a name and a system flag from the owner. Listings skip dot entries, links,
 * devices, FIFOs and sockets, open subfolders relative to their parent, and resume from a saved
 * position unless the folder was replaced. OpenFolderBelow walks deep paths without following
 * links, virtual file systems are refused, and TFileIdSet reports new IDs. TempTree builds each
 * tree, List gathers one folder's entries by name, and MountedAs reads the mount table.
 */
#include "platform/FileFind.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Name -> entry of one folder's listing.
std::map<std::string, TFindData> List(const std::string& Folder)
{
    // If FindFirst fails the map stays empty. emplace keeps the first entry when a name repeats.
    TVirtualFsProbe probe;
    TFileFind find;
    std::map<std::string, TFindData> out;
    if (!find.FindFirst(Folder.c_str(), probe))
        return out;
    TFindData e;
    while (find.FindNext(e))
        out.emplace(std::string(e.cFileName), e);
    return out;
}

bool MountedAs(const char* Point, const char* Type)
{
    std::ifstream in("/proc/self/mounts");
    std::string dev, point, type, rest;
    // Each mount line holds the device, the mount point, the type and then options; getline takes
    // the rest so the next read starts on a new line.
    while (in >> dev >> point >> type && std::getline(in, rest))
        if (point == Point && type == Type)
            return true;
    return false;
}

} // namespace

// A leading dot means hidden. A final ~, .tmp in any case, .temp, .swp, .part or .crdownload means
// temporary. Bare "tmp", "atmp" and "x.tmpl" show that only those endings count. Our own uid is
// passed as owner, so the system flag never shows here.
TEST(FileNameAttributes, HiddenAndTemporaryFromTheName)
{
    struct Case
    {
        const char* Name;
        uint32_t Attrs;
    } cases[] = {
        {"report.txt", 0},
        {".profile", faHidden},
        {".git", faHidden},
        {"notes.txt~", faTemporary},
        {"a.tmp", faTemporary},
        {"A.TMP", faTemporary},
        {"b.temp", faTemporary},
        {".c.swp", faHidden | faTemporary},
        {"film.mkv.part", faTemporary},
        {"setup.crdownload", faTemporary},
        {"tmp", 0},
        {"atmp", 0},
        {"x.tmpl", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FileNameAttributes(c.Name, geteuid()), c.Attrs);
    }
}

// Owners 0 and 999 count as system accounts and 1000 does not; the caller's own uid never gets the
// flag.
TEST(FileNameAttributes, SystemMeansOwnedBySystemAccountOtherThanUs)
{
    const uint32_t me = geteuid();
    EXPECT_EQ(FileNameAttributes("f", me) & faSystem, 0u);
    EXPECT_EQ(FileNameAttributes("f", 1000) & faSystem, 0u);
    EXPECT_EQ(FileNameAttributes("f", 999) & faSystem, me == 999 ? 0u : uint32_t(faSystem));
    EXPECT_EQ(FileNameAttributes("f", 0) & faSystem, me == 0 ? 0u : uint32_t(faSystem));
}

TEST(FileFind, ListsFilesAndFoldersWithSizes)
{
    TempTree t;
    t.Add("a.txt", "hello");
    t.Add(".hidden", "x");
    t.Add("sub/");
    // 5 GiB plus 3 bytes is 5368709123, past any 32-bit size. The file is made sparse, so it takes
    // little disk space.
    t.AddSparse("big.bin", 5LL * 1024 * 1024 * 1024 + 3);
    auto l = List(t.Root());
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l["a.txt"].nFileSize, 5);
    EXPECT_EQ(l["a.txt"].dwFileAttributes, 0u);
    EXPECT_EQ(l[".hidden"].dwFileAttributes, uint32_t(faHidden));
    EXPECT_EQ(l["sub"].dwFileAttributes & faDirectory, uint32_t(faDirectory));
    EXPECT_EQ(l["big.bin"].nFileSize, 5LL * 1024 * 1024 * 1024 + 3);
    EXPECT_EQ(l.count("."), 0u);
    EXPECT_EQ(l.count(".."), 0u);
}

// Only real.txt and dir may appear. Links to a file, a folder, the parent and nothing, the FIFO,
// the bound socket and the device (if mknod was allowed) are all left out.
TEST(FileFind, LinksDevicesFifosAndSocketsNeverListed)
{
    TempTree t;
    t.Add("real.txt", "data");
    t.Add("dir/inner.txt", "x");
    t.Link("real.txt", "file-link");
    t.Link(t.Path("dir"), "dir-link");
    t.Link("..", "parent-link");
    t.Link("missing", "dangling");
    ASSERT_TRUE(t.Fifo("pipe"));
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = t.Path("sock");
    // sun_path has a fixed size, so a long temporary path cannot be bound.
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    bool haveDevice = mknod(t.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    auto l = List(t.Root());
    close(s);
    EXPECT_EQ(l.size(), 2u) << (haveDevice ? "device made" : "no device made");
    EXPECT_EQ(l.count("real.txt"), 1u);
    EXPECT_EQ(l.count("dir"), 1u);
}

// FindFirst refuses a link to a folder, a missing path and a plain file.
TEST(FileFind, LinkToFolderIsNoListableFolder)
{
    TempTree t;
    t.Add("dir/inner.txt", "x");
    t.Link(t.Path("dir"), "dir-link");
    TVirtualFsProbe probe;
    TFileFind find;
    EXPECT_FALSE(find.FindFirst(t.Path("dir-link").c_str(), probe));
    EXPECT_FALSE(find.FindFirst(t.Path("missing").c_str(), probe));
    EXPECT_FALSE(find.FindFirst(t.Path("dir/inner.txt").c_str(), probe));
}

TEST(FileFind, SubfolderOpensRelativeToParent)
{
    TempTree t;
    t.Add("sub/deeper/f.txt", "abc");
    TVirtualFsProbe probe;
    TFileFind top;
    ASSERT_TRUE(top.FindFirst(t.Root().c_str(), probe));
    TFindData e;
    ASSERT_TRUE(top.FindNext(e));
    ASSERT_EQ(e.cFileName, "sub");
    TFileFind sub;
    ASSERT_TRUE(sub.FindSub(top, e, probe));
    // The folder FindSub opened has the same inode and device as the parent's entry for it.
    EXPECT_EQ(sub.Inode(), e.Inode);
    EXPECT_EQ(sub.Device(), e.Device);
    ASSERT_TRUE(sub.FindNext(e));
    EXPECT_EQ(e.cFileName, "deeper");
    EXPECT_FALSE(sub.FindNext(e));
}

// A listing closed part way and taken up again from its parent goes on where it stood; one whose folder was
// replaced meanwhile is not taken up.
TEST(FileFind, ListingTakenUpAgainWhereItStood)
{
    // 300 entries with a break after 120 make the resume start well inside the listing. A multiset
    // would show any name seen twice.
    TempTree t;
    std::set<std::string> all;
    for (int i = 0; i < 300; ++i) {
        all.insert("f" + std::to_string(i));
        t.Add("sub/f" + std::to_string(i), "x");
    }
    TVirtualFsProbe probe;
    TFileFind top;
    ASSERT_TRUE(top.FindFirst(t.Root().c_str(), probe));
    TFindData e;
    ASSERT_TRUE(top.FindNext(e));
    TFileFind sub;
    ASSERT_TRUE(sub.FindSub(top, e, probe));
    std::multiset<std::string> seen;
    for (int i = 0; i < 120 && sub.FindNext(e); ++i)
        seen.insert(std::string(e.cFileName));
    const long position = sub.Position();
    sub.FindClose();
    EXPECT_FALSE(sub.IsOpen());
    ASSERT_TRUE(sub.Resume(top.Descriptor(), "sub", position));
    while (sub.FindNext(e))
        seen.insert(std::string(e.cFileName));
    EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end()));

    sub.FindClose();
    // A new folder under the old name is not the one the saved position belongs to, so Resume
    // refuses it with ESTALE.
    ASSERT_EQ(::rename(t.Path("sub").c_str(), t.Path("old").c_str()), 0);
    t.Add("sub/");
    EXPECT_FALSE(sub.Resume(top.Descriptor(), "sub", position));
    EXPECT_EQ(sub.LastError(), ESTALE);
}

// A folder far below another, by a path longer than the system takes whole, is reached following no link.
TEST(FileFind, FolderBelowReachedFollowingNoLink)
{
    TempTree t;
    const std::string name(100, 'n');
    std::string rel;
    // 60 names of 100 characters with 59 slashes give 6059 characters, past PATH_MAX. The chain is
    // built one level at a time with mkdirat and openat, so no call takes the whole path.
    for (int i = 0; i < 60; ++i)
        rel += (rel.empty() ? "" : "/") + name;
    ASSERT_GT(rel.size(), size_t{PATH_MAX});
    const int root = ::open(t.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int dir = ::dup(root);
    for (int i = 0; i < 60; ++i) {
        ::mkdirat(dir, name.c_str(), 0755);
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    struct stat want = {};
    ASSERT_EQ(::fstat(dir, &want), 0);
    ::close(dir);
    const int got = OpenFolderBelow(root, rel);
    ASSERT_GE(got, 0) << std::strerror(errno);
    struct stat st = {};
    ASSERT_EQ(::fstat(got, &st), 0);
    EXPECT_EQ(st.st_ino, want.st_ino);
    ::close(got);

    // The first folder swapped for a link to itself.
    ASSERT_EQ(::renameat(root, name.c_str(), root, "real"), 0);
    ASSERT_EQ(::symlinkat("real", root, name.c_str()), 0);
    // The first step is now a link, and OpenFolderBelow refuses it with ELOOP instead of following
    // it; the lines after restore the folder so TempTree can remove it.
    EXPECT_EQ(OpenFolderBelow(root, rel), -1);
    EXPECT_EQ(errno, ELOOP);
    ::unlinkat(root, name.c_str(), 0);
    ::renameat(root, "real", root, name.c_str());
    ::close(root);
}

TEST(FileFind, VirtualFileSystemsNotEntered)
{
    TVirtualFsProbe probe;
    TFileFind find;
    EXPECT_FALSE(find.FindFirst("/proc/", probe));
    EXPECT_FALSE(find.FindFirst("/proc/self/", probe));
    // /sys and /dev are checked only where they are mounted with those types.
    if (MountedAs("/sys", "sysfs")) {
        EXPECT_FALSE(find.FindFirst("/sys/", probe));
    }
    if (MountedAs("/dev", "devtmpfs")) {
        EXPECT_FALSE(find.FindFirst("/dev/", probe));
    }

    // Seen from the root's listing: proc is a subfolder that FindSub refuses.
    TFileFind root;
    ASSERT_TRUE(root.FindFirst("/", probe));
    TFindData e;
    bool sawProc = false;
    while (root.FindNext(e))
        if (e.cFileName == "proc") {
            sawProc = true;
            TFileFind sub;
            EXPECT_FALSE(sub.FindSub(root, e, probe));
        }
    EXPECT_TRUE(sawProc);
}

TEST(FileFind, SystemAttributeFromOwner)
{
    // Only root can give a file to uid 1. That file then carries faSystem alone, while our own
    // file carries no flags.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to a system account";
    TempTree t;
    t.Add("daemon.dat", "x");
    t.Add("mine.dat", "x");
    ASSERT_EQ(chown(t.Path("daemon.dat").c_str(), 1, 1), 0);
    auto l = List(t.Root());
    EXPECT_EQ(l["daemon.dat"].dwFileAttributes, uint32_t(faSystem));
    EXPECT_EQ(l["mine.dat"].dwFileAttributes, 0u);
}

TEST(TFileIdSet, InsertAnswersWhetherNew)
{
    TFileIdSet ids;
    // Insert returns true only for a pair not yet held; repeating (1,2) adds nothing, so two pairs
    // remain.
    EXPECT_TRUE(ids.Insert(1, 2));
    EXPECT_FALSE(ids.Insert(1, 2));
    EXPECT_TRUE(ids.Insert(2, 2));
    EXPECT_TRUE(ids.Contains(2, 2));
    EXPECT_EQ(ids.Size(), 2u);
}
