/*
 * Checks the platform file layer: OpenFile with its dispositions and access modes, then ReadFile,
 * WriteFile, SeekFile and CloseFile on handles that outnumber the descriptors behind them. Under
 * SetDescriptorBudget or the process limit older descriptors are parked and reopened by name on
 * the next use, and a reopen that finds another file fails the read with ESTALE. Reads go through
 * read-ahead buffers that a seek discards, run in several threads at once, and can be made to fail
 * or stall through InjectReadFailure and HoldReads. TearDown resets the budget after each test.
 */
#include "TestSupport.h"
#include "platform/FileHandle.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::FileAccess;
using platform::FileDisposition;
using platform::FileHandle;
using platform::InvalidFileHandle;
using platform::SeekOrigin;

class FileHandleTest : public TempDirTest
{
protected:
    void TearDown() override
    {
        // Runs even after a failed ASSERT in the test body, so a small budget set by one test
        // never reaches the next.
        platform::SetDescriptorBudget(0);
        TempDirTest::TearDown();
    }

    // The same size and seed always give the same bytes, so a test can rebuild a file's expected
    // content instead of keeping it, as HeldReadHoldsUpNoOtherFile does.
    static QByteArray Pattern(int size, int seed)
    {
        QByteArray bytes(size, '\0');
        std::mt19937 rng(static_cast<unsigned>(seed));
        for (char& c : bytes)
            c = static_cast<char>(rng());
        return bytes;
    }

    // Seeks, then reads once: callers compare the result whole with no loop, so one ReadFile must
    // return every requested byte up to end of file. A failed read gives an empty array after the
    // EXPECT has recorded it.
    static QByteArray ReadAt(FileHandle h, std::int64_t pos, int count)
    {
        QByteArray out(count, '\0');
        EXPECT_EQ(platform::SeekFile(h, pos, SeekOrigin::Begin), pos);
        const std::int64_t n = platform::ReadFile(h, out.data(), static_cast<std::size_t>(count));
        EXPECT_GE(n, 0);
        out.resize(static_cast<int>(n < 0 ? 0 : n));
        return out;
    }
};

