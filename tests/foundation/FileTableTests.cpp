/*
 * Tests APMFileTable, a doubly linked list of AFTItem nodes with Head, Current, Tail and an atomic
 * Count. It covers Append, a stable Sort, MoveAfter, Remove, Clear and a table destroyed during
 * static teardown. Items are created with new and handed to Append, and the tests never free them.
 * Names reads the order along Next. ExpectConsistent rechecks every link and the Count after each
 * change.
 */
#include "scan/FileTable.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Built before main, so destroyed after everything that main's run made first (the node pool too),
// like the table of a scan thread still at work when the program ends.
APMFileTable g_lateTable;

// Builds a heap item with the given path and size. The third constructor argument is always 1.
AFTItem* Item(const char16_t* path, std::int64_t size)
{
    return new AFTItem(WStr(path), size, 1);
}

// Concatenates the paths from Head along Next, so one-character paths turn the list order into a
// short string such as "dbeac".
std::string Names(const APMFileTable& t)
{
    std::string s;
    for (auto* n = t.Head; n; n = n->Next)
        s += QString::fromUtf16(n->Item->Path().Buffer).toStdString();
    return s;
}

// Checks both directions of the links, the ends and Count.
void ExpectConsistent(const APMFileTable& t)
{
    // The forward walk checks that each node's Prev is the node visited just before it. That makes
    // the last node visited the only valid Tail, and the backward count then confirms the Prev
    // chain matches Count.
    int forward = 0;
    const ABListNode<AFTItem>* last = nullptr;
    for (auto* n = t.Head; n; n = n->Next) {
        EXPECT_EQ(n->Prev, last);
        last = n;
        ++forward;
    }
    EXPECT_EQ(t.Tail, last);
    int backward = 0;
    for (auto* n = t.Tail; n; n = n->Prev)
        ++backward;
    EXPECT_EQ(forward, t.Count.load());
    EXPECT_EQ(backward, t.Count.load());
}

// Appends in the order given and returns the table, so a fill can be chained into an expression.
APMFileTable& Fill(APMFileTable& t, std::initializer_list<std::pair<const char16_t*, std::int64_t>> items)
{
    for (const auto& [path, size] : items)
        t.Append(Item(path, size));
    return t;
}

TEST(FileTableTest, NewRecordAndList)
{
    // A fresh item starts with Group 0, no handle and HeadCrc 0, whatever its size and third
    // argument.
    AFTItem item(WStr(u"/a/b"), 7, 4);
    EXPECT_EQ(item.Group, 0u);
    EXPECT_EQ(item.Handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(item.HeadCrc, 0u);
    APMFileTable t;
    EXPECT_EQ(t.Head, nullptr);
    EXPECT_EQ(t.Current, nullptr);
    EXPECT_EQ(t.Tail, nullptr);
    EXPECT_EQ(t.Count, 0);
    // With a single node, Head and Tail must be the same node.
    t.Append(Item(u"a", 1));
    EXPECT_EQ(t.Head, t.Tail);
    EXPECT_EQ(t.Count, 1);
    ExpectConsistent(t);
}

TEST(FileTableTest, PathOfAnyLength)
{
    // The path is 4095 characters starting with '/', and its full Length is checked so that
    // truncation would show.
    std::u16string longPath(4095, u'x');
    longPath[0] = u'/';
    APMFileTable t;
    t.Append(new AFTItem(WStr(longPath.c_str()), 1, 1));
    EXPECT_EQ(t.Head->Item->Path().Length(), 4095);
}

TEST(FileTableTest, SortCases)
{
    struct Case
    {
        std::vector<std::pair<char16_t, std::int64_t>> items;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{{u'a', 5}}, "a"},
        {{{u'a', 5}, {u'b', 3}, {u'c', 5}, {u'd', 1}, {u'e', 3}}, "dbeac"}, // equal sizes keep their order
        {{{u'a', 1}, {u'b', 2}, {u'c', 3}}, "abc"},
        {{{u'a', 3}, {u'b', 2}, {u'c', 1}}, "cba"},
        {{{u'a', 0x100000001LL}, {u'b', 0xFFFFFFFFLL}}, "ba"}, // the full 64-bit size counts
        {{{u'a', 0}, {u'b', 0}, {u'c', 0}}, "abc"},
    };
    // Each case appends one-character paths in order, then sorts with SizeGreater. The list comes
    // out in ascending size, with equal sizes in append order. For example, a5 b3 c5 d1 e3 gives
    // d(1), b and e (3), a and c (5), which is "dbeac".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        APMFileTable t;
        for (const auto& [name, size] : c.items) {
            // A NUL-terminated one-character path is built per item from the case's letter.
            const char16_t path[2] = {name, 0};
            t.Append(Item(path, size));
        }
        t.Sort(SizeGreater);
        EXPECT_EQ(Names(t), c.expected);
        ExpectConsistent(t);
    }
}

TEST(FileTableTest, SizeGreaterIsStrict)
{
    AFTItem a(WStr(u"a"), 4, 1);
    AFTItem b(WStr(u"b"), 4, 1);
    // Equal sizes are greater in neither direction. Sort relies on this strictness to keep equal
    // items in their append order.
    EXPECT_FALSE(SizeGreater(&a, &b));
    EXPECT_FALSE(SizeGreater(&b, &a));
    // The sizes are 4294967297 and 4294967295. Their low 32 bits are 1 and 0xFFFFFFFF, so only a
    // full 64-bit comparison ranks b above a.
    b.Size = (4LL << 30) + 1;
    a.Size = (4LL << 30) - 1;
    EXPECT_TRUE(SizeGreater(&b, &a));
}

