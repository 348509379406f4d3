#pragma once
// Hands the body's content to the sink: buffers text of one format into a
// run, ends paragraphs, cells and rows, and keeps the events balanced (every
// cell's row is ended, every link and note closed) whatever the file does.
// A note's text goes out between noteStart and noteEnd, as paragraphs of its
// own that leave the rows around the note alone.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtf/runbuffer.h"
#include "rtf/sink.h"

namespace rtf {

class DocumentTables;

class Emitter {
public:
    Emitter(Sink& sink, const DocumentTables& tables);

    // tableLevel: the paragraph's; text outside the rows left open ends them.
    void text(std::u16string_view text, const CharFormat& format, int32_t tableLevel)
    {
        if (text.empty())
            return;
        startText(text, format, tableLevel);
        widenBytes();
        m_run.append(text);
        endText();
    }
    // The same, taking the units where the run has none yet: text is left
    // with the run's old room.
    void takeText(UnitBuffer& text, const CharFormat& format, int32_t tableLevel)
    {
        if (text.empty())
            return;
        startText(text.view(), format, tableLevel);
        widenBytes();
        if (m_run.empty())
            m_run.swap(text);
        else
            m_run.append(text);
        endText();
    }
    // The same for text every byte of which is below 0x80, a unit each: it
    // stays bytes, taken where the run has none yet, as long as the run
    // holds nothing else, and goes to the sink as such.
    void takeAscii(ByteBuffer& text, const CharFormat& format, int32_t tableLevel)
    {
        if (text.empty())
            return;
        startText(text.view(), format, tableLevel);
        if (!m_run.empty())
            m_run.appendAscii(text.view());
        else if (m_bytes.empty())
            m_bytes.swap(text);
        else
            m_bytes.append(text.view());
        endText();
    }
    // Where ASCII text of this format may be written straight into the run,
    // byte for byte, if anywhere: the text is then ended by endAsciiRun(),
    // and nothing else may come to the emitter before it. Null where the
    // run holds units of the same format, or a mark or note waits for what
    // the text is; the text then goes to takeAscii.
    ByteBuffer* asciiRun(const CharFormat& format, int32_t tableLevel)
    {
        if (m_referencePending || m_noteStartPending) [[unlikely]]
            return nullptr;
        if (m_openLevel > tableLevel && !m_inNote) {
            flush();
            closeRowsAbove(tableLevel);
        }
        if (runEmpty()) {
            m_runFormat = format;
        } else if (!CharFormat::same(format, m_runFormat)) {
            flush();
            m_runFormat = format;
        } else if (!m_run.empty()) {
            return nullptr;
        }
        return &m_bytes;
    }
    void endAsciiRun() { endText(); }
    void flush();

    bool paragraphHasContent() const { return m_hasContent; }
    void paragraphEnd(const ParaFormat& format);
    void cellEnd(const ParaFormat& format, int32_t level);
    void rowEnd(int32_t level);
    void sectionEnd()
    {
        // A note holds no section: its break is not the body's, and must
        // not end the body's rows from inside the note.
        if (m_inNote)
            return;
        flush();
        closeRowsAbove(0);
        m_sink.sectionEnd();
    }
    // The row definition being built for tables of the given level (1-based).
    RowFormat& rowDefinition(int32_t level);
    void picture(const Picture& picture, const CharFormat& format, int32_t tableLevel);
    void linkStart(std::u16string_view target);
    void linkEnd();
    // \chftn in the text: the automatic number of the note that follows
    // stands here. Dropped if text or a paragraph end comes first.
    void referenceMark(const CharFormat& format);
    // A note anchored here; what comes until noteEnd is its own. Its mark is
    // the pending \chftn's, else the file's own (the superscript text right
    // before it, as Word writes {\super *}{\footnote ...}), else it is
    // numbered like a \chftn. format: the text's where the note begins.
    void noteBegin(const CharFormat& format);
    // \ftnalt follows \footnote: noteStart waits for the note's first content.
    void noteKind(NoteKind kind);
    // The file's own mark of the note being read; empty for a numbered note.
    std::u16string_view noteMark() const { return m_noteMark; }
    // current: the format of the note's last paragraph, if that is unended.
    void noteEnd(const ParaFormat& current);
    // At the end of the input: the pending paragraph, open rows, links and notes.
    void finish(const ParaFormat& current);

private:
    static constexpr size_t kMaxRun = 1 << 16;
    template <class Char>
    void startText(std::basic_string_view<Char> text, const CharFormat& format, int32_t tableLevel)
    {
        if (m_referencePending || m_noteStartPending) [[unlikely]]
            settleBefore(allBlank(text));
        if (m_openLevel > tableLevel && !m_inNote) {
            flush();
            closeRowsAbove(tableLevel);
        }
        if (runEmpty())
            m_runFormat = format;
        else if (!CharFormat::same(format, m_runFormat)) {
            flush();
            m_runFormat = format;
        }
    }
    void endText()
    {
        m_hasContent = true;
        if (m_run.size() + m_bytes.size() > kMaxRun)
            flush();
    }
    // The run is in m_bytes as long as all of it is ASCII bytes, else in
    // m_run; never in both.
    bool runEmpty() const { return m_run.empty() && m_bytes.empty(); }
    void widenBytes()
    {
        if (!m_bytes.empty()) [[unlikely]] {
            m_run.appendAscii(m_bytes.view());
            m_bytes.clear();
        }
    }
    template <class Char>
    static bool allBlank(std::basic_string_view<Char> text)
    {
        return std::all_of(text.begin(), text.end(), [](Char c) { return c == Char(' ') || c == Char('\t'); });
    }
    static constexpr size_t kLongestOwnMark = 8;
    void send(const CharFormat& format);
    void closeRowsAbove(int32_t level);
    void settleBefore(bool blank);
    void startNote();
    bool takeOwnMark();
    void noteParagraphEnd(const ParaFormat& format);

    Sink& m_sink;
    const DocumentTables& m_tables;
    UnitBuffer m_run;
    ByteBuffer m_bytes;
    CharFormat m_runFormat;
    bool m_hasContent = false;
    int32_t m_openLevel = 0;
    std::vector<int32_t> m_cellsOpen;     // per level: cells ended since the last row end
    std::vector<RowFormat> m_rows;        // per level
    int32_t m_openLinks = 0;

    bool m_referencePending = false;      // a \chftn no note has claimed yet
    CharFormat m_referenceFormat;
    bool m_inNote = false;
    bool m_noteStartPending = false;      // noteStart not sent: the kind may still change
    NoteKind m_noteKind = NoteKind::Footnote;
    std::u16string m_noteMark;
    CharFormat m_noteMarkFormat;
    int32_t m_linksBeforeNote = 0;        // links the note is inside of: its own end within it
};

}  // namespace rtf
