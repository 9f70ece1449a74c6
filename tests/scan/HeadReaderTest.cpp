#include "scan/HeadReader.h"

#include "foundation/Crc64.h"
#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/FileHandle.h"
#include "platform/FileIdentity.h"
#include "scan/ReadDepths.h"

#include "TempTree.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace readdepth;

namespace {

// The reader's owner: a thread never started, whose pause a test asks for.
struct Owner : TThread
{
    void Execute() override {}
};

struct Table
{
    APMFileTable Files;
    ~Table() { Files.Clear(); }
    void Add(const TempTree& Tree, const std::string& Rel)
    {
        const std::string path = Tree.Path(Rel);
        struct stat st = {};
        ::stat(path.c_str(), &st);
        auto* item = new AFTItem(FromNativePath(QByteArray::fromStdString(path)), st.st_size, 32);
        item->SetIdentity(platform::IdentityOf(st));
        Files.Append(item);
    }
    std::vector<AFTItem*> Items() const
    {
        std::vector<AFTItem*> items;
        for (auto* node = Files.Head; node; node = node->Next)
            items.push_back(node->Item);
        return items;
    }
};

std::string Random(size_t Size, unsigned Seed)
{
    std::mt19937 gen(Seed);
    std::string s(Size, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

std::uint64_t Crc(const std::string& Data, std::int64_t From, std::int64_t To)
{
    return Crc64Update(Data.data() + From, static_cast<std::int32_t>(To - From), 0);
}

} // namespace

// Records of runs get the CRCs of their own bytes at each depth, in table order; records alone in their size are
// skipped, and a file that is gone, no longer the one the walk listed or reached through a link now is left
// unread, without putting the rest out of step.
TEST(HeadReader, GivesTheRecordsOfRunsTheirCrcsInTableOrder)
{
    TempTree t;
    struct Case
    {
        std::string Name;
        std::string Data;
        bool InRun;
    };
    const std::vector<Case> cases = {
        {"alone-100", Random(100, 1), false}, {"a1", Random(700, 2), true},
        {"a2", Random(700, 2), true},         {"gone", Random(700, 3), true},
        {"a3", Random(700, 4), true},         {"alone-5000", Random(5000, 5), false},
        {"b1", Random(9000, 6), true},        {"swapped", Random(9000, 7), true},
        {"b2", Random(9000, 8), true},        {"alone-20000", Random(20000, 9), false},
        {"c1", Random(70000, 10), true},      {"c2", Random(70000, 11), true},
        {"d1", Random(65600, 14), true},      {"d2", Random(65600, 15), true},
        {"sub/l1", Random(90000, 12), true},  {"sub/l2", Random(90000, 13), true},
    };
    Table table;
    for (const Case& c : cases) {
        t.Add(c.Name, c.Data);
        table.Add(t, c.Name);
    }
    std::remove(t.Path("gone").c_str());
    t.Add("swapped.new", cases[7].Data);
    std::rename(t.Path("swapped.new").c_str(), t.Path("swapped").c_str());
    // The same files, reached through a link now: not as the walk found them.
    std::rename(t.Path("sub").c_str(), t.Path("sub.old").c_str());
    ASSERT_EQ(::symlink("sub.old", t.Path("sub").c_str()), 0);

    Owner owner;
    THeadReader reader(
        owner, [](AFTFolder*) { return -1; }, 3);
    reader.Begin(table.Files.Head);
    const std::vector<AFTItem*> items = table.Items();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (!c.InRun)
            continue;
        SCOPED_TRACE(c.Name);
        const THeadReader::THead head = reader.Take(items[i]);
        if (c.Name == "gone" || c.Name == "swapped" || c.Name.starts_with("sub/")) {
            EXPECT_FALSE(head.Read);
            continue;
        }
        const auto size = static_cast<std::int64_t>(c.Data.size());
        ASSERT_TRUE(head.Read);
        EXPECT_EQ(head.Len, std::min(size, kChunk));
        EXPECT_EQ(head.HeadCrc, Crc(c.Data, 0, std::min(size, kBlock)));
        EXPECT_EQ(head.FrontCrc, Crc(c.Data, 0, std::min(size, kFront)));
        EXPECT_EQ(head.MidCrc, Crc(c.Data, 0, std::min(size, 2 * kFront)));
        EXPECT_EQ(head.PrefixCrc, Crc(c.Data, 0, head.Len));
        EXPECT_EQ(head.TailKnown, size >= kTailCheck);
        if (head.TailKnown) {
            EXPECT_EQ(head.TailCrc, Crc(c.Data, size - kBlock, size));
        }
    }
}

// The workers read at most a window ahead of what was taken, and nothing more once a pause is asked for: the
// records after it are left to the comparison, which reads them after the pause.
TEST(HeadReader, ReadsAWindowAheadAndNothingWhileAPauseIsAsked)
{
    TempTree t;
    constexpr size_t kFiles = THeadReader::kAhead + 40;
    constexpr std::int64_t kSize = 2000;
    Table table;
    for (size_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        t.Add(name, Random(kSize, static_cast<unsigned>(i)));
        table.Add(t, name);
    }
    Owner owner;
    const std::int64_t before = platform::BytesReadTotal();
    THeadReader reader(
        owner, [](AFTFolder*) { return -1; }, 3);
    reader.Begin(table.Files.Head);
    const std::int64_t window = static_cast<std::int64_t>(THeadReader::kAhead) * kSize;
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::BytesReadTotal() - before >= window; }, 30000));
    owner.Suspend();
    // Taking records makes room in the window: time for a worker that ignored the window or the pause to read on.
    const std::vector<AFTItem*> items = table.Items();
    size_t read = 0;
    for (size_t i = 0; i < 200; ++i)
        read += reader.Take(items[i]).Read;
    QTest::qWait(50);
    EXPECT_EQ(platform::BytesReadTotal() - before, window);
    for (size_t i = 200; i < items.size(); ++i)
        read += reader.Take(items[i]).Read;
    EXPECT_EQ(read, THeadReader::kAhead);
    EXPECT_EQ(platform::BytesReadTotal() - before, window);
}

