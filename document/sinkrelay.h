#pragma once
// Runs a sink on a thread of its own: what the reader reports is put into
// batches and reported to the sink there, in the same order, so that reading
// a file and building from it take two cores instead of one. A few batches
// wait at most; the reader waits when they are full.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rtf/runbuffer.h"
#include "rtf/sink.h"

class SinkRelay final : public rtf::Sink {
public:
    // A batch is handed over once its reports and runs of text hold this
    // much, and this many wait at most. A batch holds more only by its last
    // report, and a run longer than LongestKeptRun units is let go once it
    // has been replayed.
    static constexpr size_t BatchBytes = 256 << 10;
    static constexpr size_t MostQueued = 8;
    static constexpr size_t LongestKeptRun = 128 << 10;
    // A run of text this long or longer is taken over rather than copied.
    // Its storage has room for the reader's next thousand units whatever it
    // holds: latin_100MB's runs of 90 units, all taken over, filled 7 times
    // as many batches, and its threads made 7,327 futex calls against 727.
    static constexpr size_t ShortestTakenRun = 512;
    // So this is the most the relay holds, the one report larger than a
    // batch (a picture, a run of text) aside: the batches queued, the one
    // being filled and the one being replayed, each with its reports' room
    // and the runs it keeps.
    static constexpr size_t MostHeldBytes
        = (MostQueued + 2) * ((BatchBytes + (64 << 10)) + (BatchBytes + LongestKeptRun * sizeof(char16_t)));

    explicit SinkRelay(rtf::Sink& sink);
    // Makes the reports still queued, unless finish() was called.
    ~SinkRelay() override;
    SinkRelay(const SinkRelay&) = delete;
    SinkRelay& operator=(const SinkRelay&) = delete;

    // Returns once the sink has had every report; raises what it raised.
    // The sink is the caller's again from then on.
    void finish();

    void fontTable(std::span<const rtf::FontEntry> fonts) override;
    void colorTable(std::span<const rtf::Color> colors) override;
    void documentDefaults(const rtf::DocumentDefaults& defaults) override;
    void styleName(int32_t style, std::u16string_view name) override;
    void text(std::u16string_view text, const rtf::CharFormat& format) override;
    void takeText(rtf::UnitBuffer& text, const rtf::CharFormat& format) override;
    void asciiText(std::u16string_view text, const rtf::CharFormat& format) override;
    void asciiBytes(std::string_view text, const rtf::CharFormat& format) override;
    void paragraphEnd(const rtf::ParaFormat& format) override;
    void cellEnd(const rtf::ParaFormat& format) override;
    void rowEnd(const rtf::RowFormat& row) override;
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override;
    void linkStart(std::u16string_view target) override;
    void linkEnd() override;
    void sectionEnd() override;
    void noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format) override;
    void noteEnd() override;

    // What a report in a batch is; known to the batches alone.
    enum class Report : uint8_t;

private:
    // Reports, one after another; a report's parts each start on an eight
    // byte boundary, so that what is read back in place is aligned. The
    // units of its long texts are runs of their own, taken over from the
    // reader rather than copied, and counted by the room they hold.
    struct Batch {
        std::unique_ptr<std::byte[]> data;
        size_t size = 0;
        size_t capacity = 0;
        std::vector<rtf::UnitBuffer> runs;
        size_t runsUsed = 0;
        size_t runBytes = 0;
    };

    void append(const void* data, size_t size);
    [[gnu::noinline]] void grow(size_t room);
    template <class T>
    void put(const T& value);
    void putUnits(std::u16string_view units);
    // report: the kind of report, units: how many the text holds, bytes: in how many bytes.
    void putText(Report report, const void* text, size_t units, size_t bytes, const rtf::CharFormat& format, bool ascii);
    void putBytes(std::span<const uint8_t> bytes);
    void putParagraph(const rtf::ParaFormat& format, bool cell);
    void sendIfFull();
    [[gnu::noinline]] void send();
    // Sends what is left and waits for the sink's thread to end.
    void close();
    void run();
    void replay(const Batch& batch);
    static void recycle(Batch& batch);

    rtf::Sink& m_sink;
    Batch m_batch;                    // filled by the reader's thread
    std::optional<rtf::ParaFormat> m_sentPara;    // the format sent last (its list's texts left out)
    rtf::ParaFormat m_replayedPara;   // and replayed last, on the sink's thread
    std::mutex m_mutex;
    std::condition_variable m_queued;     // the sink's thread waits for a batch
    std::condition_variable m_drained;    // the reader's for room in the queue
    bool m_sinkWaiting = false;
    bool m_readerWaiting = false;
    std::deque<Batch> m_queue;
    std::vector<Batch> m_spare;       // emptied batches, to be filled again
    bool m_closed = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
