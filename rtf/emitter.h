#pragma once
// Hands the body's content to the sink: buffers text of one format into a
// run, ends paragraphs, cells and rows, and keeps the events balanced (every
// cell's row is ended, every link and note closed) whatever the file does.
// A note's text goes out between noteStart and noteEnd, as paragraphs of its
// own that leave the rows around the note alone.

#include <cstdint>
#include <cstring>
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
        m_run.append(text);
        endText();
    }
    // The same, taking the units where the run has none yet: text is left
    // with the run's old room.
    void takeText(UnitBuffer& text, const CharFormat& format, int32_t tableLevel)
    {
        if (text.empty())
            return;
        startText(text, format, tableLevel);
        if (m_run.empty())
            m_run.swap(text);
        else
            m_run.append(text);
        endText();
    }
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
    void startText(std::u16string_view text, const CharFormat& format, int32_t tableLevel)
    {
        if (m_referencePending || m_noteStartPending) [[unlikely]]
            settleBefore(text);
        if (m_openLevel > tableLevel && !m_inNote) {
            flush();
            closeRowsAbove(tableLevel);
        }
        if (m_run.empty())
            m_runFormat = format;
        else if (!sameFormat(format, m_runFormat)) {
            flush();
            m_runFormat = format;
        }
    }
    void endText()
    {
        m_hasContent = true;
        if (m_run.size() > kMaxRun)
            flush();
    }
    // Formats copied from one another compare equal as bytes, which is
    // quicker to see than member by member; a format equal but for its
    // padding is still found equal.
    static bool sameFormat(const CharFormat& a, const CharFormat& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0 || a == b;
    }
    static constexpr size_t kLongestOwnMark = 8;
    void closeRowsAbove(int32_t level);
    void settleBefore(std::u16string_view text);
    void startNote();
    bool takeOwnMark();
    void noteParagraphEnd(const ParaFormat& format);

    Sink& m_sink;
    const DocumentTables& m_tables;
    UnitBuffer m_run;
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
