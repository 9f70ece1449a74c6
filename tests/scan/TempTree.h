#pragma once

// A folder tree built at run time in a temporary folder from a small table of {path, bytes}.

#include "tests/support/TempTree.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

class TempTree
{
public:
    TempTree() { FRoot = FDir.path().toStdString() + "/"; }
    ~TempTree() { RemoveTempTree(FDir.path()); } // names need not be UTF-8
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root folder, ending in '/'.
    const std::string& Root() const { return FRoot; }
    std::string Path(std::string_view Rel) const { return FRoot + std::string(Rel); }

    // Writes a file (creating its folders); Rel ending in '/' makes just the folder.
    void Add(std::string_view Rel, std::string_view Bytes = {}) const
    {
        std::string full = Path(Rel);
        for (size_t p = FRoot.size(); (p = full.find('/', p)) != std::string::npos; ++p)
            mkdir(full.substr(0, p).c_str(), 0755);
        if (full.back() == '/')
            return;
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < Bytes.size()) {
            ssize_t n = write(fd, Bytes.data() + done, Bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    // A file of Size bytes without data blocks (reads as zeros).
    void AddSparse(std::string_view Rel, long long Size) const
    {
        Add(Rel);
        truncate(Path(Rel).c_str(), Size);
    }
    void Link(std::string_view Target, std::string_view Rel) const
    {
        symlink(std::string(Target).c_str(), Path(Rel).c_str());
    }
    void HardLink(std::string_view From, std::string_view Rel) const { link(Path(From).c_str(), Path(Rel).c_str()); }
    bool Fifo(std::string_view Rel) const { return mkfifo(Path(Rel).c_str(), 0644) == 0; }

private:
    QTemporaryDir FDir;
    std::string FRoot;
};
