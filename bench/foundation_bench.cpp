// Times the file table's sort and the CRC-64 routine.
// Usage: foundation_bench [records] [crc-MiB]   (defaults: 1000000 records, 256 MiB)
#include "foundation/Crc64.h"
#include "scan/FileTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A table of n records with sizes spread like a home folder: many small files, a long tail, and
// plenty of equal sizes.
void Fill(APMFileTable& table, int n, std::uint64_t seed)
{
    // The generator's seed fixes the whole table, so two Fill calls with the same seed give the
    // same sizes in the same order, and every sort in a row works on identical input.
    std::mt19937_64 rng(seed);
    // The median size is e^8, about 2981 bytes, with a long tail. The cast truncates each size to
    // whole bytes, so many records share a size.
    std::lognormal_distribution<double> sizes(8.0, 3.0);
    for (int i = 0; i < n; ++i) {
        // i % 997 spreads the records over 997 folder names.
        const std::string path = "/home/user/folder" + std::to_string(i % 997) + "/file" + std::to_string(i);
        // Each char is copied into a 16-bit unit; this works because the path is plain ASCII.
        const std::u16string wide(path.begin(), path.end());
        table.Append(new AFTItem(WStr(wide.c_str()), static_cast<std::int64_t>(sizes(rng)), 1));
    }
}

// True when sizes never decrease from Head to Tail; an empty or one-record table counts as sorted.
bool Ascending(const APMFileTable& table)
{
    for (auto* node = table.Head; node && node->Next; node = node->Next)
        if (node->Item->Size > node->Next->Item->Size)
            return false;
    return true;
}