TEST_F(FileHandleTest, Dispositions)
{
    const QByteArray existing = Write("existing", "12345");
    const QByteArray missing = PathOf("missing");
    struct Case
    {
        const char* name;
        QByteArray path;
        FileDisposition disposition;
        int error; // 0 = opens
        // File size afterwards, or -1 when the file must not exist.
        std::int64_t sizeAfter;
    } cases[] = {
        {"CreateNew on existing", existing, FileDisposition::CreateNew, EEXIST, 5},
        {"OpenExisting on missing", missing, FileDisposition::OpenExisting, ENOENT, -1},
        {"TruncateExisting on missing", missing, FileDisposition::TruncateExisting, ENOENT, -1},
        {"OpenExisting", existing, FileDisposition::OpenExisting, 0, 5},
        {"OpenAlways on existing", existing, FileDisposition::OpenAlways, 0, 5},
        {"CreateAlways truncates", existing, FileDisposition::CreateAlways, 0, 0},
        {"OpenAlways creates", missing, FileDisposition::OpenAlways, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so a failing case shows that OpenFile itself set errno.
        errno = 0;
        const FileHandle h = platform::OpenFile(c.path, FileAccess::ReadWrite, c.disposition);
        if (c.error) {
            EXPECT_EQ(h, InvalidFileHandle);
            EXPECT_EQ(errno, c.error);
        } else {
            ASSERT_NE(h, InvalidFileHandle);
            EXPECT_EQ(platform::GetFileSize(h), c.sizeAfter);
            EXPECT_TRUE(platform::CloseFile(h));
        }
        // Checked on disk, not through the handle. The cases run in order: the first, fourth and
        // fifth cases see "existing" at 5 bytes before "CreateAlways truncates" empties it, and
        // "missing" stays absent until the last case creates it.
        EXPECT_EQ(QFileInfo(QFile::decodeName(c.path)).exists() ? QFileInfo(QFile::decodeName(c.path)).size() : -1,
                  c.sizeAfter);
    }
}

TEST_F(FileHandleTest, WriteSeekEndAndRead)
{
    const QByteArray path = PathOf("log");
    FileHandle h = platform::OpenFile(path, FileAccess::Write, FileDisposition::OpenAlways);
    ASSERT_NE(h, InvalidFileHandle);
    EXPECT_EQ(platform::WriteFile(h, "abc", 3), 3);
    // Seeking to the end returns the new position, 3, and the next write appends there.
    EXPECT_EQ(platform::SeekFile(h, 0, SeekOrigin::End), 3);
    EXPECT_EQ(platform::WriteFile(h, "def", 3), 3);
    char c;
    EXPECT_EQ(platform::ReadFile(h, &c, 1), -1) << "opened for writing only";
    EXPECT_EQ(errno, EBADF);
    platform::CloseFile(h);
    EXPECT_EQ(ReadAll(QFile::decodeName(path)), "abcdef");

    h = platform::OpenFile(path, FileAccess::Read, FileDisposition::OpenExisting);
    // A negative position from the start is refused with EINVAL; the handle keeps working, as the
    // next seeks show.
    EXPECT_EQ(platform::SeekFile(h, -1, SeekOrigin::Begin), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::SeekFile(h, 2, SeekOrigin::Begin), 2);
    // Current adds to the position: 2 + 1 = 3, leaving the last three bytes, "def", for the read.
    EXPECT_EQ(platform::SeekFile(h, 1, SeekOrigin::Current), 3);
    EXPECT_EQ(platform::WriteFile(h, "x", 1), -1) << "opened for reading only";
    char buf[8] = {};
    EXPECT_EQ(platform::ReadFile(h, buf, 8), 3);
    EXPECT_EQ(QByteArray(buf, 3), "def");
    // At end of file a read returns 0, not -1.
    EXPECT_EQ(platform::ReadFile(h, buf, 8), 0);
    platform::CloseFile(h);
}

// Random seeks and reads of every size agree with the file, across read-ahead refills and large reads.
TEST_F(FileHandleTest, ReadAheadServesExactBytes)
{
    const QByteArray content = Pattern(3 * 1024 * 1024 + 123, 1);
    const FileHandle h = platform::OpenFile(Write("big", content), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(h, InvalidFileHandle);
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        // Positions run up to 10 bytes past the end; a read starting there must return nothing, as
        // content.mid does.
        const std::int64_t pos = rng() % (content.size() + 10);
        // Every third read asks for up to 600,000 bytes and the others for up to 5,000, mixing
        // large and small requests.
        const int count = static_cast<int>(i % 3 == 0 ? rng() % 600000 : rng() % 5000);
        SCOPED_TRACE(std::to_string(pos) + "+" + std::to_string(count));
        ASSERT_EQ(ReadAt(h, pos, count), content.mid(pos, count));
    }
    // Sequential 512-byte reads through the whole file, as the comparison reads.
    ASSERT_EQ(platform::SeekFile(h, 0, SeekOrigin::Begin), 0);
    QByteArray all;
    char block[512];
    std::int64_t n;
    while ((n = platform::ReadFile(h, block, sizeof block)) > 0)
        all.append(block, static_cast<int>(n));
    // The loop must end on 0, not on an error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(all, content);
    platform::CloseFile(h);
}

TEST_F(FileHandleTest, SeekDropsStaleBufferedBytes)
{
    const QByteArray path = Write("changing", QByteArray(10000, 'a'));
    const FileHandle h = platform::OpenFile(path, FileAccess::Read, FileDisposition::OpenExisting);
    EXPECT_EQ(ReadAt(h, 0, 4), "aaaa");
    {
        QFile f(QFile::decodeName(path));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A second open rewrites the first 8 bytes after the handle has already read from the
        // file.
        f.write("bbbbbbbb");
    }
    // The seek back to 0 must discard the buffered bytes, so the read sees "bbbb", not the "aaaa"
    // read before.
    EXPECT_EQ(ReadAt(h, 0, 4), "bbbb");
    platform::CloseFile(h);
}

TEST_F(FileHandleTest, FoldersAndSpecialFilesAreRefusedWithoutBlocking)
{
    QDir(dir.path()).mkdir("folder");
    errno = 0;
    EXPECT_EQ(platform::OpenFile(PathOf("folder"), FileAccess::Read, FileDisposition::OpenExisting), InvalidFileHandle);
    // A folder is refused with EISDIR.
    EXPECT_EQ(errno, EISDIR);
    const QByteArray fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer forever.
    EXPECT_EQ(platform::OpenFile(fifo, FileAccess::Read, FileDisposition::OpenExisting), InvalidFileHandle);
    // The FIFO is refused with ENOTSUP instead of being opened.
    EXPECT_EQ(errno, ENOTSUP);
}

TEST_F(FileHandleTest, BadHandles)
{
    char c;
    // InvalidFileHandle, 0 and a number never handed out are each refused with EBADF by read and
    // seek, and fail to close.
    for (FileHandle h : {InvalidFileHandle, FileHandle{0}, FileHandle{123456}}) {
        errno = 0;
        EXPECT_EQ(platform::ReadFile(h, &c, 1), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(platform::SeekFile(h, 0, SeekOrigin::Begin), -1);
        EXPECT_FALSE(platform::CloseFile(h));
    }
    const FileHandle h = platform::OpenFile(Write("f", "x"), FileAccess::Read, FileDisposition::OpenExisting);
    EXPECT_TRUE(platform::CloseFile(h));
    EXPECT_FALSE(platform::CloseFile(h)) << "closed twice";
}

// More handles than descriptors: every handle keeps reading its own file at its own position.
TEST_F(FileHandleTest, ManyHandlesShareFewDescriptors)
{
    // Eight descriptors for 120 open files: each open past the budget must park an older
    // descriptor, and the count never exceeds 8.
    platform::SetDescriptorBudget(8);
    const int files = 120;
    std::vector<FileHandle> handles;
    std::vector<QByteArray> contents;
    for (int i = 0; i < files; ++i) {
        contents.push_back(Pattern(3000 + i, i));
        handles.push_back(platform::OpenFile(Write(QString("f%1").arg(i), contents.back()), FileAccess::Read,
                                             FileDisposition::OpenExisting));
        ASSERT_NE(handles.back(), InvalidFileHandle) << i;
        ASSERT_LE(platform::OpenDescriptorCount(), 8);
    }
    // Where each handle should be, so every read is compared with the bytes at that handle's own
    // position; a parked handle must resume there once reopened.
    std::vector<std::int64_t> positions(files, 0);
    std::mt19937 rng(3);
    for (int step = 0; step < 3000; ++step) {
        const int i = static_cast<int>(rng() % files);
        char block[100];
        const std::int64_t n = platform::ReadFile(handles[i], block, sizeof block);
        ASSERT_GE(n, 0);
        ASSERT_EQ(QByteArray(block, static_cast<int>(n)), contents[i].mid(positions[i], 100)) << i;
        positions[i] += n;
        // At end of file the handle is rewound, so reads go on for all 3000 steps.
        if (n == 0) {
            ASSERT_EQ(platform::SeekFile(handles[i], 0, SeekOrigin::Begin), 0);
            positions[i] = 0;
        }
    }
    EXPECT_LE(platform::OpenDescriptorCount(), 8);
    for (FileHandle h : handles)
        EXPECT_TRUE(platform::CloseFile(h));
    // Closing all handles releases every descriptor, parked or not.
    EXPECT_EQ(platform::OpenDescriptorCount(), 0);
}

// The process limit itself runs out: opens park older descriptors instead of failing, also to open the folders on
// the way to a file whose path is longer than the system takes in one call.
TEST_F(FileHandleTest, NoOpenFailsWhenTheProcessLimitIsReached)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    platform::OpenHandleCount(); // the table raises the limit once, before we lower it
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "in a folder past twice PATH_MAX" : "in a folder of a short path");
        // The folder of the files, and a descriptor of it to write them with.
        QByteArray folder = PathOf(deep ? "deep" : "short");
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        // A folder descriptor lets the files be made with openat even where the whole path is too
        // long for one call.
        int fdDir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fdDir, 0);
        // Each pass adds "/" and 100 bytes until the path exceeds 2 * PATH_MAX + 200, for example
        // 8392 bytes when PATH_MAX is 4096.
        while (deep && folder.size() < 2 * PATH_MAX + 200) { // reached in three pieces
            const QByteArray name(100, 'd');
            ASSERT_EQ(::mkdirat(fdDir, name.constData(), 0700), 0);
            // The deeper folder is opened before the old descriptor is closed, so there is always
            // a descriptor to build on.
            const int sub = ::openat(fdDir, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fdDir);
            ASSERT_GE(fdDir = sub, 0);
            folder += '/' + name;
        }
        std::vector<QByteArray> paths;
        for (int i = 0; i < 200; ++i) {
            const QByteArray name = "g" + QByteArray::number(i);
            const int fd = ::openat(fdDir, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, QByteArray::number(i).constData(), QByteArray::number(i).size()),
                      QByteArray::number(i).size());
            ::close(fd);
            paths.push_back(folder + '/' + name);
        }
        ::close(fdDir);
        rlimit low = saved;
        // A limit of 64 descriptors against 200 files: OpenFile must park its own older
        // descriptors to stay under it.
        low.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<FileHandle> handles;
        for (int i = 0; i < 200; ++i) {
            handles.push_back(platform::OpenFile(paths[i], FileAccess::Read, FileDisposition::OpenExisting));
            // The first failed open ends the loop, so the size of handles shows how far it got.
            if (handles.back() == InvalidFileHandle)
                break;
        }
        // True only when all 200 opened; then each file must read back its own number, written as
        // its content above.
        bool allRead = handles.size() == 200 && handles.back() != InvalidFileHandle;
        for (int i = 0; allRead && i < 200; ++i) {
            char buf[8];
            const std::int64_t n = platform::ReadFile(handles[i], buf, sizeof buf);
            allRead = n > 0 && QByteArray(buf, static_cast<int>(n)) == QByteArray::number(i);
        }
        for (FileHandle h : handles)
            platform::CloseFile(h);
        // The saved limit is restored before the EXPECTs and before the loop's next pass, which
        // needs descriptors of its own to build its folders.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(handles.size(), 200u);
        EXPECT_TRUE(allRead);
    }
}

