#include "document/loader.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include "document/documentbuilder.h"
#include "document/filereader.h"
#include "document/plaintextdecoder.h"
#include "rtf/reader.h"

namespace {

std::span<const uchar> asSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

std::unique_ptr<QTextDocument> loadDocument(const QString& path, const LoadOptions& options)
{
    // Reading and parsing weigh about the same; the bar covers both.
    qint64 fileSize = 0;
    auto readProgress = [&](qint64 done, qint64 total) {
        fileSize = total;
        return !options.progress || options.progress(done, 2 * total);
    };
    QByteArray bytes = readWholeFile(path, readProgress);
    const qint64 total = 2 * std::max<qint64>(fileSize, bytes.size());

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    const auto input = asSpan(bytes);
    bool isRtf = rtf::looksLikeRtf(input);
    if (isRtf) {
        DocumentBuilder builder(*document);
        rtf::ReadOptions readOptions;
        if (options.progress)
            readOptions.progress = [&](size_t parsed) { return options.progress(total / 2 + qint64(parsed), total); };
        const rtf::Result result = rtf::read(input, builder, readOptions);
        if (result.error == rtf::Error::Cancelled)
            throw LoadCancelled();
        builder.finish();
        isRtf = result.error != rtf::Error::NotRtf;
    }
    if (!isRtf) {
        document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        const QString text = decodePlainText(input);
        bytes = QByteArray();   // the text holds it now
        QTextCursor cursor(document.get());
        cursor.beginEditBlock();
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    if (options.progress && !options.progress(total, total))
        throw LoadCancelled();
    if (options.documentThread)
        document->moveToThread(options.documentThread);
    return document;
}
