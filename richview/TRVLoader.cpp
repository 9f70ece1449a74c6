/*
 * Runs each load on a detached worker thread. The thread reads the file in pieces and either
 * decodes plain text by its byte-order mark or the locale's code page, or parses RTF into a
 * QTextDocument, then posts the result to the loader's thread. Load numbers every request from
 * Shared::current and parks it in Shared::next, where a thread started by Load, or one finishing
 * an earlier job, takes it. A read stops once current has moved past its number, which Load,
 * Abandon and the destructor do. Send checks the number again under the mutex, and the queued call
 * checks it once more, so only the newest load reaches its Delivery.
 */
#include "richview/TRVLoader.h"

#include "richview/CodePageDecoder.h"
#include "richview/RtfReader.h"

#include <QThread>
#include <cerrno>
#include <system_error>
#include <thread>

namespace {

// Size of each read after the first 4096 bytes of plain text, and of every RTF read.
constexpr qsizetype kChunk = 1 << 20;

// Closing is skipped for InvalidFileHandle, so a job can be dropped the same way whether or not it
// holds an open file.
void ClosePlatformFile(platform::FileHandle file)
{
    if (file != platform::InvalidFileHandle)
        platform::CloseFile(file);
}

// Reads up to `count` more bytes onto `bytes`; false on a read error (errno kept in `error`), or at the end.
bool ReadMore(platform::FileHandle file, QByteArray& bytes, qsizetype count, bool& atEnd, int& error)
{
    const qsizetype old = bytes.size();
    // The array grows by count first so reads go straight into it, then shrinks to what arrived; a
    // short read is retried until count bytes are in, the end is met, or a read fails.
    bytes.resize(old + count);
    qsizetype done = 0;
    while (done < count) {
        const std::int64_t n = platform::ReadFile(file, bytes.data() + old + done, std::size_t(count - done));
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) {
            atEnd = true;
            break;
        }
        done += qsizetype(n);
    }
    bytes.resize(old + done);
    // The result rests on error alone, so reaching the end still counts as success; error must be
    // 0 on entry for a success to show.
    return error == 0;
}

// Where 8-bit text may be cut: after its last LF (no character set here continues a character with that byte),
// or else before a UTF-8 sequence that is not complete yet.
qsizetype CutEightBit(const QByteArray& bytes)
{
    const qsizetype lf = bytes.lastIndexOf('\n');
    if (lf >= 0)
        return lf + 1;
    const auto byte = [&bytes](qsizetype at) { return static_cast<unsigned char>(bytes[at]); };
    // With no LF, step back over at most three continuation bytes (10xxxxxx) to a possible lead
    // byte. Example: 'a' 'b' E2 82 stops at E2 (index 2); E2 needs 3 bytes but only 2 are there,
    // so the cut is at 2 and E2 82 wait for the next piece.
    qsizetype lead = bytes.size() - 1;
    while (lead > 0 && lead > bytes.size() - 4 && (byte(lead) & 0xC0) == 0x80)
        --lead;
    // An empty array (lead -1), an ASCII byte or a stray continuation byte leaves nothing to hold
    // back.
    if (lead < 0 || byte(lead) < 0xC0)
        return bytes.size();
    const qsizetype length = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : 2;
    return bytes.size() - lead < length ? lead : bytes.size();
}

// A start of the text big enough to fill a view goes out early.
constexpr qsizetype kEarlyChars = 64 * 1024;

