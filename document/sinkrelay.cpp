/*
 * Turns what a document reader reports into bytes in a batch and replays the batches on a second
 * thread as the same calls on the wrapped sink. The reporting methods append a header and the
 * parts that belong to it; a full batch goes through a queue to run(), which hands it to replay().
 * Emptied batches come back as spares, so that their storage is filled again. The batch being
 * filled belongs to the reader's thread and the one being replayed to the sink's, so the lock
 * covers only what passes between them.
 */
#include "document/sinkrelay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "document/paraformatbytes.h"

// A kind settles which parts follow the header in a batch. A new one needs both a method that puts
// them and a case in replay() that reads them in the same order.
enum class SinkRelay::Report : uint8_t {
    FontTable,
    ColorTable,
    DocumentDefaults,
    StyleName,
    Text,
    TakenText,   // a text whose units are the batch's next run
    AsciiBytes,  // a text of ASCII bytes, a unit each
    ParagraphEnd,
    CellEnd,
    RowEnd,
    Picture,
    LinkStart,
    LinkEnd,
    SectionEnd,
    NoteStart,
    NoteEnd,
    // The same with the format of the paragraph or cell ended before: most
    // paragraphs of a document share it, and copying it was most of what
    // relaying a paragraph end cost. (A text's format is smaller: copied
    // once and read in place, it costs less than comparing it.)
    ParagraphEndAsBefore,
    CellEndAsBefore,
};

namespace {

// A batch's room for its reports, but for one too large for it.
constexpr size_t BatchRoom = SinkRelay::BatchBytes + (64 << 10);

using Report = SinkRelay::Report;

// What every report starts with.
struct Header {
    Report report;
    bool listTexts = false;   // a paragraph's: its list's prefix and suffix follow
    bool ascii = false;       // a text's: every unit is below 0x80
    uint32_t units = 0;       // a text's, copied after its format (bytes for AsciiBytes)
};

// Every item starts on this boundary, so that what is read back in place
// (UTF-16 units) is aligned.
constexpr size_t Alignment = 8;

// Batches hold these as raw bytes, copied by memcpy and moved again when a batch grows, so no
// constructor runs on them. A view inside one, such as a picture's data, is copied as a pointer
// only and must be replaced on replay.
static_assert(std::is_trivially_copyable_v<rtf::CharFormat>);
static_assert(std::is_trivially_copyable_v<rtf::ParaFormat>);
static_assert(std::is_trivially_copyable_v<rtf::CellDef>);
static_assert(std::is_trivially_copyable_v<rtf::Picture>);
static_assert(std::is_trivially_copyable_v<rtf::Color>);
static_assert(std::is_trivially_copyable_v<rtf::DocumentDefaults>);

// Rounds up to the next multiple of eight: 13 gives 20 / 8 * 8 = 16, while 16 and 0 stay as they
// are.
constexpr size_t aligned(size_t size)
{
    return (size + Alignment - 1) / Alignment * Alignment;
}

// Reads a batch back in the order it was written.
class Reader {
public:
    Reader(const std::byte* data, size_t size) : m_at(data), m_end(data + size) {}

    bool atEnd() const { return m_at >= m_end; }

    template <class T>
    T get()
    {
        T value;
        std::memcpy(&value, m_at, sizeof(T));
        m_at += aligned(sizeof(T));
        return value;
    }
    // The same, read straight into a large value that is kept.
    template <class T>
    void getInto(T& value)
    {
        std::memcpy(&value, m_at, sizeof(T));
        m_at += aligned(sizeof(T));
    }
    // The same, read where it lies.
    template <class T>
    const T& inPlace()
    {
        static_assert(alignof(T) <= Alignment);
        const T& value = *std::launder(reinterpret_cast<const T*>(m_at));
        m_at += aligned(sizeof(T));
        return value;
    }
    std::u16string_view units() { return units(get<size_t>()); }
    std::u16string_view units(size_t size)
    {
        const auto* data = reinterpret_cast<const char16_t*>(m_at);
        m_at += aligned(size * sizeof(char16_t));
        return {data, size};
    }
    std::string_view chars(size_t size)
    {
        const auto* data = reinterpret_cast<const char*>(m_at);
        m_at += aligned(size);
        return {data, size};
    }
    std::span<const uint8_t> bytes()
    {
        const auto size = get<size_t>();
        const auto* data = reinterpret_cast<const uint8_t*>(m_at);
        m_at += aligned(size);
        return {data, size};
    }

private:
    const std::byte* m_at;
    const std::byte* m_end;
};

}  // namespace

