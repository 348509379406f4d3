// The relay hands a sink on another thread exactly what the reader reported,
// in the same order: every report of every real and pathological file, and
// of files long enough to fill many batches, recorded through the relay,
// equals what the reader reports directly. The reader waits while the
// batches are full, and a sink's failure ends the relay instead of hanging it.
// Text the reader marks as plain ASCII arrives marked, and is.

#include <QDir>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <variant>

#include "document/sinkrelay.h"
#include "rtf/reader.h"

namespace {

auto fields(const rtf::CellDef& c)
{
    return std::tuple(c.rightTwips, c.mergeFirst, c.mergeContinue, c.verticalMerge, c.verticalAlign, c.shading.rgb,
                      c.borderLeft, c.borderTop, c.borderRight, c.borderBottom);
}

auto fields(const rtf::FontEntry& f)
{
    return std::tuple(f.name, f.altName, f.family, f.charset, f.codePage, f.pitch);
}

auto fields(const rtf::RowFormat& r)
{
    std::vector<decltype(fields(rtf::CellDef{}))> cells;
    for (const rtf::CellDef& cell : r.cells)
        cells.push_back(fields(cell));
    return std::tuple(r.level, r.alignment, r.leftTwips, r.gapTwips, r.header, cells);
}

// Every report with all it carries, copied out of the call.
struct Report {
    std::string kind;
    std::u16string text;                      // text, link target, style name, list prefix + '|' + suffix
    std::vector<uint8_t> bytes;               // a picture's
    rtf::CharFormat chars;
    rtf::ParaFormat paragraph;                // its list views cleared
    rtf::Picture picture;                     // its data cleared
    decltype(fields(rtf::RowFormat{})) row;
    std::vector<decltype(fields(rtf::FontEntry{}))> fonts;
    std::vector<uint32_t> colors;
    int32_t number = 0;
    bool ascii = false;                       // a text's: given as ASCII
    bool asciiBytes = false;                  // and as bytes

    bool operator==(const Report& o) const
    {
        const auto& p = picture;
        const auto& q = o.picture;
        return kind == o.kind && text == o.text && bytes == o.bytes && chars == o.chars && paragraph == o.paragraph
            && std::tie(p.kind, p.widthPixels, p.heightPixels, p.goalWidthTwips, p.goalHeightTwips, p.scaleXPercent,
                        p.scaleYPercent)
                   == std::tie(q.kind, q.widthPixels, q.heightPixels, q.goalWidthTwips, q.goalHeightTwips,
                               q.scaleXPercent, q.scaleYPercent)
            && row == o.row && fonts == o.fonts && colors == o.colors && number == o.number && ascii == o.ascii
            && asciiBytes == o.asciiBytes;
    }
};

class Recorder final : public rtf::Sink {
public:
    std::vector<Report> reports;
    std::thread::id thread;
    bool falseAscii = false;   // a text given as ASCII held more

    void fontTable(std::span<const rtf::FontEntry> fonts) override
    {
        Report& r = add("fonts");
        for (const rtf::FontEntry& font : fonts)
            r.fonts.push_back(fields(font));
    }
    void colorTable(std::span<const rtf::Color> colors) override
    {
        Report& r = add("colors");
        for (const rtf::Color& color : colors)
            r.colors.push_back(color.rgb);
    }
    void documentDefaults(const rtf::DocumentDefaults& defaults) override
    {
        add("defaults").number = defaults.defaultTabTwips;
    }
    void styleName(int32_t style, std::u16string_view name) override
    {
        Report& r = add("style");
        r.number = style;
        r.text = name;
    }
    void text(std::u16string_view text, const rtf::CharFormat& format) override
    {
        Report& r = add("text");
        r.text = text;
        r.chars = format;
    }
    void asciiText(std::u16string_view text, const rtf::CharFormat& format) override
    {
        this->text(text, format);
        reports.back().ascii = true;
        falseAscii = falseAscii || std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; });
    }
    void asciiBytes(std::string_view text, const rtf::CharFormat& format) override
    {
        this->text(std::u16string(text.begin(), text.end()), format);
        reports.back().ascii = true;
        reports.back().asciiBytes = true;
        falseAscii = falseAscii || std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
    }
    // What each text report was given as: B for ASCII bytes, A for ASCII
    // units, T for other text.
    QString textKinds() const
    {
        QString kinds;
        for (const Report& r : reports)
            if (r.kind == "text")
                kinds += r.asciiBytes ? u'B' : r.ascii ? u'A' : u'T';
        return kinds;
    }
    void paragraphEnd(const rtf::ParaFormat& format) override { keep(add("paragraph"), format); }
    void cellEnd(const rtf::ParaFormat& format) override { keep(add("cell"), format); }
    void rowEnd(const rtf::RowFormat& row) override { add("row").row = fields(row); }
    void picture(const rtf::Picture& picture, const rtf::CharFormat& format) override
    {
        Report& r = add("picture");
        r.picture = picture;
        r.picture.data = {};
        r.bytes.assign(picture.data.begin(), picture.data.end());
        r.chars = format;
    }
    void linkStart(std::u16string_view target) override { add("link").text = target; }
    void linkEnd() override { add("link end"); }
    void sectionEnd() override { add("section end"); }
    void noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& format) override
    {
        Report& r = add("note");
        r.number = int32_t(kind);
        r.text = mark;
        r.chars = format;
    }
    void noteEnd() override { add("note end"); }