// The first read asks for 4096 bytes so the mark is seen early, later ones for kChunk; bytes keeps
// only what is not decoded yet, such as a piece held back at a cut.
bool ReadPlain(platform::FileHandle file, std::int64_t maxBytes, const std::function<bool()>& abandoned,
               TRVContent& content, const std::function<void(TRVContent&)>& early)
{
    TPlainTextBuilder builder;
    const CodePageDecoder decoder(CodePageDecoder::LocaleCharset());
    QByteArray bytes;
    std::int64_t total = 0;
    bool atEnd = false;
    bool started = false;
    bool wide = false;
    bool bigEndian = false;
    while (!atEnd) {
        if (abandoned())
            return false;
        // maxBytes - total bounds every request, so no more than maxBytes are ever read.
        const qsizetype want = qsizetype(std::min<std::int64_t>(started ? kChunk : 4096, maxBytes - total));
        if (want <= 0) {
            content.Complete = false; // grown past the bound since it was opened: what fits is shown
            atEnd = true;
        } else if (!ReadMore(file, bytes, want, atEnd, content.Error)) {
            atEnd = true;
        }
        total += std::max<qsizetype>(want, 0);
        qsizetype from = 0;
        if (!started) {
            // Fewer than 3 bytes cannot show the UTF-8 mark, so more are read first unless the
            // file has ended.
            if (bytes.size() < 3 && !atEnd)
                continue;
            started = true;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
            // FF FE marks little-endian UTF-16 and FE FF big-endian; from skips the mark, and only
            // in the first piece.
            if (bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
                wide = true;
                bigEndian = p[0] == 0xFE;
                from = 2;
            } else if (bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
                from = 3;
            }
        }
        if (wide) {
            auto unit = [&](qsizetype at) {
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
                return char16_t(bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
            };
            // Only whole 16-bit units are decoded; an odd last byte waits for the next piece, and
            // at the end is dropped with the rest of bytes.
            qsizetype cut = bytes.size() & ~qsizetype(1);
            if (!atEnd && cut - 2 >= from && QChar::isHighSurrogate(unit(cut - 2)))
                cut -= 2; // the pair's second half comes with the next piece
            QString text;
            text.reserve((cut - from) / 2);
            for (qsizetype at = from; at + 1 < cut; at += 2)
                text.append(QChar(unit(at)));
            CodePageDecoder::ReplaceUnpairedSurrogates(text);
            builder.Append(text);
            bytes.remove(0, atEnd ? bytes.size() : cut);
        } else {
            // At the end everything left is decoded, an incomplete sequence included.
            const qsizetype cut = atEnd ? bytes.size() : CutEightBit(bytes);
            builder.Append(decoder.Decode(QByteArrayView(bytes).sliced(from, cut - from)));
            bytes.remove(0, cut);
        }
        // At most one early delivery: Continues records that it went, and the final content
        // carries it so the receiver knows this is the whole of that text. builder.Copy leaves the
        // builder free to go on.
        if (early && !atEnd && !content.Continues && builder.Size() >= kEarlyChars) {
            TRVContent start;
            start.Plain = std::make_shared<const TPlainText>(builder.Copy());
            start.More = true;
            early(start);
            content.Continues = true;
        }
    }
    content.Plain = std::make_shared<const TPlainText>(builder.Take());
    // A load abandoned during its last read delivers nothing, though its text is complete.
    return !abandoned();
}

// RTF is read whole, up to maxBytes, before the reader parses it on this same thread.
bool ReadRtf(platform::FileHandle file, std::int64_t maxBytes, const TFontInfo& normal,
             const std::function<bool()>& abandoned, TRVContent& content)
{
    QByteArray bytes;
    bool atEnd = false;
    while (!atEnd && bytes.size() < maxBytes) {
        if (abandoned())
            return false;
        if (!ReadMore(file, bytes, qsizetype(std::min<std::int64_t>(kChunk, maxBytes - bytes.size())), atEnd,
                      content.Error))
            break;
    }
    if (abandoned()) // a read that ended long after (the loader may be gone, even the application)
        return false;
    content.Document = std::make_unique<QTextDocument>();
    // With undo off, no history grows while the reader inserts.
    content.Document->setUndoRedoEnabled(false);
    content.Document->setDefaultFont(normal.ToCharFormat().font());
    TRVStyle styles;
    QTextCursor cursor(content.Document.get());
    cursor.beginEditBlock(); // else every insertion lays its block out again to place the cursor
    RtfReader reader(cursor, &styles, normal, false);
    reader.SetAbandoned(abandoned);
    content.Complete = reader.Read(bytes);
    cursor.endEditBlock();
    if (reader.Packed()) {
        // Too many paragraphs to lay out as rich text in good time: the text shows plain, all of it.
        TPlainTextBuilder builder;
        builder.Append(content.Document->toPlainText());
        content.Plain = std::make_shared<const TPlainText>(builder.Take());
        content.Document.reset();
        return !abandoned();
    }
    // Styles are copied out in index order, the order they were added while reading.
    for (int i = 0; i < styles.TextStyleCount(); ++i)
        content.TextStyles.push_back(styles.TextStyle(i));
    for (int i = 0; i < styles.ParaStyleCount(); ++i)
        content.ParaStyles.push_back(styles.ParaStyle(i));
    return !abandoned();
}

} // namespace

namespace {
// Threads of every loader, changed together with each Shared::threads under that loader's mutex;
// ThreadsRunning reads it.
std::atomic<int> g_threads{0};
} // namespace