// During the walk the workers read the records of sizes met before (and the first of each such size), at most
// kEarly of them and nothing while a pause is asked for; after the walk the table's other records of runs, each
// file once in all. The comparison gets every record's CRCs, wherever they were read.
TEST(HeadReader, ReadsRecordsOfSizesMetTwiceDuringTheWalkThenTheRest)
{
    TempTree t;
    constexpr size_t kRun = THeadReader::kEarly + 40;
    constexpr std::int64_t kSize = 2000;
    Table table;
    std::vector<std::string> data;
    auto add = [&](const std::string& Name, std::string Bytes) {
        t.Add(Name, Bytes);
        table.Add(t, Name);
        data.push_back(std::move(Bytes));
    };
    add("alone", Random(300, 1));
    add("a1", Random(700, 2));
    add("a2", Random(700, 3));
    for (size_t i = 0; i < kRun; ++i)
        add("f" + std::to_string(i), Random(kSize, static_cast<unsigned>(i + 10)));
    Owner owner;
    owner.Suspend();
    const std::int64_t before = platform::BytesReadTotal();
    THeadReader reader(
        owner, [](AFTFolder*) { return -1; }, 3);
    struct stat root = {};
    ASSERT_EQ(::stat(t.Root().c_str(), &root), 0);
    reader.Source(t.Root(), root.st_dev, root.st_ino);
    const std::vector<AFTItem*> items = table.Items();
    for (AFTItem* item : items)
        reader.Found(item);
    QTest::qWait(100);
    EXPECT_EQ(platform::BytesReadTotal() - before, 0);
    owner.Resume();
    const std::int64_t inWalk = 2 * 700 + static_cast<std::int64_t>(THeadReader::kEarly - 2) * kSize;
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::BytesReadTotal() - before >= inWalk; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(platform::BytesReadTotal() - before, inWalk);

    reader.Begin(table.Files.Head);
    for (size_t i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const THeadReader::THead head = reader.Take(items[i]);
        ASSERT_TRUE(head.Read);
        EXPECT_EQ(head.HeadCrc, Crc(data[i], 0, std::min<std::int64_t>(data[i].size(), kBlock)));
        EXPECT_EQ(head.PrefixCrc, Crc(data[i], 0, static_cast<std::int64_t>(data[i].size())));
    }
    EXPECT_EQ(platform::BytesReadTotal() - before, 2 * 700 + static_cast<std::int64_t>(kRun) * kSize);
}