private:
    Report& add(const char* kind)
    {
        thread = std::this_thread::get_id();
        reports.push_back({});
        reports.back().kind = kind;
        return reports.back();
    }
    static void keep(Report& r, const rtf::ParaFormat& format)
    {
        r.paragraph = format;
        r.text = std::u16string(format.list.prefix) + u'|' + std::u16string(format.list.suffix);
        r.paragraph.list.prefix = {};
        r.paragraph.list.suffix = {};
    }
};

rtf::Result read(const QByteArray& bytes, rtf::Sink& sink)
{
    return rtf::read(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), sink);
}

// paragraphs of runs in turn bold, italic and plain, their lengths taken in
// turn from lengths.
QByteArray runsOf(int paragraphs, std::initializer_list<int> lengths)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\n";
    const char* const formats[] = {"{\\b ", "{\\i ", "{"};
    int run = 0;
    for (int p = 0; p < paragraphs; ++p) {
        rtf += "\\pard ";
        for (int r = 0; r < 3; ++r, ++run) {
            const int length = std::data(lengths)[size_t(run) % lengths.size()];
            rtf += formats[r];
            rtf += QByteArray(length, char('a' + run % 26));
            rtf += '}';
        }
        rtf += "\\par\n";
    }
    return rtf + '}';
}

// Blocks every text report until opened; counts the units it was given.
class GateSink final : public rtf::Sink {
public:
    void text(std::u16string_view text, const rtf::CharFormat&) override
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
        units += text.size();
    }
    void paragraphEnd(const rtf::ParaFormat&) override {}
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    size_t units = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

class FailingSink final : public rtf::Sink {
public:
    void text(std::u16string_view, const rtf::CharFormat&) override { throw std::runtime_error("no room"); }
    void paragraphEnd(const rtf::ParaFormat&) override {}
};

}  // namespace

class TestSinkRelay : public QObject {
    Q_OBJECT
private slots:
    void reportsArriveAsMade_data();
    void reportsArriveAsMade();
    void asciiMarkGoesWithTheText_data();
    void asciiMarkGoesWithTheText();
    void readerWaitsWhileBatchesAreFull_data();
    void readerWaitsWhileBatchesAreFull();
    void sinkFailureEndsTheRelay();
};

void TestSinkRelay::reportsArriveAsMade_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const QString& dir : {QStringLiteral(RTFSEARCH_TEST_DATA "/pathological"), QStringLiteral(RTFSEARCH_CORPUS)}) {
        for (const QFileInfo& info : QDir(dir).entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(info.fileName())) << file.readAll();
        }
    }
    // Runs short and long around the length from which a run is taken over
    // rather than copied, in many batches, more than can wait at a time.
    QTest::newRow("{\\b 90}{\\i 511}{512}{\\b 700}... ×3,000 paragraphs → many batches")
        << runsOf(3000, {90, 511, 512, 700, 1, 1500, 90});
    // Runs longer than a batch, whose storage is let go once replayed.
    QTest::newRow("{\\b 300,000}{\\i 5}{70,000} ×12 paragraphs → runs longer than a batch") << runsOf(12, {300000, 5, 70000});
}

void TestSinkRelay::reportsArriveAsMade()
{
    QFETCH(QByteArray, bytes);

    Recorder direct;
    const rtf::Result expected = read(bytes, direct);

    Recorder relayed;
    SinkRelay relay(relayed);
    const rtf::Result result = read(bytes, relay);
    relay.finish();

    QCOMPARE(result.error, expected.error);
    QCOMPARE(relayed.reports.size(), direct.reports.size());
    for (size_t i = 0; i < direct.reports.size(); ++i)
        QVERIFY2(relayed.reports[i] == direct.reports[i], qPrintable(QStringLiteral("report %1 (%2) differs")
                                                                         .arg(i)
                                                                         .arg(direct.reports[i].kind.c_str())));
    if (!direct.reports.empty())
        QVERIFY(relayed.thread != std::this_thread::get_id());
    QVERIFY(!direct.falseAscii);
    QVERIFY(!relayed.falseAscii);
}