TRVLoader::TRVLoader(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

TRVLoader::~TRVLoader()
{
    // Raising current makes every read in flight see itself abandoned, and a null owner makes Send
    // drop anything left, so threads that outlive the loader touch only Shared. A waiting job's
    // file is closed here because no thread will read it.
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    ++m_shared->current;
    if (m_shared->next) {
        ClosePlatformFile(m_shared->next->file);
        m_shared->next.reset();
    }
}

int TRVLoader::ThreadsRunning()
{
    return g_threads.load();
}

void TRVLoader::Load(platform::FileHandle file, Format format, std::int64_t maxBytes, const TFontInfo& normal,
                     Delivery done)
{
    auto job = std::make_unique<Job>(Job{file, format, maxBytes, normal, std::move(done), 0});
    Shared& shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    // Numbering raises current, so any load under way now reads as abandoned. Example: job 1
    // running, job 2 waiting, Load makes job 3: job 2's file is closed, job 1 stops at its next
    // check, and a thread takes job 3.
    job->number = ++shared.current;
    if (shared.next)
        ClosePlatformFile(shared.next->file);
    shared.next = std::move(job);
    m_busy = true;
    if (shared.threads >= kMaxThreads)
        return; // the first thread to end takes it
    try {
        // The thread holds its own reference to Shared, so it can outlive the loader; the counts
        // rise only once the thread exists.
        std::thread(Run, m_shared).detach();
        ++shared.threads;
        ++g_threads;
    } catch (const std::system_error&) {
        if (shared.threads == 0) { // no thread will take it
            ClosePlatformFile(shared.next->file);
            shared.next.reset();
            m_busy = false;
        }
    }
}

void TRVLoader::Abandon()
{
    std::lock_guard lock(m_shared->mutex);
    // The same steps as the destructor, but owner stays set, so the next Load can deliver.
    ++m_shared->current;
    if (m_shared->next) {
        ClosePlatformFile(m_shared->next->file);
        m_shared->next.reset();
    }
    m_busy = false;
}

bool TRVLoader::Read(platform::FileHandle file, Format format, std::int64_t maxBytes, const TFontInfo& normal,
                     const std::function<bool()>& abandoned, TRVContent& content,
                     const std::function<void(TRVContent&)>& early)
{
    const bool done = format == Format::Rtf ? ReadRtf(file, maxBytes, normal, abandoned, content)
                                            : ReadPlain(file, maxBytes, abandoned, content, early);
    // The file is closed on both paths, which ends the ownership Load took over.
    ClosePlatformFile(file);
    return done;
}

void TRVLoader::Run(std::shared_ptr<Shared> shared)
{
    // A thread runs jobs until none is waiting. Taking next and leaving on an empty slot happen
    // under one lock, so a job Load parks at kMaxThreads is taken by a thread that has not left
    // yet.
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->next) {
                --shared->threads;
                --g_threads;
                break;
            }
            job = std::move(shared->next);
        }
        const unsigned number = job->number;
        // A relaxed load is enough for stopping early; Send repeats the check under the mutex
        // before anything is posted.
        auto abandoned = [&shared, number] { return shared->current.load(std::memory_order_relaxed) != number; };
        auto content = std::make_shared<TRVContent>();
        // job lives through the whole Read, so early may use job->done by reference.
        auto early = [&](TRVContent& start) {
            Send(*shared, number, std::make_shared<TRVContent>(std::move(start)), job->done);
        };
        if (Read(job->file, job->format, job->maxBytes, job->normal, abandoned, *content, early))
            Send(*shared, number, content, job->done);
        // Otherwise what was read goes with this thread's content.
    }
}

void TRVLoader::Send(Shared& shared, unsigned number, std::shared_ptr<TRVContent> content, const Delivery& done)
{
    std::lock_guard lock(shared.mutex); // neither Abandon nor the loader's end can come between check and sending
    TRVLoader* owner = shared.owner;
    if (!owner || shared.current.load() != number)
        return;
    // The document was made on this worker thread; it moves to the owner's thread before posting,
    // since moveToThread must be called from the object's current thread.
    if (content->Document)
        content->Document->moveToThread(owner->thread());
    // The lambda runs on the owner's thread; Abandon or a new Load may raise current after
    // posting, hence the check inside.
    QMetaObject::invokeMethod(
        owner,
        [owner, number, content, done] {
            if (owner->m_shared->current != number)
                return; // abandoned after it was sent
            // An early start keeps the loader busy until the whole text arrives.
            if (!content->More)
                owner->m_busy = false;
            done(*content);
        },
        Qt::QueuedConnection);
}
