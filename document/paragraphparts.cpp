/*
 * Stores a paragraph's runs as binary records and plays them back to a Reader in the order they
 * came. Records gather in m_pending and move to the end of a temporary file at m_end, either when
 * the buffer is full or because read or keep needs them there, as playback sees only the file.
 * m_start divides that file: kept paragraphs lie before it, the current one from it on. A failed
 * open, write, read or truncate is thrown as LoadError.
 */
#include "document/paragraphparts.h"

#include <QDir>
#include <QFile>
#include <QTextImageFormat>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "document/loaderror.h"
#include "document/notemarks.h"

namespace {

// Each run is a header of four units, its kind, flags and length in
// characters, then its text; a mark's header is followed by the mark's own
// length and text. Text of Latin-1 alone, as most is, goes a byte a
// character: half the disk and half the time.
enum Kind : char16_t { Text, Picture, Mark };
// Bits that combine: the last piece of a list text in Latin-1 carries 1 + 2 + 4 = 7.
enum Flags : char16_t { ListText = 1, Ends = 2, Narrow = 4 };

// Text that stays below this reaches the disk only through read or keep, so a short paragraph
// cleared before either makes no file.
constexpr size_t PendingBytes = 256 << 10;
// Four units of two bytes. The two units of a mark's own length are not counted here and are read
// separately.
constexpr qint64 HeaderBytes = 8;
constexpr qint64 ReadBytes = 1 << 20;

// ORs the units together, so a high bit in any character shows in the result without a branch for
// each. Empty text counts as narrow.
bool isNarrow(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x100;
}

// The reason is taken from errno, so nothing that might change it may come between the failing
// call and this one.
[[noreturn]] void failed(const char* what)
{
    throw LoadError("Failed to Load Stream", std::string("a long paragraph could not be kept aside: ") + what + ": "
                                                 + std::strerror(errno));
}

// Unnamed, in the user's place for temporary files: gone with the process.
int temporaryFile()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    // O_TMPFILE gives a file with no directory entry, but not every file system supports it. The
    // fallback creates a named file and unlinks it at once; the open descriptor keeps its data
    // alive.
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    QByteArray name = dir + "/rtf2text-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        failed("open");
    ::unlink(name.constData());
    return fd;
}

}  // namespace

ParagraphParts::~ParagraphParts()
{
    if (m_file >= 0)
        ::close(m_file);
}

// Units go in the machine's own byte order, which is enough because the same process reads them
// back.
void ParagraphParts::putUnits(std::initializer_list<char16_t> units)
{
    const size_t at = m_pending.size();
    m_pending.resize(at + units.size() * 2);
    std::memcpy(m_pending.data() + at, units.begin(), units.size() * 2);
}

// The length is split into its low and high 16 bits, which readRange joins again: 70000 is
// 0x11170, stored as 0x1170 and 1.
void ParagraphParts::putHeader(char16_t kind, char16_t flags, qsizetype length)
{
    putUnits({kind, flags, char16_t(length & 0xFFFF), char16_t(length >> 16)});
}

// narrow may be true only if isNarrow holds for the text, since the high byte of each character is
// dropped.
void ParagraphParts::put(QStringView text, bool narrow)
{
    const size_t at = m_pending.size();
    if (narrow) {
        m_pending.resize(at + size_t(text.size()));
        std::transform(text.begin(), text.end(), m_pending.begin() + qsizetype(at),
                       [](QChar c) { return char(c.unicode()); });
    } else {
        m_pending.resize(at + size_t(text.size()) * 2);
        std::memcpy(m_pending.data() + at, text.utf16(), size_t(text.size()) * 2);
    }
    if (m_pending.size() >= PendingBytes)
        flush();
}