void TestSinkRelay::asciiMarkGoesWithTheText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kinds");
    QTest::newRow("plain → B") << QByteArray("{\\rtf1 plain text\\par}") << QStringLiteral("B");
    QTest::newRow("pl CR LF ain → B") << QByteArray("{\\rtf1 pl\r\nain\\par}") << QStringLiteral("B");
    QTest::newRow("caf\\'e9 → T") << QByteArray("{\\rtf1 caf\\'e9\\par}") << QStringLiteral("T");
    QTest::newRow("a\\u233?b → T") << QByteArray("{\\rtf1 a\\u233?b\\par}") << QStringLiteral("T");
    QTest::newRow("a\\~b → T") << QByteArray("{\\rtf1 a\\~b\\par}") << QStringLiteral("T");
    QTest::newRow("{\\b bold}plain → BB") << QByteArray("{\\rtf1 {\\b bold}plain\\par}") << QStringLiteral("BB");
    QTest::newRow("{\\v hidden}shown → B") << QByteArray("{\\rtf1 {\\v hidden}shown\\par}") << QStringLiteral("B");
    // Joined into one run by the format they share.
    QTest::newRow("a{\\b0}\\'e9 → T") << QByteArray("{\\rtf1 a{\\b0}\\'e9\\par}") << QStringLiteral("T");
    QTest::newRow("\\'e9{\\b0}a → T") << QByteArray("{\\rtf1 \\'e9{\\b0}a\\par}") << QStringLiteral("T");
    QTest::newRow("a\\u233?{\\b0}b → T") << QByteArray("{\\rtf1 a\\u233?{\\b0}b\\par}") << QStringLiteral("T");
    QTest::newRow("a{\\b0}b, 600 units → B") << "{\\rtf1 " + QByteArray(300, 'a') + "{\\b0}" + QByteArray(300, 'b') + "\\par}"
                                           << QStringLiteral("B");
    QTest::newRow("a{\\b0}\\'e9, 600 units → T") << "{\\rtf1 " + QByteArray(599, 'a') + "{\\b0}\\'e9\\par}" << QStringLiteral("T");
    // The note's own mark is taken from the bytes before it; its text is
    // the note's, not the body's.
    QTest::newRow("x {\\super 1}{\\footnote n} → BT")
        << QByteArray("{\\rtf1 x {\\super 1}{\\footnote n}\\par}") << QStringLiteral("BT");
}

void TestSinkRelay::asciiMarkGoesWithTheText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kinds);
    Recorder direct;
    read(bytes, direct);
    QCOMPARE(direct.textKinds(), kinds);
    Recorder relayed;
    SinkRelay relay(relayed);
    read(bytes, relay);
    relay.finish();
    QCOMPARE(relayed.textKinds(), kinds);
}

void TestSinkRelay::readerWaitsWhileBatchesAreFull_data()
{
    QTest::addColumn<size_t>("runLength");
    QTest::newRow("runs of 100 units, copied") << size_t(100);
    QTest::newRow("runs of 2,000 units, taken over") << size_t(2000);
}

void TestSinkRelay::readerWaitsWhileBatchesAreFull()
{
    QFETCH(size_t, runLength);
    // Eight times what the relay may hold, while the sink takes nothing.
    const size_t runs = 8 * SinkRelay::MostHeldBytes / (runLength * sizeof(char16_t));
    GateSink sink;
    SinkRelay relay(sink);
    std::atomic<size_t> given = 0;
    std::atomic<bool> runsLeft = false;   // takeText leaves the run empty
    std::thread reader([&] {
        const rtf::CharFormat format;
        rtf::UnitBuffer run;
        for (size_t i = 0; i < runs; ++i) {
            run.append(runLength, u'x');
            relay.takeText(run, format);
            if (!run.empty())
                runsLeft = true;
            given += runLength;
        }
    });
    // Once the reader stops getting on, or is done: a relay that never made
    // it wait has taken everything by then.
    for (size_t last = size_t(-1); given != last && given < runs * runLength;) {
        last = given;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const size_t held = given * sizeof(char16_t);
    sink.open();
    reader.join();
    relay.finish();
    QVERIFY2(held <= SinkRelay::MostHeldBytes, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
    QCOMPARE(sink.units, runs * runLength);
    QVERIFY(!runsLeft);
}

void TestSinkRelay::sinkFailureEndsTheRelay()
{
    // The sink fails at once; the relay goes on draining what comes, so the
    // reader, which gives it far more than can wait, is never stuck.
    FailingSink sink;
    SinkRelay relay(sink);
    const rtf::CharFormat format;
    const std::u16string text(100, u'x');
    for (size_t i = 0; i < 4 * SinkRelay::MostHeldBytes / (text.size() * sizeof(char16_t)); ++i)
        relay.text(text, format);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, relay.finish());
}

QTEST_GUILESS_MAIN(TestSinkRelay)
#include "tst_sinkrelay.moc"
