#include "document/loader.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include "document/documentbuilder.h"
#include "document/filereader.h"
#include "document/lazydocumentlayout.h"
#include "document/paragraphlimit.h"
#include "document/plaintextdecoder.h"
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
    DocumentBuilder builder(*document);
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

// What QTextCursor::insertText starts a new paragraph at.
bool breaksLine(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// text with a line break wherever a line would outgrow the longest
// paragraph; held counts the characters of the line before, and after.
QString limitLines(const QString& text, qsizetype& held)
{
    QString limited;
    qsizetype copied = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype end = i;
        while (end < n && !breaksLine(text[end]))
            ++end;
        QStringView rest = QStringView(text).sliced(i, end - i);
        qsizetype at = i;
        for (;;) {
            const qsizetype fits = fittingPrefix(rest, held);
            if (fits == rest.size()) {
                held += fits;
                break;
            }
            limited.append(QStringView(text).sliced(copied, at + fits - copied));
            limited.append(u'\n');
            copied = at + fits;
            at = copied;
            held = 0;
            rest = rest.sliced(fits);
        }
        if (end < n) {
            held = 0;
            ++end;
        }
        i = end;
    }
    if (copied == 0)
        return text;
    limited.append(QStringView(text).sliced(copied));
    return limited;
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
    // A CR at a piece's end waits for the next piece: with an LF there it is
    // one line break, not two.
    QString pendingCr;
    qsizetype lineLength = 0;
    decodePlainText(input, [&](QStringView piece, size_t done) {
        if (!piece.isEmpty()) {
            QString text = pendingCr;
            text.append(piece);
            pendingCr.clear();
            if (text.endsWith(u'\r')) {
                text.chop(1);
                pendingCr = QStringLiteral("\r");
            }
            cursor.insertText(limitLines(text, lineLength));
            if (!pendingCr.isEmpty())
                lineLength = 0;
        }
        if (decoded)
            decoded(done);
    });
    if (!pendingCr.isEmpty())
        cursor.insertText(pendingCr);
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
    if (options.prepareForView && wantsLazyLayout(*document))
        installLazyLayout(*document);
    if (options.documentThread)
        document->moveToThread(options.documentThread);
    return document;
}
