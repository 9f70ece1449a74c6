// Files and folders the scan may not read, met as a user meets them: each case runs as an unprivileged user (see
// tests/support/Unprivileged.h), so the permission checks are the system's own also when the tests run as root.
#include "scan/ScanThread.h"

#include "foundation/Helpers.h"

#include "TempTree.h"
#include "tests/support/Unprivileged.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The table's paths, each with its group after a space, one a line in name order (the walk's order is the
// listing's, which the file system decides).
std::string Listing(const APMFileTable& Files)
{
    std::vector<std::string> lines;
    for (ABListNode<AFTItem>* n = Files.Head; n; n = n->Next) {
        std::string path = ToNativePath(n->Item->Path()).toStdString();
        if (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        lines.push_back(path + ' ' + std::to_string(n->Item->Group) + '\n');
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

// Walks the tree's root (the current directory of the unprivileged body) with every file taking part.
struct Walk : TScanThread
{
    Walk() : TScanThread(true) { IncludeHidden = IncludeSystem = IncludeTemporary = true; }
    bool Run(const char* Root = "./") { return LoadFolder(FromNativePath(Root)); }
};

} // namespace

TEST(Unreadable, FolderOfTheWalkIsLeftOutAndTheWalkGoesOn)
{
    TempTree t;
    t.Add("src/a/one", "1");
    t.Add("src/locked/two", "2");
    t.Add("src/locked/inner/three", "3");
    t.Add("src/z/four", "4");
    t.Add("state/");
    ASSERT_EQ(::chmod(t.Path("src/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(t.Path("state").c_str(), 0777), 0);
    const UnprivilegedResult r = RunUnprivileged(t.Root(), [](std::string& out) {
        qputenv("XDG_STATE_HOME", "/proc/self/cwd/state");
        Walk s;
        if (!s.Run("./src/"))
            return 1;
        out = Listing(s.Files);
        return 0;
    });
    ::chmod(t.Path("src/locked").c_str(), 0755);
    ASSERT_TRUE(r.Ended);
    ASSERT_EQ(r.Code, 0);
    EXPECT_EQ(r.Out, "src/a/one 0\nsrc/z/four 0\n");
    // The folder it could not list is in the error log, with the system's reason.
    QFile log(QString::fromStdString(t.Path("state/pelmora/ERROR.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("TFileFind::FindSub() = -1")) << text.toStdString();
    EXPECT_TRUE(text.contains("FolderName = \"./src/locked/\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(std::strerror(EACCES))) << text.toStdString();
}

// A file of a size run that cannot be opened is logged with the system's reason and takes part in no group; its
// copies are still grouped. The log keeps the failures of the last step only: the pair x, y is the largest run,
// compared last.
TEST(Unreadable, FileOfASizeRunIsLoggedAndLeftUngrouped)
{
    TempTree t;
    for (const char* name : {"a", "b", "c"})
        t.Add(name, std::string(3000, 'r'));
    for (const char* name : {"x", "y"})
        t.Add(name, std::string(5000, 's'));
    t.Add("state/");
    for (const char* name : {"b", "y"})
        ASSERT_EQ(::chmod(t.Path(name).c_str(), 0), 0);
    ASSERT_EQ(::chmod(t.Path("state").c_str(), 0777), 0);
    const UnprivilegedResult r = RunUnprivileged(t.Root(), [](std::string& out) {
        // The state folder through the current directory: the folders above the tree are closed to nobody.
        qputenv("XDG_STATE_HOME", "/proc/self/cwd/state");
        Walk s;
        if (!s.Run())
            return 1;
        s.Files.Sort(SizeGreater);
        s.CompareFiles();
        out = Listing(s.Files);
        return 0;
    });
    ASSERT_TRUE(r.Ended);
    ASSERT_EQ(r.Code, 0);
    EXPECT_EQ(r.Out, "a 1\nc 1\n");
    QFile log(QString::fromStdString(t.Path("state/pelmora/ERROR.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains(std::strerror(EACCES))) << text.toStdString();
    EXPECT_TRUE(text.contains("FileName = \"./y\"")) << text.toStdString();
}