TEST_F(FileHandleTest, ParkedHandleOfReplacedOrDeletedFileFails)
{
    // Budget 1: opening hb parks ha, so ha's next read must reopen a by name.
    platform::SetDescriptorBudget(1);
    const QByteArray a = Write("a", "first");
    const QByteArray b = Write("b", "other");
    const FileHandle ha = platform::OpenFile(a, FileAccess::Read, FileDisposition::OpenExisting);
    const FileHandle hb = platform::OpenFile(b, FileAccess::Read, FileDisposition::OpenExisting); // parks ha
    ASSERT_NE(ha, InvalidFileHandle);
    ASSERT_NE(hb, InvalidFileHandle);
    // Replace a by another file under the same name: the handle must not read the newcomer.
    struct statx before = {};
    // Inode and birth time of a before it is replaced; the test is skipped only when neither tells
    // the old file from the new one.
    ASSERT_EQ(::statx(AT_FDCWD, a.constData(), 0, STATX_INO | STATX_BTIME, &before), 0);
    ASSERT_EQ(::unlink(a.constData()), 0);
    Write("a", "intruder");
    struct statx after = {};
    ASSERT_EQ(::statx(AT_FDCWD, a.constData(), 0, STATX_INO | STATX_BTIME, &after), 0);
    if (before.stx_ino == after.stx_ino && !(after.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "the file system reused the inode and keeps no birth times";
    char buf[16];
    errno = 0;
    // The name now leads to another file, so the read fails with ESTALE instead of returning
    // "intruder".
    EXPECT_EQ(platform::ReadFile(ha, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ESTALE);
    // A parked handle whose file is gone fails with the open's error.
    const FileHandle hc = platform::OpenFile(Write("c", "c"), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_EQ(::unlink(b.constData()), 0);
    EXPECT_EQ(platform::ReadFile(hb, buf, sizeof buf), -1);
    // The reopen fails, and its ENOENT is what the read reports.
    EXPECT_EQ(errno, ENOENT);
    // Failed and parked handles close successfully all the same.
    for (FileHandle h : {ha, hb, hc})
        EXPECT_TRUE(platform::CloseFile(h));
}

// A parked handle whose name now belongs to a FIFO fails at once: the FIFO is never opened (that would wait
// for a writer forever).
TEST_F(FileHandleTest, ParkedHandleWhoseNameBecameAFifoFailsWithoutBlocking)
{
    platform::SetDescriptorBudget(1);
    const QByteArray a = Write("a", "first");
    const FileHandle ha = platform::OpenFile(a, FileAccess::Read, FileDisposition::OpenExisting);
    const FileHandle hb = platform::OpenFile(Write("b", "other"), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(ha, InvalidFileHandle);
    ASSERT_NE(hb, InvalidFileHandle);
    ASSERT_EQ(::unlink(a.constData()), 0);
    // a's name now belongs to a FIFO; the reopen must detect that without opening it.
    ASSERT_EQ(::mkfifo(a.constData(), 0600), 0);
    char buf[16];
    errno = 0;
    EXPECT_EQ(platform::ReadFile(ha, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ESTALE);
    // hb still reads all 5 bytes of "other".
    EXPECT_EQ(platform::ReadFile(hb, buf, sizeof buf), 5) << "the other handle still reads its file";
    for (FileHandle h : {ha, hb})
        EXPECT_TRUE(platform::CloseFile(h));
}

TEST_F(FileHandleTest, ThreadsReadTheirOwnFiles)
{
    // Four threads of four files each share 4 descriptors, so each thread's opens and reads keep
    // parking the others' descriptors.
    platform::SetDescriptorBudget(4);
    std::vector<QByteArray> paths;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 16; ++i) {
        contents.push_back(Pattern(20000, 100 + i));
        paths.push_back(Write(QString("t%1").arg(i), contents.back()));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int k = 0; k < 4; ++k) {
                    const int i = t * 4 + k;
                    const FileHandle h = platform::OpenFile(paths[i], FileAccess::Read, FileDisposition::OpenExisting);
                    QByteArray all;
                    char block[512];
                    std::int64_t n;
                    while ((n = platform::ReadFile(h, block, sizeof block)) > 0)
                        all.append(block, static_cast<int>(n));
                    platform::CloseFile(h);
                    // Each thread adds its mismatches to one atomic, checked once all threads have
                    // joined.
                    mismatches += all == contents[i] ? 0 : 1;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, 0);
}

// Reads run with the table unlocked: threads that each hold several handles, read them in turn in small and
// large pieces, need more descriptors than the budget (so descriptors are parked all the time) and more
// read-ahead buffers than there are, still read exactly their own bytes.
TEST_F(FileHandleTest, ThreadsReadInTurnWhileDescriptorsAreParked)
{
    platform::SetDescriptorBudget(3);
    constexpr int kThreads = 10, kPerThread = 2; // more readers than read-ahead buffers
    std::vector<QByteArray> paths;
    std::vector<QByteArray> contents;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        contents.push_back(Pattern(150000 + 977 * i, 7 + i));
        paths.push_back(Write(QString("r%1").arg(i), contents.back()));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                FileHandle h[kPerThread];
                QByteArray got[kPerThread];
                for (int k = 0; k < kPerThread; ++k)
                    h[k] =
                        platform::OpenFile(paths[t * kPerThread + k], FileAccess::Read, FileDisposition::OpenExisting);
                std::vector<char> block(70000);
                // A thread's handles are read in turn until a pass in which neither returns bytes,
                // so each file is read to its end interleaved with the other.
                for (bool more = true; more;) {
                    more = false;
                    for (int k = 0; k < kPerThread; ++k) {
                        // 512 bytes through the read-ahead buffers, now and then 70,000 straight to the caller.
                        const size_t want = (got[k].size() / 512) % 7 == 3 ? block.size() : 512;
                        const std::int64_t n = platform::ReadFile(h[k], block.data(), want);
                        if (n > 0) {
                            got[k].append(block.data(), static_cast<int>(n));
                            more = true;
                        }
                    }
                }
                for (int k = 0; k < kPerThread; ++k) {
                    platform::CloseFile(h[k]);
                    mismatches += got[k] == contents[t * kPerThread + k] ? 0 : 1;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FileHandleTest, InjectedReadFailureHitsReadsPastTheOffset)
{
    const QByteArray path = Write("bad-sector", Pattern(2000, 9));
    const FileHandle early = platform::OpenFile(path, FileAccess::Read, FileDisposition::OpenExisting);
    platform::InjectReadFailure(path, 1024, EIO); // applies to handles already open and to later ones
    const FileHandle late = platform::OpenFile(path, FileAccess::Read, FileDisposition::OpenExisting);
    for (FileHandle h : {early, late}) {
        char block[512];
        // The first two 512-byte reads cover bytes 0 to 1023 and succeed; the third starts at
        // offset 1024 and fails with EIO.
        EXPECT_EQ(platform::ReadFile(h, block, 512), 512);
        EXPECT_EQ(platform::ReadFile(h, block, 512), 512); // ends exactly at the offset
        errno = 0;
        EXPECT_EQ(platform::ReadFile(h, block, 512), -1);
        EXPECT_EQ(errno, EIO);
    }
    platform::ClearReadFailures();
    char block[512];
    // Once the failures are cleared, reads of the early handle succeed again.
    EXPECT_EQ(platform::ReadFile(early, block, 512), 512);
    platform::CloseFile(early);
    platform::CloseFile(late);
}

// A read that stops answering (the test seam holds it) holds up no other file's open and read, and gets its
// bytes once it answers.
TEST_F(FileHandleTest, HeldReadHoldsUpNoOtherFile)
{
    const QByteArray stuck = Write("stuck", Pattern(3000, 11));
    const QByteArray other = Write("other", Pattern(3000, 12));
    // Reads of stuck stall until ReleaseHeldReads.
    platform::HoldReads(stuck);
    QByteArray got(3000, '\0');
    std::int64_t read = 0;
    std::thread reader([&] {
        const FileHandle h = platform::OpenFile(stuck, FileAccess::Read, FileDisposition::OpenExisting);
        read = platform::ReadFile(h, got.data(), 3000);
        platform::CloseFile(h);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30); // a safety net only
    // Waits until the reader thread is held inside ReadFile before the other file is touched.
    while (platform::HeldReadCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(platform::HeldReadCount(), 1);
    const FileHandle h = platform::OpenFile(other, FileAccess::Read, FileDisposition::OpenExisting);
    EXPECT_EQ(ReadAt(h, 0, 3000), Pattern(3000, 12));
    platform::CloseFile(h);
    // Still held: the other file's open, read and close all finished while the stuck read waited.
    EXPECT_EQ(platform::HeldReadCount(), 1);
    platform::ReleaseHeldReads();
    reader.join();
    EXPECT_EQ(read, 3000);
    EXPECT_EQ(got, Pattern(3000, 11));
}

TEST_F(FileHandleTest, DeleteFileNative)
{
    const QByteArray path = Write("gone", "x");
    EXPECT_TRUE(platform::DeleteFileNative(path));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path)));
    // A second delete fails with ENOENT.
    EXPECT_FALSE(platform::DeleteFileNative(path));
    EXPECT_EQ(errno, ENOENT);
    QDir(dir.path()).mkdir("folder");
    // A folder is refused and left in place.
    EXPECT_FALSE(platform::DeleteFileNative(PathOf("folder")));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

} // namespace

// A file opened as a walk found it: reached through no link in its folders unless the link leads to that
// very file, refused once its name leads to another file, and reached by a path longer than the system
// takes whole. A parked descriptor is reopened under the same rules.
TEST_F(FileHandleTest, OpenAsFoundReachesOnlyTheListedFile)
{
    ASSERT_EQ(::mkdir(PathOf("sub").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(PathOf("out").constData(), 0755), 0);
    const QByteArray k = Write("sub/k", "listed");
    Write("out/k", "another");
    struct stat st = {};
    ASSERT_EQ(::stat(k.constData(), &st), 0);
    // Opens a path only if it leads to the file with the device and inode in st; the lambda reads
    // st when called, so refreshing st changes the target.
    const auto open = [&](const QByteArray& path) { return platform::OpenFileAsFound(path, st.st_dev, st.st_ino); };
    char buf[16];

    // Through a link to its own folder: the same file.
    ASSERT_EQ(::symlink(PathOf("sub").constData(), PathOf("via").constData()), 0);
    // via links to sub, so via/k is the listed file and opens.
    FileHandle h = open(PathOf("via/k"));
    ASSERT_NE(h, InvalidFileHandle);
    EXPECT_EQ(platform::ReadFile(h, buf, sizeof buf), 6);
    EXPECT_TRUE(platform::CloseFile(h));

    // Its folder replaced by a link to another: refused, as it is when parked and reopened.
    h = open(k);
    ASSERT_NE(h, InvalidFileHandle);
    // Budget 1: opening other parks h, so h's next read reopens k by name.
    platform::SetDescriptorBudget(1);
    const FileHandle other = platform::OpenFile(Write("other", "x"), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_EQ(::rename(PathOf("sub").constData(), PathOf("sub.old").constData()), 0);
    // sub now links to out, so the name k leads to out/k, another file.
    ASSERT_EQ(::symlink(PathOf("out").constData(), PathOf("sub").constData()), 0);
    errno = 0;
    EXPECT_EQ(platform::ReadFile(h, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ESTALE);
    errno = 0;
    // A fresh open of the same name is refused the same way, with ESTALE.
    EXPECT_EQ(open(k), InvalidFileHandle);
    EXPECT_EQ(errno, ESTALE);
    for (FileHandle x : {h, other})
        EXPECT_TRUE(platform::CloseFile(x));

    // A path of 6,000 bytes, made (and removed) through folder descriptors.
    const QByteArray name(100, 'd');
    // O_PATH descriptors of each level; 60 levels of "/" plus 100 bytes add 6,060 bytes to the
    // path.
    std::vector<int> dirs{::open(PathOf("").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    QByteArray deep = PathOf("");
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(::mkdirat(dirs.back(), name.constData(), 0755), 0);
        dirs.push_back(::openat(dirs.back(), name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        deep += "/" + name;
    }
    const int fd = ::openat(dirs.back(), "k", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(fd, "deep", 4), 4);
    ::close(fd);
    // st now holds the deep file's device and inode, the ones open compares against.
    ASSERT_EQ(::fstatat(dirs.back(), "k", &st, 0), 0);
    h = open(deep + "/k");
    ASSERT_NE(h, InvalidFileHandle) << std::strerror(errno);
    EXPECT_EQ(platform::ReadFile(h, buf, sizeof buf), 4);
    EXPECT_TRUE(platform::CloseFile(h));
    ::unlinkat(dirs.back(), "k", 0);
    // Removed from the deepest level up, each through its parent's descriptor, since the full path
    // is too long to remove by name.
    for (size_t i = dirs.size() - 1; i > 0; --i) {
        ::close(dirs[i]);
        ::unlinkat(dirs[i - 1], name.constData(), AT_REMOVEDIR);
    }
    ::close(dirs[0]);
}
