#include "document/loader.h"

#include <algorithm>

#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include "document/documentbuilder.h"
#include "document/filereader.h"
#include "document/plaintextdecoder.h"
#include "document/plaintextlines.h"
#include "document/textdocumentwriter.h"
#include "rtf/reader.h"

namespace {

std::unique_ptr<QTextDocument> newDocument()
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    return document;
}

// Null when the reader finds the bytes are not RTF.
std::unique_ptr<QTextDocument> readRtf(std::span<const uchar> input, const std::function<bool(size_t)>& progress)
{
    auto document = newDocument();
    TextDocumentWriter writer(*document);
    DocumentBuilder builder(writer);
    rtf::ReadOptions readOptions;
    readOptions.progress = progress;
    const rtf::Result result = rtf::read(input, builder, readOptions);
    if (result.error == rtf::Error::Cancelled)
        throw LoadCancelled();
    if (result.error == rtf::Error::NotRtf)
        return nullptr;
    builder.finish();
    return document;
}

// decoded is told how far the plain text has been read, so that the bytes
// behind can be let go.
std::unique_ptr<QTextDocument> documentFrom(std::span<const uchar> input, const std::function<bool(size_t)>& progress,
                                            const std::function<void(size_t decoded)>& decoded)
{
    std::unique_ptr<QTextDocument> document;
    if (rtf::looksLikeRtf(input))
        document = readRtf(input, progress);
    if (document)
        return document;
    document = newDocument();
    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    PlainTextLines lines;
    decodePlainText(input, [&](QStringView piece, size_t done) {
        const QString text = lines.take(piece);
        if (!text.isEmpty())
            cursor.insertText(text);
        if (decoded)
            decoded(done);
    });
    const QString rest = lines.finish();
    if (!rest.isEmpty())
        cursor.insertText(rest);
    cursor.endEditBlock();
    return document;
}

}  // namespace

std::unique_ptr<QTextDocument> documentFromBytes(QByteArray bytes, const std::function<bool(size_t)>& progress)
{
    const std::span<const uchar> input(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
    return documentFrom(input, progress, {});
}

std::unique_ptr<QTextDocument> loadDocument(const QString& path, const LoadOptions& options)
{
    // Reading and parsing weigh about the same; the bar covers both.
    qint64 total = 0;
    auto readProgress = [&](qint64 done, qint64 size) {
        total = 2 * size;
        return !options.progress || options.progress(done, total);
    };
    FileBytes bytes = readWholeFile(path, readProgress);
    total = std::max<qint64>(total, 2 * qint64(bytes.size()));
    std::function<bool(size_t)> parseProgress;
    if (options.progress)
        parseProgress = [&](size_t parsed) { return options.progress(total / 2 + qint64(parsed), total); };

    // Plain text gives back the file's pages as it goes, so that a large file
    // and the document made of it are never both whole in memory.
    auto document = documentFrom(bytes.bytes(), parseProgress, [&bytes](size_t decoded) { bytes.discardBefore(decoded); });
    bytes = FileBytes();
    if (options.progress && !options.progress(total, total))
        throw LoadCancelled();
    if (options.prepare)
        options.prepare(*document);
    if (options.documentThread)
        document->moveToThread(options.documentThread);
    return document;
}
