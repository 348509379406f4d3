/*
 * Turns the bytes of a document, RTF or plain text, into text handed to a TextOutput piece by
 * piece. Bytes that look like RTF go through the reader, the DocumentBuilder and a
 * PlainTextWriter; if they don't look like it, or the reader reports NotRtf, the same bytes are
 * decoded again from the start as plain text. Both paths report how far they have read through the
 * `read` callback, which the file entry point uses to keep its mapped file informed.
 */
#include "document/textstream.h"

#include "document/documentbuilder.h"
#include "document/insertedtext.h"
#include "document/loader.h"
#include "document/mappedfile.h"
#include "document/plaintextdecoder.h"
#include "document/plaintextlines.h"
#include "document/plaintextwriter.h"
#include "document/sinkrelay.h"
#include "rtf/reader.h"

namespace {

// A thread of its own pays for itself past a few milliseconds of reading.
constexpr size_t SmallestBuiltAlongside = 2 << 20;

// False when the reader finds the bytes are not RTF.
bool writeRtf(std::span<const uchar> bytes, TextOutput& out, const std::function<void(size_t)>& read,
              const TextStreamOptions& options)
{
    PlainTextWriter writer(out);
    DocumentBuilder builder(writer);
    rtf::ReadOptions readOptions;
    if (read) {
        readOptions.progress = [&read](size_t done) {
            read(done);
            return true;
        };
    }
    rtf::Result result;
    // 2 << 20 is 2,097,152 bytes: an input of exactly that size already takes the relay, one byte
    // less is built directly.
    if (options.buildAlongside && bytes.size() >= SmallestBuiltAlongside) {
        SinkRelay relay(builder);
        result = rtf::read(bytes, relay, readOptions);
        relay.finish();
    } else {
        result = rtf::read(bytes, builder, readOptions);
    }
    // Only NotRtf leads to the plain text fallback. After any other error the builder is still
    // finished, so what was read before it counts as the text.
    if (result.error == rtf::Error::NotRtf)
        return false;
    builder.finish();
    return true;
}

// Plain text as PlainTextLines makes it ('\n' between paragraphs, U+2028
// between lines), to the output.
class PlainTextOut {
public:
    explicit PlainTextOut(TextOutput& out) : m_out(out), m_lines(out.form() == TextOutput::Form::Lines) {}

    void add(const QString& text)
    {
        if (text.isEmpty())
            return;
        if (m_lines) {
            QString line;
            appendAsLine(line, text);
            m_out.lines(line);
            return;
        }
        QStringView rest(text);
        // A paragraph may span pieces: "a\nb" gives out "a" and holds "b", then "c\n" gives out
        // "bc".
        for (qsizetype end; (end = rest.indexOf(u'\n')) >= 0; rest = rest.sliced(end + 1)) {
            m_paragraph += rest.first(end);
            m_out.paragraph(m_paragraph);
            m_paragraph.clear();
        }
        m_paragraph += rest;
    }

    // The last paragraph has no '\n' to end it, so it goes out here, even when empty: "a\n" makes
    // two paragraphs, "a" and "".
    void finish()
    {
        if (!m_lines)
            m_out.paragraph(m_paragraph);
    }

private:
    TextOutput& m_out;
    const bool m_lines;
    QString m_paragraph;
};

void writePlainText(std::span<const uchar> bytes, TextOutput& out, const std::function<void(size_t)>& read)
{
    const PlainTextEncoding encoding = detectPlainTextEncoding(bytes, read);
    PlainTextLines lines;
    PlainTextOut text(out);
    decodePlainText(bytes, encoding, [&](QStringView piece, size_t decoded) {
        text.add(lines.take(piece));
        if (read)
            read(decoded);
    });
    // Must precede text.finish(), which gives out the last paragraph; text added later would be
    // lost.
    text.add(lines.finish());
    text.finish();
}

}  // namespace

void writeText(std::span<const uchar> bytes, TextOutput& out, const std::function<void(size_t)>& read,
               const TextStreamOptions& options)
{
    if (rtf::looksLikeRtf(bytes) && writeRtf(bytes, out, read, options))
        return;
    writePlainText(bytes, out, read);
}

// The check for a changed file comes after all text has gone out, so a caller that catches
// LoadError must discard what `out` received.
void writeFileText(const QString& path, TextOutput& out, const TextStreamOptions& options)
{
    MappedFile file(path);
    writeText(file.bytes(), out, [&file](size_t read) { file.readUpTo(read); }, options);
    if (!file.unchanged())
        throw LoadError("Failed to Load Stream");
}
