#pragma once
// Hands the body's content to the sink: buffers text of one format into a
// run, ends paragraphs, cells and rows, and keeps the events balanced (every
// cell's row is ended, every link closed) whatever the file does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
        if (m_openLevel > tableLevel) {
            flush();
            closeRowsAbove(tableLevel);
        }
        if (m_run.empty())
            m_runFormat = format;
        else if (!(format == m_runFormat)) {
            flush();
            m_runFormat = format;
        }
        m_run.append(text);
        m_hasContent = true;
        if (m_run.size() > kMaxRun)
            flush();
    }
    void flush();

    bool paragraphHasContent() const { return m_hasContent; }
    void paragraphEnd(const ParaFormat& format);
    void cellEnd(const ParaFormat& format, int32_t level);
    void rowEnd(int32_t level);
    void sectionEnd()
    {
        flush();
        closeRowsAbove(0);
        m_sink.sectionEnd();
    }
    // The row definition being built for tables of the given level (1-based).
    RowFormat& rowDefinition(int32_t level);
    void picture(const Picture& picture, const CharFormat& format, int32_t tableLevel);
    void linkStart(std::u16string_view target);
    void linkEnd();
    // At the end of the input: the pending paragraph, open rows and links.
    void finish(const ParaFormat& current);

private:
    static constexpr size_t kMaxRun = 1 << 16;
    void closeRowsAbove(int32_t level);

    Sink& m_sink;
    const DocumentTables& m_tables;
    std::u16string m_run;
    CharFormat m_runFormat;
    bool m_hasContent = false;
    int32_t m_openLevel = 0;
    std::vector<int32_t> m_cellsOpen;     // per level: cells ended since the last row end
    std::vector<RowFormat> m_rows;        // per level
    int32_t m_openLinks = 0;
};

}  // namespace rtf
