#pragma once
// Runs a sink on a thread of its own: what the reader reports is copied into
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

#include "rtf/sink.h"

class SinkRelay final : public rtf::Sink {
public:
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
    void paragraphEnd(const rtf::ParaFormat& format) override;
    void cellEnd(const rtf::ParaFormat& format) override;
    void rowEnd(const rtf::RowFormat& row) override;
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override;
    void linkStart(std::u16string_view target) override;
    void linkEnd() override;
    void sectionEnd() override;
    void noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format) override;
    void noteEnd() override;

private:

    // Reports, one after another; a report's parts each start on an eight
    // byte boundary, so that what is read back in place is aligned.
    struct Batch {
        std::unique_ptr<std::byte[]> data;
        size_t size = 0;
        size_t capacity = 0;
    };

    void append(const void* data, size_t size);
    [[gnu::noinline]] void grow(size_t room);
    template <class T>
    void put(const T& value);
    void putUnits(std::u16string_view units);
    void putBytes(std::span<const uint8_t> bytes);
    void putParagraph(const rtf::ParaFormat& format, bool cell);
    void sendIfFull();
    void send();
    void run();
    void replay(const Batch& batch);

    rtf::Sink& m_sink;
    Batch m_batch;                    // filled by the reader's thread
    std::optional<rtf::CharFormat> m_sentChars;   // the formats sent last
    std::optional<rtf::ParaFormat> m_sentPara;    // (its list's texts left out)
    rtf::CharFormat m_replayedChars;  // and replayed last, on the sink's thread
    rtf::ParaFormat m_replayedPara;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    std::vector<Batch> m_spare;       // emptied batches, to be filled again
    bool m_closed = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
