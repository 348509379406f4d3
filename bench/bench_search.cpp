// Find-in-range on documents the size of a 100 MB RTF file, side by side
// with QTextDocument::find. Documents are built from gen_corpus.py's .txt
// files (one line per paragraph); the needles' planted positions come from
// the .json manifests and every run checks it found exactly those.
//
//   BM_FindForward/<doc>/<mode>        find-next from the start through every
//                                      planted rare needle to the last one
//   BM_FindBackward/<doc>/<mode>       the backward direction: one forward
//                                      find-in-range per occurrence before
//                                      the selection (100,000 of them)
//   BM_FindForwardAll/<doc>/<mode>     find-next through all 100,000 of them
//   BM_QTextDocumentFind/<doc>/<mode>  the forward walk with QTextDocument::find
//   BM_FindNear1KB/<file>              a hit 1 KB after the start, on documents
//                                      of 1, 10 and 100 MB
//   BM_SnapshotBuild/<doc>             toRawText, the one copy a document gets
//   BM_TypeAndFind/<doc>               a character typed mid-document, then a
//                                      search: the snapshot's patch cost
//
// bytes_per_second counts the UTF-16 bytes of the span scanned.

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "search/documentsearch.h"

namespace {

// A layout that lays out nothing: with it the document signals its changes
// as under a view, but the typing benchmark measures no line breaking.
class NullLayout : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

struct Corpus {
    QTextDocument document;
    std::map<QString, QList<int>> needles; // planted positions by needle
    int end = 0;                           // the last position
};

Corpus& corpus(const QString& file)
{
    static std::map<QString, std::unique_ptr<Corpus>> loaded;
    auto& slot = loaded[file];
    if (slot)
        return *slot;
    slot = std::make_unique<Corpus>();
    const QString base = QStringLiteral(RTFSEARCH_BENCH_CORPUS "/") + file;
    QFile text(base + QStringLiteral(".txt"));
    QFile manifest(base + QStringLiteral(".json"));
    if (!text.open(QIODevice::ReadOnly) || !manifest.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing corpus %s (run bench/make_corpus.sh)\n", qPrintable(base));
        std::exit(1);
    }
    QString plain = QString::fromUtf8(text.readAll());
    if (plain.endsWith(u'\n'))
        plain.chop(1);
    slot->document.setUndoRedoEnabled(false);
    slot->document.setPlainText(plain);
    slot->end = slot->document.characterCount() - 1;
    const QJsonArray needles = QJsonDocument::fromJson(manifest.readAll()).object().value(u"needles").toArray();
    for (const QJsonValue& needle : needles) {
        QList<int> positions;
        for (const QJsonValue& position : needle.toObject().value(u"positions").toArray())
            positions.append(position.toArray().at(1).toInt());
        slot->needles[needle.toObject().value(u"word").toString()] = positions;
    }
    return *slot;
}

SearchOptions modeOptions(const std::string& mode)
{
    SearchOptions options;
    options.setFlag(SearchOption::MatchCase, mode.rfind("cs", 0) == 0);
    options.setFlag(SearchOption::WholeWord, mode.find("word") != std::string::npos);
    return options;
}

QTextDocument::FindFlags qtFlags(const std::string& mode)
{
    const SearchOptions options = modeOptions(mode);
    QTextDocument::FindFlags flags;
    if (options.testFlag(SearchOption::MatchCase))
        flags |= QTextDocument::FindCaseSensitively;
    if (options.testFlag(SearchOption::WholeWord))
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

QString rareNeedle(const std::string& doc)
{
    return doc == "latin" ? QStringLiteral("xenoquark") : QStringLiteral("鑰匙圈");
}

QString frequentNeedle(const std::string& doc)
{
    return doc == "latin" ? QStringLiteral("quokkaship") : QStringLiteral("龜殼花");
}

QString fileOf(const std::string& doc)
{
    return QString::fromStdString(doc) + QStringLiteral("_100MB");
}

void findForward(benchmark::State& state, const std::string& doc, const std::string& mode)
{
    Corpus& c = corpus(fileOf(doc));
    const QString needle = rareNeedle(doc);
    const QList<int>& planted = c.needles.at(needle);
    const SearchOptions options = modeOptions(mode);
    QList<int> found;
    for (auto _ : state) {
        found.clear();
        int from = 0;
        for (;;) {
            const int hit = findInRange(c.document, needle, from, c.end - from, options);
            if (hit < 0)
                break;
            found.append(hit);
            if (hit == planted.last())
                break;
            from = hit + 1;
        }
        benchmark::DoNotOptimize(found.data());
    }
    if (found != planted)
        state.SkipWithError("did not find exactly the planted needles");
    state.counters["found"] = double(found.size());
    state.counters["planted"] = double(planted.size());
    state.SetBytesProcessed(qint64(state.iterations()) * planted.last() * 2);
}

void findBackward(benchmark::State& state, const std::string& doc, const std::string& mode)
{
    Corpus& c = corpus(fileOf(doc));
    const QString needle = frequentNeedle(doc);
    const QList<int>& planted = c.needles.at(needle);
    const SearchOptions options = modeOptions(mode);
    // The selection sits at the document's end; each pass reads its start again.
    const int selStart = c.end;
    int count = 0;
    int last = -1;
    for (auto _ : state) {
        count = 0;
        int candidate = -1;
        for (;;) {
            const int next = findInRange(c.document, needle, candidate + 1, selStart - candidate - 1, options);
            if (next < 0)
                break;
            candidate = next;
            ++count;
        }
        last = candidate;
        benchmark::DoNotOptimize(last);
    }
    if (count != planted.size() || last != planted.last())
        state.SkipWithError("backward pass did not meet every planted needle");
    state.counters["occurrences"] = double(count);
    state.SetBytesProcessed(qint64(state.iterations()) * selStart * 2);
}

void findForwardAll(benchmark::State& state, const std::string& doc, const std::string& mode)
{
    // Find-next pressed through every occurrence of the frequent needle: each
    // search starts after the previous hit, as the forward direction does.
    Corpus& c = corpus(fileOf(doc));
    const QString needle = frequentNeedle(doc);
    const QList<int>& planted = c.needles.at(needle);
    const SearchOptions options = modeOptions(mode);
    int count = 0;
    for (auto _ : state) {
        count = 0;
        int from = 0;
        for (;;) {
            const int hit = findInRange(c.document, needle, from, c.end - from, options);
            if (hit < 0)
                break;
            ++count;
            from = hit + int(needle.size());
        }
        benchmark::DoNotOptimize(count);
    }
    if (count != planted.size())
        state.SkipWithError("did not meet every planted needle");
    state.counters["occurrences"] = double(count);
    state.SetBytesProcessed(qint64(state.iterations()) * c.end * 2);
}

void qtFind(benchmark::State& state, const std::string& doc, const std::string& mode)
{
    Corpus& c = corpus(fileOf(doc));
    const QString needle = rareNeedle(doc);
    const QList<int>& planted = c.needles.at(needle);
    const QTextDocument::FindFlags flags = qtFlags(mode);
    int found = 0;
    qint64 scanned = 0;
    for (auto _ : state) {
        found = 0;
        int from = 0;
        scanned = c.end;
        for (;;) {
            const QTextCursor hit = c.document.find(needle, from, flags);
            if (hit.isNull())
                break;
            ++found;
            if (hit.selectionStart() == planted.last()) {
                scanned = hit.selectionStart();
                break;
            }
            from = hit.selectionStart() + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    state.counters["planted"] = double(planted.size());
    state.SetBytesProcessed(qint64(state.iterations()) * scanned * 2);
}

void findNear(benchmark::State& state, const QString& file)
{
    Corpus& c = corpus(file);
    const bool latin = file.startsWith(u"latin");
    const QString needle = latin ? QStringLiteral("quokkaship") : QStringLiteral("龜殼花");
    const QList<int>& planted = c.needles.at(needle);
    // An occurrence in the middle with none in the 512 units before it.
    qsizetype i = planted.size() / 2;
    while (i + 1 < planted.size() && planted.at(i) - planted.at(i - 1) <= 600)
        ++i;
    const int hitAt = planted.at(i);
    const int start = hitAt - 512;
    int hit = -1;
    for (auto _ : state) {
        hit = findInRange(c.document, needle, start, c.end - start, SearchOption::MatchCase);
        benchmark::DoNotOptimize(hit);
    }
    if (hit != hitAt)
        state.SkipWithError("wrong hit");
    state.counters["document_chars"] = double(c.end);
    state.SetBytesProcessed(qint64(state.iterations()) * (hitAt - start) * 2);
}

void snapshotBuild(benchmark::State& state, const std::string& doc)
{
    Corpus& c = corpus(fileOf(doc));
    for (auto _ : state) {
        QString raw = c.document.toRawText();
        benchmark::DoNotOptimize(raw.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * c.end * 2);
}

void typeAndFind(benchmark::State& state, const std::string& doc)
{
    Corpus& c = corpus(fileOf(doc));
    const QString needle = frequentNeedle(doc);
    const QList<int>& planted = c.needles.at(needle);
    // Typing at the caret in the middle of the document, then find-next
    // from the caret: the typed character must not cost a copy of the text.
    const int caret = c.end / 2;
    const qsizetype next = std::upper_bound(planted.begin(), planted.end(), caret) - planted.begin();
    const int expected = planted.at(next);
    // A layout is what makes the document signal its changes.
    c.document.setDocumentLayout(new NullLayout(&c.document));
    QTextCursor cursor(&c.document);
    int hit = -1;
    for (auto _ : state) {
        cursor.setPosition(caret);
        cursor.insertText(QStringLiteral("a"));
        hit = findInRange(c.document, needle, caret + 1, c.end + 1 - caret - 1, SearchOption::MatchCase);
        cursor.setPosition(caret);
        cursor.setPosition(caret + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        benchmark::DoNotOptimize(hit);
    }
    if (hit != expected + 1)
        state.SkipWithError("wrong hit after typing");
    const QObject* snapshot = c.document.findChild<QObject*>(QStringLiteral("rtfsearch-snapshot"));
    state.counters["snapshot_builds"] = snapshot ? snapshot->property("builds").toDouble() : 0;
    if (documentSearchText(c.document).size() != c.end)
        state.SkipWithError("snapshot out of step");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const char* docs[] = {"latin", "big5"};
    const char* modes[] = {"cs", "ci", "cs_word", "ci_word"};
    for (const char* doc : docs) {
        for (const char* mode : modes) {
            const std::string suffix = std::string(doc) + "/" + mode;
            benchmark::RegisterBenchmark(("BM_FindForward/" + suffix).c_str(), findForward, doc, mode)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_FindBackward/" + suffix).c_str(), findBackward, doc, mode)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_FindForwardAll/" + suffix).c_str(), findForwardAll, doc, mode)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_QTextDocumentFind/" + suffix).c_str(), qtFind, doc, mode)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* file : {"latin_1MB", "latin_10MB", "latin_100MB", "big5_1MB", "big5_10MB", "big5_100MB"})
        benchmark::RegisterBenchmark((std::string("BM_FindNear1KB/") + file).c_str(), findNear,
                                     QString::fromLatin1(file))
            ->Unit(benchmark::kNanosecond);
    for (const char* doc : docs) {
        benchmark::RegisterBenchmark((std::string("BM_SnapshotBuild/") + doc).c_str(), snapshotBuild, doc)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_TypeAndFind/") + doc).c_str(), typeAndFind, doc)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
