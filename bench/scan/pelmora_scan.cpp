// pelmora-scan: runs the real scan thread with no window and prints the groups of identical files.
//
//   pelmora-scan [--min-size N] [--max-size N] [--include-hidden] [--include-system] [--exclude-temporary]
//                [--types MASK] [--] FOLDER...
//
// An argument after "--" is a folder even when it begins with a dash. A folder that is empty, does not exist or
// is not a folder ends the program with exit status 2 before anything is scanned.
// Folders are scanned in the order given; the program-files question is answered "continue". Standard output
// holds the groups in the order the results window shows them (table from Tail to Head): one full path a
// line, in the file system's own bytes, and a blank line between groups. Counts and stage times go to
// standard error. Defaults are the program's start settings: hidden and system files left out, temporary
// files in, every type, no size limit.
#include "foundation/Helpers.h"
#include "scan/ScanThread.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

class DriverHost : public TScanHost
{
public:
    std::vector<std::string> Folders;
    TScanThread* Thread = nullptr;
    Clock::time_point Start = Clock::now();
    Clock::time_point StageStart = Start;
    std::string StageName;

    void SetProgressVisible(bool) override {}
    void SetCounterCaption(const WStr&) override {}
    void SetStageCaption(const WStr& Text) override
    {
        EndStage();
        StageName = ToNativePath(Text).toStdString();
    }
    std::int32_t SourceCount() override { return static_cast<std::int32_t>(Folders.size()); }
    WStr SourceCaption(std::int32_t Row) override
    {
        return FromNativePath(QByteArray::fromStdString(Folders[static_cast<size_t>(Row)]));
    }
    bool ShowProgramFilesWarning(const WStr&) override { return true; }
    void GoToFinish() override {}
    void ScanDone() override
    {
        EndStage();
        Print();
    }

private:
    void EndStage()
    {
        if (!StageName.empty())
            std::fprintf(stderr, "%-24s %8.3f s\n", StageName.c_str(), Seconds(StageStart));
        StageStart = Clock::now();
    }

    // The results window's order: from Tail along Prev; a group is a run of equal group numbers; the records
    // of size 0 (group 0, at the head) form the last group when there are at least two.
    void Print()
    {
        APMFileTable& files = Thread->Files;
        // Straight into stdout's buffer: a copy of all the output would add to the peak memory measured.
        auto put = [](const AFTItem* item) {
            const QByteArray bytes = item->NativePath();
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fputc('\n', stdout);
        };
        long groups = 0, inGroups = 0, empty = 0;
        std::uint32_t group = 0;
        for (ABListNode<AFTItem>* node = files.Tail; node; node = node->Prev) {
            const AFTItem* item = node->Item;
            if (item->Group == 0) {
                ++empty;
                continue;
            }
            if (item->Group != group) {
                if (group != 0)
                    std::fputc('\n', stdout);
                group = item->Group;
                ++groups;
            }
            ++inGroups;
            put(item);
        }
        if (empty >= 2) {
            if (group != 0)
                std::fputc('\n', stdout);
            for (ABListNode<AFTItem>* node = files.Tail; node; node = node->Prev)
                if (node->Item->Group == 0)
                    put(node->Item);
            ++groups;
            inGroups += empty;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "files compared %d, groups %ld, files in groups %ld, total %.3f s\n",
                     Thread->FilesProcessed.load(), groups, inGroups, Seconds(Start));
    }
};

[[noreturn]] void Usage()
{
    std::fputs("usage: pelmora-scan [--min-size N] [--max-size N] [--include-hidden] [--include-system]\n"
               "                    [--exclude-temporary] [--types MASK] [--] FOLDER...\n",
               stderr);
    std::exit(2);
}

// The folder as the scan takes it (ending in '/'); ends the program when it names no folder.
std::string SourceFolder(const std::string& Arg)
{
    if (Arg.empty()) {
        std::fputs("pelmora-scan: an empty folder name\n", stderr);
        std::exit(2);
    }
    struct stat st;
    const char* problem = nullptr;
    if (stat(Arg.c_str(), &st) != 0)
        problem = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "not a folder";
    if (problem) {
        std::fprintf(stderr, "pelmora-scan: %s: %s\n", Arg.c_str(), problem);
        std::exit(2);
    }
    return Arg.back() == '/' ? Arg : Arg + '/';
}

} // namespace

int main(int argc, char** argv)
{
    // No application object: with none, the scan thread runs the host's steps itself (TThread::Synchronize),
    // which is all a program without windows needs, and Qt's event loop costs nothing at start-up.
    DriverHost host;
    TScanThread thread(true, &host);
    host.Thread = &thread;
    thread.IncludeTemporary = true;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            host.Folders.push_back(SourceFolder(arg));
            continue;
        }
        auto value = [&]() -> long long {
            if (i + 1 >= argc)
                Usage();
            char* end = nullptr;
            const long long v = std::strtoll(argv[++i], &end, 10);
            if (end == argv[i] || *end != 0 || v < 0)
                Usage();
            return v;
        };
        if (arg == "--min-size")
            thread.MinSize = value();
        else if (arg == "--max-size")
            thread.MaxSize = value();
        else if (arg == "--include-hidden")
            thread.IncludeHidden = true;
        else if (arg == "--include-system")
            thread.IncludeSystem = true;
        else if (arg == "--exclude-temporary")
            thread.IncludeTemporary = false;
        else if (arg == "--types")
            thread.CategoryMask = static_cast<std::int32_t>(value());
        else if (arg == "--")
            options = false;
        else
            Usage();
    }
    if (host.Folders.empty())
        Usage();
    thread.Resume();
    thread.WaitFor();
    // The table is large; the process ends here without taking it apart record by record.
    std::fflush(stdout);
    std::_Exit(0);
}