void ParagraphParts::flush()
{
    if (m_pending.empty())
        return;
    if (m_file < 0)
        m_file = temporaryFile();
    // pwrite may take only part of the bytes, so the loop goes on from done. m_end and m_pending
    // change only after the last byte is written; a throw leaves both as they were.
    for (size_t done = 0; done < m_pending.size();) {
        const ssize_t n = ::pwrite(m_file, m_pending.data() + done, m_pending.size() - done, off_t(m_end) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed("write");
        done += size_t(n);
    }
    m_end += qint64(m_pending.size());
    m_pending.clear();
}

void ParagraphParts::readAt(qint64 at, void* into, qint64 bytes)
{
    auto* data = static_cast<char*>(into);
    for (qint64 done = 0; done < bytes;) {
        const ssize_t n = ::pread(m_file, data + done, size_t(bytes - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file, an error here because the range asked for should already
        // have been written.
        if (n <= 0)
            failed("read");
        done += n;
    }
}

void ParagraphParts::add(const Run& run)
{
    // Only the presence of a picture is stored. It comes back as an object replacement character
    // with a bare image format.
    if (run.format.isImageFormat()) {
        putHeader(Picture, 0, 1);
        ++m_length;
        return;
    }
    if (run.format.hasProperty(NoteMarkProperty)) {
        const QString mark = run.format.stringProperty(NoteMarkProperty);
        // Both texts are stored wide whatever they hold, so the record takes 8 + 4 + 2 * (text +
        // mark) bytes, the sum readRange takes off.
        putHeader(Mark, Ends, run.text.size());
        putUnits({char16_t(mark.size() & 0xFFFF), char16_t(mark.size() >> 16)});
        put(run.text, false);
        put(mark, false);
        m_length += run.text.size();
        return;
    }
    addText(run.text, run.listText, true);
}

// Cuts the text into records of at most PieceLength, the last alone carrying Ends: 2,500,000
// characters become 1,048,576, 1,048,576 and 402,848. Empty text still writes one header, so an
// empty run, or an end that comes by itself, reaches the reader.
void ParagraphParts::addText(QStringView text, bool listText, bool ends)
{
    for (;;) {
        const QStringView piece = text.first(std::min(text.size(), PieceLength));
        text = text.sliced(piece.size());
        const bool last = text.isEmpty();
        const bool narrow = isNarrow(piece);
        putHeader(Text, char16_t((listText ? ListText : 0) | (last && ends ? Ends : 0) | (narrow ? Narrow : 0)),
                  piece.size());
        put(piece, narrow);
        m_length += piece.size();
        if (last)
            return;
    }
}

void ParagraphParts::read(Reader& reader)
{
    flush();
    readRange(reader, m_start, m_end);
}

// Needs no flush: keep wrote everything out before it gave the range.
void ParagraphParts::read(Reader& reader, const Kept& kept)
{
    readRange(reader, kept.begin, kept.end);
}

void ParagraphParts::readRange(Reader& reader, qint64 begin, qint64 end)
{
    // The file is read a block at a time: a run's header and text one by
    // one took two system calls a run.
    std::vector<char> block(std::min<qint64>(end - begin, ReadBytes));
    size_t at = 0;
    size_t held = 0;
    qint64 next = begin;   // where the file goes on after the block
    // Copies the next bytes of the range, refilling the block when it is used up, so a record may
    // straddle two blocks. Refills stop at end and never run into the records after it.
    const auto take = [&](void* into, qint64 bytes) {
        auto* out = static_cast<char*>(into);
        while (bytes > 0) {
            if (at == held) {
                held = size_t(std::min<qint64>(qint64(block.size()), end - next));
                if (held == 0)
                    failed("read past the end");
                readAt(next, block.data(), qint64(held));
                next += qint64(held);
                at = 0;
            }
            const size_t n = std::min(size_t(bytes), held - at);
            std::memcpy(out, block.data() + at, n);
            out += n;
            at += n;
            bytes -= qint64(n);
        }
    };
    QString text;
    std::vector<char> narrow;
    // left counts the bytes of the range not yet consumed, so each branch must take off exactly
    // what it took, or the next header is read from the wrong place.
    for (qint64 left = end - begin; left > 0;) {
        char16_t header[6];
        take(header, HeaderBytes);
        left -= HeaderBytes;
        const qsizetype length = qsizetype(header[2]) | (qsizetype(header[3]) << 16);
        if (header[0] == Picture) {
            reader.picture(Run{QString(QChar::ObjectReplacementCharacter), QTextImageFormat()});
            continue;
        }
        if (header[0] == Mark) {
            take(header + 4, 4);
            const qsizetype markLength = qsizetype(header[4]) | (qsizetype(header[5]) << 16);
            Run run{QString(length, Qt::Uninitialized), QTextCharFormat()};
            take(run.text.data(), length * 2);
            QString mark(markLength, Qt::Uninitialized);
            take(mark.data(), markLength * 2);
            left -= 4 + (length + markLength) * 2;
            run.format.setProperty(NoteMarkProperty, mark);
            reader.text(run, run.text, true);
            continue;
        }
        text.resize(length);
        if (header[1] & Narrow) {
            narrow.resize(size_t(length));
            take(narrow.data(), length);
            left -= length;
            // Through uchar, byte 0xE9 becomes U+00E9 even where char is signed.
            std::transform(narrow.begin(), narrow.end(), text.begin(), [](char c) { return QChar(uchar(c)); });
        } else {
            take(text.data(), length * 2);
            left -= length * 2;
        }
        Run run;
        run.listText = header[1] & ListText;
        reader.text(run, text, header[1] & Ends);
    }
}

void ParagraphParts::truncate(qint64 bytes)
{
    if (m_file >= 0 && m_end > bytes && ::ftruncate(m_file, off_t(bytes)) != 0)
        failed("truncate");
    m_end = bytes;
}

void ParagraphParts::clear()
{
    // The disk a long paragraph took is the next one's to take.
    if (!m_keeps)
        m_start = 0;
    // Gives back this paragraph's bytes; kept ones, lying before m_start, are untouched.
    truncate(m_start);
    m_pending.clear();
    m_length = 0;
}

// The flush makes the range cover all the records. Moving m_start up to m_end then leaves the next
// paragraph empty.
ParagraphParts::Kept ParagraphParts::keep()
{
    flush();
    const Kept kept{m_start, m_end};
    m_start = m_end;
    m_keeps = true;
    m_length = 0;
    return kept;
}

void ParagraphParts::releaseKept()
{
    // A paragraph under way still has records from m_start on, so the file is not cut now; its own
    // clear, finding m_keeps false, goes back to offset 0.
    m_keeps = false;
    if (isEmpty())
        clear();
}
