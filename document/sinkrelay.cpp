#include "document/sinkrelay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// A batch is handed over once it holds this much, and this many wait at most.
constexpr size_t BatchBytes = 256 << 10;
constexpr size_t MostQueued = 8;

enum class Report : uint8_t {
    FontTable,
    ColorTable,
    DocumentDefaults,
    StyleName,
    Text,
    ParagraphEnd,
    CellEnd,
    RowEnd,
    Picture,
    LinkStart,
    LinkEnd,
    SectionEnd,
    NoteStart,
    NoteEnd,
    // The same with the format of the report of their kind before: most
    // runs of a paragraph, most paragraphs of a document share it, and
    // copying it was most of what relaying a report cost.
    TextAsBefore,
    ParagraphEndAsBefore,
    CellEndAsBefore,
};

// Every item starts on this boundary, so that what is read back in place
// (UTF-16 units) is aligned.
constexpr size_t Alignment = 8;

static_assert(std::is_trivially_copyable_v<rtf::CharFormat>);
static_assert(std::is_trivially_copyable_v<rtf::ParaFormat>);
static_assert(std::is_trivially_copyable_v<rtf::CellDef>);
static_assert(std::is_trivially_copyable_v<rtf::Picture>);
static_assert(std::is_trivially_copyable_v<rtf::Color>);
static_assert(std::is_trivially_copyable_v<rtf::DocumentDefaults>);

// Compared as bytes, but for the list's texts: a format equal but for its
// padding is only sent again. Without a copy whose texts are cleared, as
// paragraph formats are large and a table's cells many.
bool sameButListTexts(const rtf::ParaFormat& a, const rtf::ParaFormat& b)
{
    static_assert(std::is_standard_layout_v<rtf::ParaFormat> && std::is_standard_layout_v<rtf::ListInfo>);
    constexpr size_t textsBegin = offsetof(rtf::ParaFormat, list) + offsetof(rtf::ListInfo, prefix);
    constexpr size_t textsEnd = offsetof(rtf::ParaFormat, list) + offsetof(rtf::ListInfo, suffix) + sizeof(std::u16string_view);
    static_assert(offsetof(rtf::ListInfo, suffix) > offsetof(rtf::ListInfo, prefix));
    const auto* x = reinterpret_cast<const std::byte*>(&a);
    const auto* y = reinterpret_cast<const std::byte*>(&b);
    return std::memcmp(x + textsEnd, y + textsEnd, sizeof(rtf::ParaFormat) - textsEnd) == 0
        && std::memcmp(x, y, textsBegin) == 0;
}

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
    std::u16string_view units()
    {
        const auto size = get<size_t>();
        const auto* data = reinterpret_cast<const char16_t*>(m_at);
        m_at += aligned(size * sizeof(char16_t));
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
    m_thread = std::thread([this] { run(); });
}

SinkRelay::~SinkRelay()
{
    if (m_thread.joinable()) {
        send();
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

void SinkRelay::finish()
{
    send();
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void SinkRelay::grow(size_t room)
{
    // A batch outgrows its size only for one large report (a picture, a
    // colour table).
    const size_t capacity = std::max({BatchBytes + (64 << 10), 2 * m_batch.capacity, m_batch.size + room});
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

void SinkRelay::sendIfFull()
{
    if (m_batch.size >= BatchBytes)
        send();
}

void SinkRelay::send()
{
    if (m_batch.size == 0)
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < MostQueued; });
    m_queue.push_back(std::move(m_batch));
    m_batch = Batch();
    if (!m_spare.empty()) {
        m_batch = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
}

void SinkRelay::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
            if (m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        if (!m_failure) {
            try {
                replay(batch);
            } catch (...) {
                // The rest is dropped; finish() raises this.
                m_failure = std::current_exception();
            }
        }
        batch.size = 0;
        const std::lock_guard lock(m_mutex);
        // A batch grown for a large picture is not kept.
        if (batch.capacity <= BatchBytes + (64 << 10))
            m_spare.push_back(std::move(batch));
    }
}

void SinkRelay::replay(const Batch& batch)
{
    Reader in(batch.data.get(), batch.size);
    while (!in.atEnd()) {
        const auto report = in.get<Report>();
        switch (report) {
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
            const auto style = in.get<int32_t>();
            m_sink.styleName(style, in.units());
            break;
        }
        case Report::Text:
            m_replayedChars = in.get<rtf::CharFormat>();
            m_sink.text(in.units(), m_replayedChars);
            break;
        case Report::TextAsBefore:
            m_sink.text(in.units(), m_replayedChars);
            break;
        case Report::ParagraphEnd:
        case Report::CellEnd:
        case Report::ParagraphEndAsBefore:
        case Report::CellEndAsBefore: {
            if (report == Report::ParagraphEnd || report == Report::CellEnd)
                in.getInto(m_replayedPara);
            m_replayedPara.list.prefix = in.units();
            m_replayedPara.list.suffix = in.units();
            if (report == Report::ParagraphEnd || report == Report::ParagraphEndAsBefore)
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
    put(Report::FontTable);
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
    put(Report::ColorTable);
    put(colors.size());
    for (const rtf::Color& color : colors)
        put(color);
    sendIfFull();
}

void SinkRelay::documentDefaults(const rtf::DocumentDefaults& defaults)
{
    put(Report::DocumentDefaults);
    put(defaults);
}

void SinkRelay::styleName(int32_t style, std::u16string_view name)
{
    put(Report::StyleName);
    put(style);
    putUnits(name);
}

void SinkRelay::text(std::u16string_view text, const rtf::CharFormat& format)
{
    // Compared as bytes: a format equal but for its padding is only sent again.
    if (m_sentChars && std::memcmp(&*m_sentChars, &format, sizeof format) == 0) {
        put(Report::TextAsBefore);
    } else {
        put(Report::Text);
        put(format);
        m_sentChars = format;
    }
    putUnits(text);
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
    if (m_sentPara && sameButListTexts(*m_sentPara, format)) {
        put(cell ? Report::CellEndAsBefore : Report::ParagraphEndAsBefore);
    } else {
        put(cell ? Report::CellEnd : Report::ParagraphEnd);
        put(format);
        m_sentPara = format;
    }
    putUnits(format.list.prefix);
    putUnits(format.list.suffix);
    sendIfFull();
}

void SinkRelay::rowEnd(const rtf::RowFormat& row)
{
    put(Report::RowEnd);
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
    put(Report::Picture);
    put(picture);
    put(format);
    putBytes(picture.data);
    sendIfFull();
}

void SinkRelay::linkStart(std::u16string_view target)
{
    put(Report::LinkStart);
    putUnits(target);
}

void SinkRelay::linkEnd()
{
    put(Report::LinkEnd);
}

void SinkRelay::sectionEnd()
{
    put(Report::SectionEnd);
}

void SinkRelay::noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format)
{
    put(Report::NoteStart);
    put(kind);
    put(format);
    putUnits(mark);
    sendIfFull();
}

void SinkRelay::noteEnd()
{
    put(Report::NoteEnd);
}