SinkRelay::SinkRelay(rtf::Sink& sink) : m_sink(sink)
{
    // Started in the body, once every member run() uses is set up. The sink must outlive this
    // thread.
    m_thread = std::thread([this] { run(); });
}

SinkRelay::~SinkRelay()
{
    // Not joinable once finish() has run. A failure of the sink is not raised from here, only from
    // finish().
    if (m_thread.joinable())
        close();
}

void SinkRelay::finish()
{
    close();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void SinkRelay::close()
{
    // The part-filled batch is queued before the flag is set, and run() ends only on an empty
    // queue, so closing does not cut off what still waits. Nothing may be reported afterwards, as
    // no thread is left to replay it.
    send();
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

// Takes the largest of three sizes: a batch with 100,000 bytes in 327,680 that needs 1,000,000
// more gets max(327,680, 655,360, 1,100,000) = 1,100,000. A new batch has no storage, so its first
// report comes here too.
void SinkRelay::grow(size_t room)
{
    // A batch outgrows its room only for one large report (a picture, a
    // colour table).
    const size_t capacity = std::max({BatchRoom, 2 * m_batch.capacity, m_batch.size + room});
    auto grown = std::make_unique_for_overwrite<std::byte[]>(capacity);
    if (m_batch.size > 0)
        std::memcpy(grown.get(), m_batch.data.get(), m_batch.size);
    m_batch.data = std::move(grown);
    m_batch.capacity = capacity;
}

inline void SinkRelay::append(const void* data, size_t size)
{
    const size_t room = aligned(size);
    if (m_batch.size + room > m_batch.capacity) [[unlikely]]
        grow(room);
    // The padding is never read.
    if (size > 0)
        std::memcpy(m_batch.data.get() + m_batch.size, data, size);
    m_batch.size += room;
}

template <class T>
void SinkRelay::put(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    append(&value, sizeof(T));
}

void SinkRelay::putUnits(std::u16string_view units)
{
    put(units.size());
    append(units.data(), units.size() * sizeof(char16_t));
}

void SinkRelay::putBytes(std::span<const uint8_t> bytes)
{
    put(bytes.size());
    append(bytes.data(), bytes.size());
}

// Called after a report's last part and not between parts, as replay() reads a whole report from
// one batch. Text taken over counts too: 200,000 bytes of reports and 70,000 of runs make 270,000,
// past the 262,144 allowed.
inline void SinkRelay::sendIfFull()
{
    if (m_batch.size + m_batch.runBytes >= BatchBytes)
        send();
}

void SinkRelay::send()
{
    if (m_batch.size == 0)
        return;
    std::unique_lock lock(m_mutex);
    if (m_queue.size() >= MostQueued) {
        // Woken once half the queue is replayed rather than for every batch
        // replayed: one wake-up for four batches.
        m_readerWaiting = true;
        m_drained.wait(lock, [this] { return m_queue.size() <= MostQueued / 2; });
        m_readerWaiting = false;
    }
    m_queue.push_back(std::move(m_batch));
    // The moved batch leaves its size and capacity behind but no storage; without a fresh Batch
    // the next append would find room and write through a null pointer.
    m_batch = Batch();
    if (!m_spare.empty()) {
        m_batch = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // Read under the lock that run() holds while it looks at the queue and sets the flag, so no
    // wake-up is missed: a thread not yet waiting sees the new batch first.
    const bool wake = m_sinkWaiting;
    lock.unlock();
    if (wake)
        m_queued.notify_one();
}

void SinkRelay::recycle(Batch& batch)
{
    batch.size = 0;
    // What the batch keeps is what its last filling held, so that runs a
    // file once had many of, or a long one, are not kept for ever.
    batch.runs.resize(batch.runsUsed);
    for (rtf::UnitBuffer& run : batch.runs) {
        if (run.capacity() > LongestKeptRun)
            run = rtf::UnitBuffer();
    }
    batch.runsUsed = 0;
    batch.runBytes = 0;
}

void SinkRelay::run()
{
    for (;;) {
        Batch batch;
        bool wake = false;
        {
            std::unique_lock lock(m_mutex);
            if (m_queue.empty() && !m_closed) {
                m_sinkWaiting = true;
                m_queued.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                m_sinkWaiting = false;
            }
            if (m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
            wake = m_readerWaiting && m_queue.size() <= MostQueued / 2;
        }
        // Told before the replay, so that the reader can fill further batches meanwhile.
        if (wake)
            m_drained.notify_one();
        // After a failure batches are still taken off the queue, unreplayed; if the thread ended
        // instead, a reader waiting in send() for room would never wake.
        if (!m_failure) {
            try {
                replay(batch);
            } catch (...) {
                // The rest is dropped; finish() raises this.
                m_failure = std::current_exception();
            }
        }
        // A batch grown for a large picture is not kept.
        if (batch.capacity > BatchRoom)
            continue;
        recycle(batch);
        const std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(batch));
    }
}

// The views handed to the sink point into the batch, whose storage is freed or filled again
// afterwards, so they hold good only during the call.
void SinkRelay::replay(const Batch& batch)
{
    Reader in(batch.data.get(), batch.size);
    // Long texts lie outside the bytes: the nth TakenText report belongs to the nth run, so each
    // must move this pointer on by one.
    const rtf::UnitBuffer* run = batch.runs.data();
    while (!in.atEnd()) {
        const auto header = in.get<Header>();
        switch (header.report) {
        case Report::FontTable: {
            std::vector<rtf::FontEntry> fonts(in.get<size_t>());
            for (rtf::FontEntry& font : fonts) {
                font.name = in.units();
                font.altName = in.units();
                font.family = in.get<rtf::FontFamily>();
                font.charset = in.get<int>();
                font.codePage = in.get<int>();
                font.pitch = in.get<int>();
            }
            m_sink.fontTable(fonts);
            break;
        }
        case Report::ColorTable: {
            std::vector<rtf::Color> colors(in.get<size_t>());
            for (rtf::Color& color : colors)
                color = in.get<rtf::Color>();
            m_sink.colorTable(colors);
            break;
        }
        case Report::DocumentDefaults:
            m_sink.documentDefaults(in.get<rtf::DocumentDefaults>());
            break;
        case Report::StyleName: {
            // Read into a variable first: C++ leaves open the order in which arguments are
            // evaluated, and the name must be read after the number.
            const auto style = in.get<int32_t>();
            m_sink.styleName(style, in.units());
            break;
        }
        case Report::Text: {
            const auto& format = in.inPlace<rtf::CharFormat>();
            if (header.ascii)
                m_sink.asciiText(in.units(header.units), format);
            else
                m_sink.text(in.units(header.units), format);
            break;
        }
        case Report::AsciiBytes: {
            const auto& format = in.inPlace<rtf::CharFormat>();
            m_sink.asciiBytes(in.chars(header.units), format);
            break;
        }
        case Report::TakenText: {
            const rtf::UnitBuffer& units = *run++;
            if (units.knownAscii())
                m_sink.asciiText(units.view(), in.inPlace<rtf::CharFormat>());
            else
                m_sink.text(units.view(), in.inPlace<rtf::CharFormat>());
            break;
        }
        case Report::ParagraphEnd:
        case Report::CellEnd:
        case Report::ParagraphEndAsBefore:
        case Report::CellEndAsBefore: {
            // The AsBefore kinds reuse the format kept from the last full one, which may have come
            // in an earlier batch. It matches m_sentPara since batches are replayed in the order
            // sent.
            if (header.report == Report::ParagraphEnd || header.report == Report::CellEnd)
                in.getInto(m_replayedPara);
            if (header.listTexts) {
                m_replayedPara.list.prefix = in.units();
                m_replayedPara.list.suffix = in.units();
            } else {
                // Otherwise the views left by an earlier paragraph would stay, pointing into a
                // batch that may have been filled again.
                m_replayedPara.list.prefix = {};
                m_replayedPara.list.suffix = {};
            }
            if (header.report == Report::ParagraphEnd || header.report == Report::ParagraphEndAsBefore)
                m_sink.paragraphEnd(m_replayedPara);
            else
                m_sink.cellEnd(m_replayedPara);
            break;
        }
        case Report::RowEnd: {
            rtf::RowFormat row;
            row.level = in.get<int32_t>();
            row.alignment = in.get<rtf::Alignment>();
            row.leftTwips = in.get<int32_t>();
            row.gapTwips = in.get<int32_t>();
            row.header = in.get<bool>();
            row.cells.resize(in.get<size_t>());
            for (rtf::CellDef& cell : row.cells)
                cell = in.get<rtf::CellDef>();
            m_sink.rowEnd(row);
            break;
        }
        case Report::Picture: {
            auto picture = in.get<rtf::Picture>();
            const auto format = in.get<rtf::CharFormat>();
            // The copied view still points at the reader's bytes, which may be gone by now; the
            // batch's own copy takes its place.
            picture.data = in.bytes();
            m_sink.picture(picture, format);
            break;
        }
        case Report::LinkStart:
            m_sink.linkStart(in.units());
            break;
        case Report::LinkEnd:
            m_sink.linkEnd();
            break;
        case Report::SectionEnd:
            m_sink.sectionEnd();
            break;
        case Report::NoteStart: {
            const auto kind = in.get<rtf::NoteKind>();
            const auto format = in.get<rtf::CharFormat>();
            m_sink.noteStart(kind, in.units(), format);
            break;
        }
        case Report::NoteEnd:
            m_sink.noteEnd();
            break;
        }
    }
}

void SinkRelay::fontTable(std::span<const rtf::FontEntry> fonts)
{
    put(Header{Report::FontTable});
    put(fonts.size());
    for (const rtf::FontEntry& font : fonts) {
        putUnits(font.name);
        putUnits(font.altName);
        put(font.family);
        put(font.charset);
        put(font.codePage);
        put(font.pitch);
    }
    sendIfFull();
}

void SinkRelay::colorTable(std::span<const rtf::Color> colors)
{
    put(Header{Report::ColorTable});
    put(colors.size());
    for (const rtf::Color& color : colors)
        put(color);
    sendIfFull();
}

void SinkRelay::documentDefaults(const rtf::DocumentDefaults& defaults)
{
    put(Header{Report::DocumentDefaults});
    put(defaults);
}

void SinkRelay::styleName(int32_t style, std::u16string_view name)
{
    put(Header{Report::StyleName});
    put(style);
    putUnits(name);
}

void SinkRelay::text(std::u16string_view text, const rtf::CharFormat& format)
{
    if (text.size() >= ShortestTakenRun) {
        rtf::UnitBuffer run;
        run.append(text);
        takeText(run, format);
        return;
    }
    putText(Report::Text, text.data(), text.size(), text.size() * sizeof(char16_t), format, false);
}

void SinkRelay::asciiText(std::u16string_view text, const rtf::CharFormat& format)
{
    if (text.size() >= ShortestTakenRun) {
        rtf::UnitBuffer run;
        std::memcpy(run.room(text.size()), text.data(), text.size() * sizeof(char16_t));
        // The header of a taken text does not say that it is ASCII; the run itself must, as
        // replay() asks it whether to call asciiText().
        run.commitAscii(text.size());
        takeText(run, format);
        return;
    }
    putText(Report::Text, text.data(), text.size(), text.size() * sizeof(char16_t), format, true);
}

void SinkRelay::asciiBytes(std::string_view text, const rtf::CharFormat& format)
{
    // Half the bytes of its units: copied whatever its length.
    putText(Report::AsciiBytes, text.data(), text.size(), text.size(), format, true);
}

[[gnu::always_inline]] inline void SinkRelay::putText(Report report, const void* text, size_t units, size_t bytes, const rtf::CharFormat& format,
                        bool ascii)
{
    // The commonest report, put as one: its header, format and units with
    // one look at the room left.
    constexpr size_t head = aligned(sizeof(Header)) + aligned(sizeof(rtf::CharFormat));
    const size_t room = head + aligned(bytes);
    if (m_batch.size + room > m_batch.capacity) [[unlikely]]
        grow(room);
    std::byte* const at = m_batch.data.get() + m_batch.size;
    const Header header{report, false, ascii, static_cast<uint32_t>(units)};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + aligned(sizeof(Header)), &format, sizeof format);
    if (bytes > 0)
        std::memcpy(at + head, text, bytes);
    m_batch.size += room;
    sendIfFull();
}

void SinkRelay::takeText(rtf::UnitBuffer& text, const rtf::CharFormat& format)
{
    if (text.size() < ShortestTakenRun) {
        putText(Report::Text, text.data(), text.size(), text.size() * sizeof(char16_t), format, text.knownAscii());
        // The caller finds its buffer empty whether the text was copied or taken.
        text.clear();
        return;
    }
    put(Header{Report::TakenText});
    put(format);
    if (m_batch.runsUsed == m_batch.runs.size())
        m_batch.runs.emplace_back();
    rtf::UnitBuffer& run = m_batch.runs[m_batch.runsUsed++];
    // Exchanges storage: the run goes to the batch and the caller gets the buffer a former filling
    // left in this slot, ready for its next text.
    run.swap(text);
    text.clear();
    // Counted by capacity, since that is what is held: runs of 600 units in buffers of 4,096 count
    // 8,192 bytes each, so 32 of them at the latest fill a batch.
    m_batch.runBytes += run.capacity() * sizeof(char16_t);
    sendIfFull();
}

void SinkRelay::paragraphEnd(const rtf::ParaFormat& format)
{
    putParagraph(format, false);
}

void SinkRelay::cellEnd(const rtf::ParaFormat& format)
{
    putParagraph(format, true);
}

void SinkRelay::putParagraph(const rtf::ParaFormat& format, bool cell)
{
    // The list's texts live only during the call: they are always sent,
    // and the views in the format sent are replaced when it is replayed.
    const bool listTexts = !format.list.prefix.empty() || !format.list.suffix.empty();
    // Paragraphs and cells share one remembered format: a paragraph with format A, a cell with A
    // and a paragraph with B send A, nothing, then B. The first report finds none remembered and
    // sends its format.
    if (m_sentPara && sameBytesButListTexts(*m_sentPara, format)) {
        put(Header{cell ? Report::CellEndAsBefore : Report::ParagraphEndAsBefore, listTexts});
    } else {
        put(Header{cell ? Report::CellEnd : Report::ParagraphEnd, listTexts});
        put(format);
        m_sentPara = format;
    }
    if (listTexts) {
        putUnits(format.list.prefix);
        putUnits(format.list.suffix);
    }
    sendIfFull();
}

// The row goes part by part because its cells are a list of varying length: their count comes
// first, then the cells.
void SinkRelay::rowEnd(const rtf::RowFormat& row)
{
    put(Header{Report::RowEnd});
    put(row.level);
    put(row.alignment);
    put(row.leftTwips);
    put(row.gapTwips);
    put(row.header);
    put(row.cells.size());
    for (const rtf::CellDef& cell : row.cells)
        put(cell);
    sendIfFull();
}

void SinkRelay::picture(const rtf::Picture& picture, const rtf::CharFormat& format)
{
    put(Header{Report::Picture});
    put(picture);
    put(format);
    putBytes(picture.data);
    sendIfFull();
}

void SinkRelay::linkStart(std::u16string_view target)
{
    put(Header{Report::LinkStart});
    putUnits(target);
}

// Does not look at the batch's size: a later report that does, or close(), sends it.
void SinkRelay::linkEnd()
{
    put(Header{Report::LinkEnd});
}

void SinkRelay::sectionEnd()
{
    put(Header{Report::SectionEnd});
}

void SinkRelay::noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format)
{
    put(Header{Report::NoteStart});
    put(kind);
    put(format);
    putUnits(mark);
    sendIfFull();
}

void SinkRelay::noteEnd()
{
    put(Header{Report::NoteEnd});
}
