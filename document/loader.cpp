#include "document/loader.h"

#include <algorithm>
#include <new>

#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include "document/documentbuilder.h"
#include "document/filereader.h"
#include "document/memoryavailable.h"
#include "document/memoryestimate.h"
#include "document/plaintextdecoder.h"
#include "document/plaintextlines.h"
#include "document/textdocumentwriter.h"
#include "rtf/reader.h"

namespace {

const char* const FailedToLoad = "Failed to Load Stream";

QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// What the load was estimated to need and what the process could get, for
// the reason of a load that ran out of memory all the same.
struct Budget {
    qint64 need = 0;
    qint64 available = 0;
};

// Refuses to go on when what the load will need on top of what it holds
// does not fit into what the process can still get. Both figures of the
// reason count what is held, so that they speak of the whole load.
void ensureRoom(const MemoryNeed& need, qint64 held, Budget& budget)
{
    const MemoryAvailable available = memoryAvailable();
    qint64 leastMargin = MemoryAvailable::Unlimited;
    for (const bool mapped : {true, false}) {
        const qint64 total = mapped ? need.mapped : need.resident;
        const qint64 more = std::max<qint64>(0, total - held);
        const TightestLimit limit = tightestLimit(available, mapped);
        if (limit.bytes == MemoryAvailable::Unlimited || limit.bytes - more >= leastMargin)
            continue;
        leastMargin = limit.bytes - more;
        budget = {total, limit.bytes + held};
        if (more > limit.bytes)
            throw LoadError(FailedToLoad, QStringLiteral("The load needs about %1 MiB; the process can get %2 MiB (%3).")
                                              .arg(mebibytes(total), mebibytes(limit.bytes + held), limit.name)
                                              .toStdString());
    }
}

// Whether what the load will need on top of what it holds fits, by every limit.
bool fits(const MemoryNeed& need, qint64 held)
{
    const MemoryAvailable available = memoryAvailable();
    for (const bool mapped : {true, false}) {
        const qint64 more = std::max<qint64>(0, (mapped ? need.mapped : need.resident) - held);
        const TightestLimit limit = tightestLimit(available, mapped);
        if (limit.bytes != MemoryAvailable::Unlimited && more > limit.bytes)
            return false;
    }
    return true;
}

[[noreturn]] void failOutOfMemory(const Budget& budget)
{
    QString detail = QStringLiteral("Ran out of memory while loading");
    if (budget.need > 0)
        detail += QStringLiteral(" (estimated to need %1 MiB; the process could get %2 MiB)")
                      .arg(mebibytes(budget.need), mebibytes(budget.available));
    throw LoadError(FailedToLoad, (detail + u'.').toStdString());
}

std::unique_ptr<QTextDocument> newDocument(const std::optional<QFont>& defaultFont)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    if (defaultFont)
        document->setDefaultFont(*defaultFont);
    return document;
}

// Null when the reader finds the bytes are not RTF. decoded is told once
// the bytes are read: what is still open then, such as a table that runs to
// the file's end, is made without them.
std::unique_ptr<QTextDocument> readRtf(std::span<const uchar> input, const std::function<bool(size_t)>& progress,
                                       const std::function<void(size_t decoded)>& decoded,
                                       const std::optional<QFont>& defaultFont)
{
    auto document = newDocument(defaultFont);
    TextDocumentWriter writer(*document);
    DocumentBuilder builder(writer);
    rtf::ReadOptions readOptions;
    readOptions.progress = progress;
    const rtf::Result result = rtf::read(input, builder, readOptions);
    if (result.error == rtf::Error::Cancelled)
        throw LoadCancelled();
    if (result.error == rtf::Error::NotRtf)
        return nullptr;
    if (decoded)
        decoded(input.size());
    builder.finish();
    return document;
}

// decoded is told how far the plain text has been read, so that the bytes
// behind can be let go.
std::unique_ptr<QTextDocument> documentFrom(std::span<const uchar> input, const std::function<bool(size_t)>& progress,
                                            const std::function<void(size_t decoded)>& decoded, Budget& budget,
                                            const std::optional<QFont>& defaultFont = {})
{
    const bool rtf = rtf::looksLikeRtf(input);
    // Nothing is built that cannot be finished: Qt does not survive its own
    // failed allocations.
    // Counting what the file holds takes a pass of the tokenizer (0.1 to 0.8 s
    // for 100 MB); where even the most a file of this size could need fits,
    // or the most its bytes could make (one quick pass over them), it is not
    // made.
    const qint64 fileBytes = qint64(input.size());
    if (!fits(memoryToBuildAtMost(fileBytes), fileBytes)
        && !(rtf && fits(memoryToBuild(rtfShapeBound(input)), fileBytes)))
        ensureRoom(memoryToBuild(rtf ? rtfShape(input) : plainTextShape(input)), fileBytes, budget);
    std::unique_ptr<QTextDocument> document;
    if (rtf)
        document = readRtf(input, progress, decoded, defaultFont);
    if (document)
        return document;
    document = newDocument(defaultFont);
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
    Budget budget;
    try {
        const std::span<const uchar> input(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
        return documentFrom(input, progress, {}, budget);
    } catch (const std::bad_alloc&) {
        failOutOfMemory(budget);
    }
}

std::unique_ptr<QTextDocument> loadDocument(const QString& path, const LoadOptions& options)
{
    // An allocation that fails anyway unwinds the half-built document, which
    // frees what it held before the error is raised.
    Budget budget;
    try {
        // The size is asked before the file is opened only to refuse a file
        // that cannot even be held; one that cannot be opened is left to the
        // open, so that its error is the one shown.
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable())
            ensureRoom(memoryToRead(options.byteLimit >= 0 ? std::min(info.size(), options.byteLimit) : info.size()), 0,
                       budget);

        // Reading and parsing weigh about the same; the bar covers both.
        qint64 total = 0;
        auto readProgress = [&](qint64 done, qint64 size) {
            total = 2 * size;
            return !options.progress || options.progress(done, total);
        };
        FileBytes bytes = readWholeFile(path, readProgress, options.byteLimit);
        total = std::max<qint64>(total, 2 * qint64(bytes.size()));
        std::function<bool(size_t)> parseProgress;
        if (options.progress)
            parseProgress = [&](size_t parsed) { return options.progress(total / 2 + qint64(parsed), total); };

        // Plain text gives back the file's pages as it goes, so that a large
        // file and the document made of it are never both whole in memory.
        auto document = documentFrom(
            bytes.bytes(), parseProgress, [&bytes](size_t decoded) { bytes.discardBefore(decoded); }, budget,
            options.defaultFont);
        bytes = FileBytes();
        if (options.progress && !options.progress(total, total))
            throw LoadCancelled();
        if (options.prepare)
            options.prepare(*document);
        if (options.documentThread)
            document->moveToThread(options.documentThread);
        return document;
    } catch (const std::bad_alloc&) {
        failOutOfMemory(budget);
    }
}
