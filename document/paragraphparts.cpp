#include "document/paragraphparts.h"

#include <QTextImageFormat>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "document/loaderror.h"
#include "document/notemarks.h"

namespace {

// Each run is a header of four units, its kind, flags and length, then its
// text; a mark's header is followed by the mark's own length and text.
enum Kind : char16_t { Text, Picture, Mark };
enum Flags : char16_t { ListText = 1, Ends = 2 };

constexpr size_t PendingUnits = 128 << 10;

qsizetype lengthFrom(const char16_t* header)
{
    return qsizetype(header[2]) | (qsizetype(header[3]) << 16);
}

[[noreturn]] void failed(const char* what)
{
    throw LoadError("Failed to Load Stream", std::string("a long paragraph could not be kept aside: ") + what + ": "
                                                 + std::strerror(errno));
}

}  // namespace

ParagraphParts::~ParagraphParts()
{
    if (m_file)
        std::fclose(m_file);
}

void ParagraphParts::putHeader(char16_t kind, char16_t flags, qsizetype length)
{
    m_pending.insert(m_pending.end(), {kind, flags, char16_t(length & 0xFFFF), char16_t(length >> 16)});
}

void ParagraphParts::put(QStringView text)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    m_pending.insert(m_pending.end(), units, units + text.size());
    if (m_pending.size() >= PendingUnits)
        flush();
}

void ParagraphParts::flush()
{
    if (m_pending.empty())
        return;
    if (!m_file && !(m_file = std::tmpfile()))
        failed("tmpfile");
    const size_t bytes = m_pending.size() * sizeof(char16_t);
    const auto* data = reinterpret_cast<const char*>(m_pending.data());
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::pwrite(fileno(m_file), data + done, bytes - done, off_t(m_end * 2 + qint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed("write");
        done += size_t(n);
    }
    m_end += qint64(m_pending.size());
    m_pending.clear();
}

void ParagraphParts::readAt(qint64 at, char16_t* into, qsizetype units)
{
    const size_t bytes = size_t(units) * sizeof(char16_t);
    auto* data = reinterpret_cast<char*>(into);
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::pread(fileno(m_file), data + done, bytes - done, off_t(at * 2 + qint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed("read");
        done += size_t(n);
    }
}

void ParagraphParts::add(const Run& run)
{
    if (run.format.isImageFormat()) {
        putHeader(Picture, 0, 1);
        ++m_length;
        return;
    }
    if (run.format.hasProperty(NoteMarkProperty)) {
        const QString mark = run.format.stringProperty(NoteMarkProperty);
        putHeader(Mark, Ends, run.text.size());
        m_pending.insert(m_pending.end(), {char16_t(mark.size() & 0xFFFF), char16_t(mark.size() >> 16)});
        put(run.text);
        put(mark);
        m_length += run.text.size();
        return;
    }
    addText(run.text, run.listText, true);
}

void ParagraphParts::addText(QStringView text, bool listText, bool ends)
{
    for (;;) {
        const QStringView piece = text.first(std::min(text.size(), PieceLength));
        text = text.sliced(piece.size());
        const bool last = text.isEmpty();
        putHeader(Text, char16_t((listText ? ListText : 0) | (last && ends ? Ends : 0)), piece.size());
        put(piece);
        m_length += piece.size();
        if (last)
            return;
    }
}

void ParagraphParts::read(Reader& reader)
{
    flush();
    std::vector<char16_t> buffer;
    char16_t header[6];
    for (qint64 at = 0; at < m_end;) {
        readAt(at, header, 4);
        at += 4;
        const qsizetype length = lengthFrom(header);
        if (header[0] == Picture) {
            reader.picture(Run{QString(QChar::ObjectReplacementCharacter), QTextImageFormat()});
            continue;
        }
        if (header[0] == Mark) {
            readAt(at, header + 4, 2);
            at += 2;
            const qsizetype markLength = qsizetype(header[4]) | (qsizetype(header[5]) << 16);
            buffer.resize(size_t(length + markLength));
            readAt(at, buffer.data(), length + markLength);
            at += length + markLength;
            Run run{QString(reinterpret_cast<const QChar*>(buffer.data()), length), QTextCharFormat()};
            run.format.setProperty(NoteMarkProperty, QString(reinterpret_cast<const QChar*>(buffer.data() + length), markLength));
            reader.text(run, run.text, true);
            continue;
        }
        buffer.resize(size_t(length));
        readAt(at, buffer.data(), length);
        at += length;
        Run run;
        run.listText = header[1] & ListText;
        reader.text(run, QStringView(buffer.data(), length), header[1] & Ends);
    }
}

std::vector<Run> ParagraphParts::takeRuns()
{
    struct Runs final : Reader {
        std::vector<Run> runs;
        bool open = false;
        void text(const Run& run, QStringView piece, bool ends) override
        {
            if (open)
                runs.back().text += piece;
            else
                runs.push_back(Run{piece.toString(), run.format, run.listText});
            open = !ends;
        }
        void picture(const Run& run) override { runs.push_back(run); }
    } runs;
    read(runs);
    clear();
    return std::move(runs.runs);
}

void ParagraphParts::clear()
{
    // The disk a long paragraph took is the next one's to take.
    if (m_file && m_end > 0 && ::ftruncate(fileno(m_file), 0) != 0)
        failed("truncate");
    m_end = 0;
    m_pending.clear();
    m_length = 0;
}