// The merge sort must give exactly what a stable sort gives, on a large table with many equal sizes,
// both on the cached sizes (SizeGreater) and through a plain predicate.
TEST(FileTableTest, SortMatchesStableSortOnLargeTable)
{
    // A fixed seed makes every run, and so every failure, repeat exactly.
    std::mt19937_64 rng(12345);
    // Keyed runs use SizeGreater and plain runs use a lambda, and both must give the same stable
    // order.
    for (const bool keyed : {true, false}) {
        for (const int n : {2, 3, 17, 1000, 200000}) {
            SCOPED_TRACE(std::to_string(n) + (keyed ? " keyed" : " plain"));
            APMFileTable t;
            std::vector<std::pair<std::int64_t, int>> expected;
            // Sizes run from -2 to n/4+1 and are shifted left by 20, so they include negatives and
            // many duplicates. For n=17 there are 8 distinct values over 17 items.
            std::uniform_int_distribution<std::int64_t> sizes(-2, n / 4 + 1);
            for (int i = 0; i < n; ++i) {
                auto* item = Item(u"", sizes(rng) << 20);
                // Group is reused to hold the append index, so stability can be checked after the
                // sort.
                item->Group = static_cast<std::uint32_t>(i); // walk order, to check stability
                t.Append(item);
                expected.emplace_back(item->Size, i);
            }
            // The reference is a stable ascending sort on the same sizes, because Sort with a
            // greater-than predicate yields ascending order.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            if (keyed)
                t.Sort(SizeGreater);
            else
                t.Sort([](const AFTItem* a, const AFTItem* b) { return a->Size > b->Size; });
            ExpectConsistent(t);
            int i = 0;
            // Each position must hold both the expected size and the append index of the item that
            // a stable sort puts there.
            for (auto* node = t.Head; node; node = node->Next, ++i) {
                ASSERT_EQ(node->Item->Size, expected[i].first);
                ASSERT_EQ(node->Item->Group, static_cast<std::uint32_t>(expected[i].second));
            }
        }
    }
}

TEST(FileTableTest, MoveAfter)
{
    {
        APMFileTable t;
        Fill(t, {{u"a", 1}, {u"b", 2}, {u"c", 3}});
        // The node already follows the given one, and the next call moves a node after itself.
        // Both must leave the order and links untouched.
        t.MoveAfter(t.Head->Next, t.Head); // already in place
        EXPECT_EQ(Names(t), "abc");
        t.MoveAfter(t.Tail, t.Tail); // after is the node itself
        EXPECT_EQ(Names(t), "abc");
        ExpectConsistent(t);
    }
    {
        APMFileTable t;
        Fill(t, {{u"a", 1}, {u"b", 2}, {u"c", 3}});
        auto* oldTail = t.Tail;
        auto* before = t.Tail->Prev;
        // A null position moves the node to the front: c becomes Head, b becomes Tail, and Count
        // stays 3.
        t.MoveAfter(t.Tail, nullptr);
        EXPECT_EQ(t.Head, oldTail);
        EXPECT_EQ(t.Tail, before);
        EXPECT_EQ(Names(t), "cab");
        EXPECT_EQ(t.Count, 3);
        ExpectConsistent(t);
    }
    {
        // The comparison's move: a match goes directly behind the first file of its group.
        APMFileTable t;
        Fill(t, {{u"L", 1}, {u"x", 1}, {u"y", 1}, {u"m", 1}});
        // Tail goes directly behind Head each time, so later moves land ahead of earlier ones: L x
        // y m becomes Lmxy, then Lymx.
        t.MoveAfter(t.Tail, t.Head);
        EXPECT_EQ(Names(t), "Lmxy");
        t.MoveAfter(t.Tail, t.Head);
        EXPECT_EQ(Names(t), "Lymx");
        ExpectConsistent(t);
    }
}

TEST(FileTableTest, RemoveAndClear)
{
    APMFileTable t;
    Fill(t, {{u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}});
    // Removing the head, then the tail, then a middle node exercises all three relinking cases.
    t.Remove(t.Head);
    EXPECT_EQ(Names(t), "bcd");
    t.Remove(t.Tail);
    EXPECT_EQ(Names(t), "bc");
    t.Remove(t.Head->Next);
    EXPECT_EQ(Names(t), "b");
    ExpectConsistent(t);
    // Removing the only node must clear both ends and bring Count to 0.
    t.Remove(t.Head);
    EXPECT_EQ(t.Head, nullptr);
    EXPECT_EQ(t.Tail, nullptr);
    EXPECT_EQ(t.Count, 0);
    Fill(t, {{u"a", 1}, {u"b", 2}});
    // Current is set so that Clear has to reset it along with Head and Tail.
    t.Current = t.Head;
    t.Clear();
    EXPECT_EQ(t.Head, nullptr);
    EXPECT_EQ(t.Current, nullptr);
    EXPECT_EQ(t.Tail, nullptr);
    EXPECT_EQ(t.Count, 0);
}

TEST(FileTableDeathTest, NodesMayOutliveStaticDestruction)
{
    // EXPECT_EXIT runs the block in a child process. There, std::exit runs static destructors, so
    // g_lateTable with 10000 nodes is torn down last, and it must still end with code 0.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 10000; ++i)
                g_lateTable.Append(Item(u"/late", i));
            std::exit(0); // the table's nodes are freed after the pool's owner is gone
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
