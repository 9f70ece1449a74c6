#pragma once

#include "platform/FileHandle.h"
#include "richview/TPlainText.h"
#include "richview/TRVStyle.h"

#include <QObject>
#include <QTextDocument>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A document read from a file off the GUI thread, ready for TRichView::ShowContent.
struct TRVContent
{
    std::shared_ptr<const TPlainText> Plain; // plain text; or else
    std::unique_ptr<QTextDocument> Document; // an RTF document, on the GUI thread once delivered
    bool More = false;                       // the start of a long text: the whole of it follows
    bool Continues = false;                  // the whole of a text whose start came before
    bool Complete = true;                    // false: damaged RTF, or the file grew past the size bound
    int Error = 0;                           // errno of a read that failed; what was read before it is there
    std::vector<TFontInfo> TextStyles;       // the looks and paragraph layouts an RTF document uses
    std::vector<TParaInfo> ParaStyles;
};

// Reads text and RTF files into documents off the GUI thread, each load on a thread of its own: a new load
// abandons the one still running, which then never delivers and ends on its own, however long its read is
// blocked (a stalled network file system). At most kMaxThreads loads run at once; past that a new load waits
// until one of them ends. Delivery runs on the thread that owns the loader.
class TRVLoader : public QObject
{
    Q_OBJECT
public:
    enum class Format
    {
        PlainByMark, // UTF-16 after FF FE or FE FF (mark included); else 8-bit text, after EF BB BF when it starts so
        Rtf
    };
    // Called once per load, or twice for a long plain text: first its start, soon, then all of it.
    using Delivery = std::function<void(TRVContent&)>;
    // The newest load and those abandoned while their reads are still blocked.
    static constexpr int kMaxThreads = 4;

    explicit TRVLoader(QObject* parent = nullptr);
    // Abandons the load and returns at once: a thread still reading ends on its own, touching nothing of the
    // loader's but what it shares with its threads.
    ~TRVLoader() override;

    // Takes over an open file (and closes it); reads at most maxBytes of it. normal: the look of RTF text that
    // names none.
    void Load(platform::FileHandle file, Format format, std::int64_t maxBytes, const TFontInfo& normal, Delivery done);
    // The load under way, if any, never delivers.
    void Abandon();
    // A load was asked for and has not delivered or been abandoned.
    bool Busy() const { return m_busy; }
    // Load threads alive in the process, those of loaders already gone included.
    static int ThreadsRunning();

    // The work of one load, on the calling thread; stops early (returning false) once abandoned() is true.
    // A long plain text hands its start to early (when given) while it goes on.
    static bool Read(platform::FileHandle file, Format format, std::int64_t maxBytes, const TFontInfo& normal,
                     const std::function<bool()>& abandoned, TRVContent& content,
                     const std::function<void(TRVContent&)>& early = {});

private:
    struct Job
    {
        platform::FileHandle file;
        Format format;
        std::int64_t maxBytes;
        TFontInfo normal;
        Delivery done;
        unsigned number;
    };
    // What the loader and its threads share; a thread keeps it while it runs, so it outlives the loader.
    struct Shared
    {
        std::mutex mutex;
        std::unique_ptr<Job> next;        // waiting for a thread
        int threads = 0;                  // threads of this loader alive
        std::atomic<unsigned> current{0}; // number of the load that may deliver
        TRVLoader* owner = nullptr;       // null once the loader is gone
    };
    static void Run(std::shared_ptr<Shared> shared);
    static void Send(Shared& shared, unsigned number, std::shared_ptr<TRVContent> content, const Delivery& done);

    std::shared_ptr<Shared> m_shared;
    bool m_busy = false; // GUI side
};