// The plain stable insertion sort over the links, for comparison on small tables.
void InsertionSort(APMFileTable& table)
{
    if (!table.Head)
        return;
    // The records from Head up to q are already sorted, and q is the next record to place.
    auto* q = table.Head->Next;
    while (q) {
        // next is saved first because moving q relinks its Next.
        auto* next = q->Next;
        // p is the first earlier record larger than q, so q goes after every record of equal size.
        // This keeps the sort stable, and it takes quadratic time.
        for (auto* p = table.Head; p != q; p = p->Next) {
            if (SizeGreater(p->Item, q->Item)) {
                table.MoveAfter(q, p->Prev);
                break;
            }
        }
        q = next;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int crcMiB = argc > 2 ? std::atoi(argv[2]) : 256;

    std::printf("Sort of the file table (bucket sort by size; plain predicate: an array of nodes)\n");
    std::printf("%10s %12s %14s %12s %14s %12s %14s %14s\n", "records", "Sort s", "ns/(n log2 n)", "plain pred s",
                "ns/(n log2 n)", "compares", "/(n log2 n)", "std::stable_sort s");
    // n doubles from records/8 up to records, so the defaults give four rows: 125000, 250000,
    // 500000 and 1000000.
    for (int n = records / 8; n <= records; n *= 2) {
        const double nlogn = n * std::log2(static_cast<double>(n));
        APMFileTable table;
        Fill(table, n, 42);
        auto start = Clock::now();
        table.Sort(SizeGreater);
        const double keyed = Seconds(start);
        // Sorting with a greater-than predicate must leave sizes ascending from Head; a row that
        // fails either check prints NOT SORTED.
        const bool sorted = Ascending(table);
        // The table is emptied and refilled with seed 42, so the plain-predicate run sorts exactly
        // the same input.
        table.Clear();
        // The same sort through a predicate without a key: every comparison reads both records.
        Fill(table, n, 42);
        start = Clock::now();
        std::int64_t compares = 0;
        table.Sort([&compares](const AFTItem* a, const AFTItem* b) {
            ++compares;
            return a->Size > b->Size;
        });
        const double plain = Seconds(start);
        // Reference: the standard library's stable sort of an array of the same record pointers.
        std::vector<AFTItem*> items;
        for (auto* node = table.Head; node; node = node->Next)
            items.push_back(node->Item);
        // The pointers come out of the table already sorted; shuffling them with a fixed seed
        // keeps stable_sort from getting presorted input.
        std::shuffle(items.begin(), items.end(), std::mt19937_64(3));
        start = Clock::now();
        std::stable_sort(items.begin(), items.end(),
                         [](const AFTItem* a, const AFTItem* b) { return a->Size < b->Size; });
        const double reference = Seconds(start);
        std::printf("%10d %12.3f %14.2f %12.3f %14.2f %12lld %14.3f %14.3f%s\n", n, keyed, keyed * 1e9 / nlogn, plain,
                    plain * 1e9 / nlogn, static_cast<long long>(compares), compares / nlogn, reference,
                    sorted && Ascending(table) ? "" : "  NOT SORTED");
    }

    std::printf("\nInsertion sort over the links, for comparison\n");
    std::printf("%10s %10s %16s %16s\n", "records", "seconds", "merge seconds", "ns/n^2");
    // The rows are 2000, 4000, 8000 and 16000 records. If the insertion sort is quadratic, the
    // ns/n^2 column stays roughly level.
    for (int n = 2000; n <= 16000; n *= 2) {
        APMFileTable a;
        APMFileTable b;
        Fill(a, n, 7);
        Fill(b, n, 7);
        auto start = Clock::now();
        InsertionSort(a);
        const double slow = Seconds(start);
        start = Clock::now();
        b.Sort(SizeGreater);
        const double fast = Seconds(start);
        std::printf("%10d %10.3f %16.5f %16.3f\n", n, slow, fast, slow * 1e9 / (static_cast<double>(n) * n));
    }

    std::printf("\nCRC-64 over %d MiB\n", crcMiB);
    // With the default of 256 MiB, the buffer holds 268435456 bytes, which is an exact number of 1
    // MiB blocks.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(crcMiB) << 20);
    std::mt19937_64 rng(1);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(rng());
    // Blocks of 1 MiB chained, as a file is read.
    const auto run = [&](auto fn) {
        std::uint64_t crc = 0;
        const auto start = Clock::now();
        // Each call starts from the previous call's value, beginning at 0, so the result covers
        // the whole buffer.
        for (std::size_t off = 0; off < buffer.size(); off += 1 << 20)
            crc = fn(buffer.data() + off, 1 << 20, crc);
        return std::pair{crc, Seconds(start)};
    };
    const auto [bytewiseCrc, bytewiseSeconds] = run(Crc64UpdateBytewise);
    const auto [tableCrc, tableSeconds] = run(Crc64UpdateTable);
    const auto [fastCrc, fastSeconds] = run(Crc64Update);
    const double mib = crcMiB;
    std::printf("%-26s %10.3f s %10.0f MiB/s  crc %016llx\n", "one lookup a byte", bytewiseSeconds,
                mib / bytewiseSeconds, static_cast<unsigned long long>(bytewiseCrc));
    std::printf("%-26s %10.3f s %10.0f MiB/s  crc %016llx\n", "sixteen tables (fallback)", tableSeconds,
                mib / tableSeconds, static_cast<unsigned long long>(tableCrc));
    std::printf("%-26s %10.3f s %10.0f MiB/s  crc %016llx\n", "Crc64Update", fastSeconds, mib / fastSeconds,
                static_cast<unsigned long long>(fastCrc));
    // The comparison of the scan folds 512-byte blocks one call at a time.
    const auto runBlocks = [&](auto fn) {
        std::uint64_t crc = 0;
        const auto start = Clock::now();
        // 512 divides 1 MiB evenly, so 256 MiB gives 524288 calls with no partial block.
        for (std::size_t off = 0; off < buffer.size(); off += 512)
            crc = fn(buffer.data() + off, 512, crc);
        return std::pair{crc, Seconds(start)};
    };
    const auto [blockBytewiseCrc, blockBytewiseSeconds] = runBlocks(Crc64UpdateBytewise);
    const auto [blockCrc, blockSeconds] = runBlocks(Crc64Update);
    std::printf("%-26s %10.3f s %10.0f MiB/s\n", "512-byte calls, byte loop", blockBytewiseSeconds,
                mib / blockBytewiseSeconds);
    std::printf("%-26s %10.3f s %10.0f MiB/s  (%.2fx)\n", "512-byte calls, Crc64Update", blockSeconds,
                mib / blockSeconds, blockBytewiseSeconds / blockSeconds);
    // All five results must be equal, because every run covers the same bytes; if any differ, the
    // program prints VALUES DIFFER and exits with status 1.
    const bool same =
        bytewiseCrc == fastCrc && bytewiseCrc == tableCrc && blockCrc == fastCrc && blockBytewiseCrc == fastCrc;
    std::printf("speed-up over one lookup a byte: Crc64Update %.2fx, fallback %.2fx%s\n", bytewiseSeconds / fastSeconds,
                bytewiseSeconds / tableSeconds, same ? "" : "  VALUES DIFFER");
    return same ? 0 : 1;
}
