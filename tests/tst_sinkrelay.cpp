// The relay hands a sink on another thread exactly what the reader reported,
// in the same order: every report of every real and pathological file,
// recorded through the relay, equals what the reader reports directly.

#include <QDir>
#include <QFile>
#include <QtTest>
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

    bool operator==(const Report& o) const
    {
        const auto& p = picture;
        const auto& q = o.picture;
        return kind == o.kind && text == o.text && bytes == o.bytes && chars == o.chars && paragraph == o.paragraph
            && std::tie(p.kind, p.widthPixels, p.heightPixels, p.goalWidthTwips, p.goalHeightTwips, p.scaleXPercent,
                        p.scaleYPercent)
                   == std::tie(q.kind, q.widthPixels, q.heightPixels, q.goalWidthTwips, q.goalHeightTwips,
                               q.scaleXPercent, q.scaleYPercent)
            && row == o.row && fonts == o.fonts && colors == o.colors && number == o.number;
    }
};

class Recorder final : public rtf::Sink {
public:
    std::vector<Report> reports;
    std::thread::id thread;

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

}  // namespace

class TestSinkRelay : public QObject {
    Q_OBJECT
private slots:
    void reportsArriveAsMade_data();
    void reportsArriveAsMade();
};

void TestSinkRelay::reportsArriveAsMade_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& dir : {QStringLiteral(RTFSEARCH_TEST_DATA "/pathological"), QStringLiteral(RTFSEARCH_CORPUS)}) {
        for (const QFileInfo& info : QDir(dir).entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(info.fileName())) << info.filePath();
    }
}

void TestSinkRelay::reportsArriveAsMade()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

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
}

QTEST_GUILESS_MAIN(TestSinkRelay)
#include "tst_sinkrelay.moc"
