// The reader against small fixtures, one rule per row, and against the public
// corpus of real files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <vector>

#include "rtf/tokenizer.h"
#include "tst_rtfsink.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the bytes and gives back the plain text the sink gathered. The reader's result is dropped,
// so rows that go through here check the text alone; errors and warnings are checked in results().
QString readText(const QByteArray& rtfBytes)
{
    RecordingSink sink;
    readRtf(rtfBytes, sink);
    return sink.plain;
}

// Reads the bytes and gives back the sink's events as one line, in the notation described at
// trace_data(). As in readText(), the reader's result is dropped.
QString traceOf(const QByteArray& rtfBytes)
{
    RecordingSink sink;
    readRtf(rtfBytes, sink);
    return sink.line();
}

// A recording sink that also keeps the characters of each text event. classesOf() pairs texts[i]
// with runs[i], so the two lists have to grow together: the override adds its string and then
// hands the same event on to the base class.
class TextSink : public RecordingSink {
public:
    QStringList texts;
    void text(std::u16string_view t, const rtf::CharFormat& f) override
    {
        texts << str(t);
        RecordingSink::text(t, f);
    }
};

// What each class of characters shows in, run by run: "text lo(...) db(...)",
// with hi(...) where high-ANSI differs from low-ANSI, rtl(...) where
// right-to-left text differs from the run's own, and the run's CJK
// languages. A class's font is its table index, "-" for none.
QString classesOf(const QByteArray& rtfBytes)
{
    TextSink sink;
    readRtf(rtfBytes, sink);
    // Writes one class's look as a comma-separated list, naming what differs from the plain look.
    // The font comes first and is always there; 24 half points (12 pt) is the default size and is
    // left out, so \fs20 gives "fs20" and \fs24 gives nothing. A negative font index means that
    // the class has no font and is written "-".
    const auto look = [](const rtf::CharFormat& f) {
        QStringList parts{f.font < 0 ? u"-"_s : u"f%1"_s.arg(f.font)};
        if (f.bold) parts << u"b"_s;
        if (f.italic) parts << u"i"_s;
        if (f.underline != rtf::Underline::None) parts << u"ul"_s;
        if (f.halfPoints != 24) parts << u"fs%1"_s.arg(f.halfPoints);
        return parts.join(u',');
    };
    QStringList runs;
    // The text is fetched with value(), which gives an empty string where the index has no text,
    // so a mismatch of the two lists shows as a run without characters and not as an assertion.
    for (size_t i = 0; i < sink.runs.size(); ++i) {
        const rtf::CharFormat& f = sink.runs[i];
        const QString low = look(f.forClass(rtf::CharClass::Low));
        const QString high = look(f.forClass(rtf::CharClass::High));
        QString run = u"%1 lo(%2)"_s.arg(sink.texts.value(qsizetype(i)), low);
        if (high != low)
            run += u" hi(%1)"_s.arg(high);
        // The East-Asian look is written for every run, equal or not, while hi(...) and rtl(...)
        // appear when they differ. A bare "x lo(f0) db(f0)" therefore also says that high-ANSI and
        // right-to-left text look like the rest.
        run += u" db(%1)"_s.arg(look(f.forClass(rtf::CharClass::Double)));
        const QString rtl = look(f.forClass(rtf::CharClass::RightToLeft));
        // Right-to-left text is compared with the unmarked class, the run's own look, and not with
        // low-ANSI. For {\rtlch\f2\b x} both are f2 bold, so no rtl(...) is written although the
        // words came after \rtlch.
        if (rtl != look(f.forClass(rtf::CharClass::Unmarked)))
            run += u" rtl(%1)"_s.arg(rtl);
        if (f.language)
            run += u" lang%1"_s.arg(f.language);
        if (f.eastAsianLanguage)
            run += u" fe%1"_s.arg(f.eastAsianLanguage);
        runs << run;
    }
    return runs.join(u" | ");
}

// Where the reader reports progress: at the first token that starts at or
// after each step of a megabyte from the last report. inText: some step
// falls inside a text token.
std::vector<size_t> progressSteps(const QByteArray& rtf, bool& inText)
{
    // One token's place in the input: its first byte, the offset just after it, and whether it is
    // text.
    struct Span {
        size_t start;
        size_t end;
        bool text;
    };
    std::vector<Span> tokens;
    rtf::Tokenizer tokenizer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.constData()), size_t(rtf.size())));
    // After next() the tokenizer stands behind the token it returned, so its offset is that
    // token's end. The End token stops the loop and is not stored, so the end of the input is
    // never expected as a progress report.
    for (rtf::Token t = tokenizer.next(); t.type != rtf::TokenType::End; t = tokenizer.next())
        tokens.push_back({t.offset, tokenizer.offset(), t.type == rtf::TokenType::Text});
    std::vector<size_t> expected;
    inText = false;
    const size_t step = size_t(1) << 20;
    // The loop has no condition of its own; it ends when no token starts at or after the next
    // step. Input shorter than a megabyte therefore expects no report at all.
    for (size_t next = step;;) {
        // The binary search needs the spans ordered by start, which holds because they were stored
        // in reading order. It finds the first token starting at or after the step: with tokens at
        // 1048570 and 1048580, the step 1048576 gives 1048580.
        const auto it = std::lower_bound(tokens.begin(), tokens.end(), next,
                                         [](const Span& span, size_t offset) { return span.start < offset; });
        if (it == tokens.end())
            break;
        // The token before the one found started before the step; if it is text and ends past the
        // step, the step fell inside it. A text ending exactly on the step does not count, since
        // the next token can start right there.
        if (it != tokens.begin() && std::prev(it)->text && std::prev(it)->end > next)
            inText = true;
        expected.push_back(it->start);
        // The next step is counted from the token that was reported, not from the step that led to
        // it, so lateness adds up: a report at 1048580 puts the next step at 2097156 and not at
        // 2097152.
        next = it->start + step;
    }
    return expected;
}

// Each row as the sink got it: "l-108/108 h-400 hdr: 1000TB 2000L#ff0000",
// the level first for a nested row ("n2 ..."); a cell's right edge, the
// sides that draw a line, m/c for \clmgf/\clmrg, v/V for \clvmgf/\clvmrg,
// C/B for a centred or bottom alignment, its shading.
QString rowsOf(const RecordingSink& sink)
{
    // One string per row, in the order the sink got them, which puts a nested row before the outer
    // row that holds it. The strings are joined so that a whole table can be compared in one line.
    QStringList rows;
    for (const rtf::RowFormat& r : sink.rows) {
        QString row = r.level > 1 ? u"n%1 "_s.arg(r.level) : QString();
        row += r.alignment == rtf::Alignment::Center ? u'c' : r.alignment == rtf::Alignment::Right ? u'r' : u'l';
        row += u"%1/%2"_s.arg(r.leftTwips).arg(r.gapTwips);
        // Height and header mark are written when set, so a plain row stays short: "l0/0: 100" is
        // left-aligned, with no indent, gap or height, and one cell ending at 100 twips.
        if (r.heightTwips != 0)
            row += u" h%1"_s.arg(r.heightTwips);
        if (r.header)
            row += u" hdr"_s;
        row += u':';
        for (const rtf::CellDef& c : r.cells) {
            row += u" %1"_s.arg(c.rightTwips);
            if (c.borderTop) row += u'T';
            if (c.borderLeft) row += u'L';
            if (c.borderBottom) row += u'B';
            if (c.borderRight) row += u'R';
            if (c.mergeFirst) row += u'm';
            if (c.mergeContinue) row += u'c';
            if (c.verticalMerge == rtf::CellVerticalMerge::First) row += u'v';
            if (c.verticalMerge == rtf::CellVerticalMerge::Continue) row += u'V';
            if (c.verticalAlign == rtf::CellAlignment::Center) row += u'C';
            // The letter B has two uses, told apart by where it stands: before the merge letters
            // it is the bottom border, after them the bottom alignment. "200cB" is a cell that
            // continues a merge and is aligned to the bottom.
            if (c.verticalAlign == rtf::CellAlignment::Bottom) row += u'B';
            if (!c.shading.isAutomatic()) row += u"#%1"_s.arg(c.shading.rgb, 6, 16, QChar(u'0'));
        }
        rows << row;
    }
    return rows.join(u" | ");
}

// The same document with an ignored word of its own after every \trowd and
// every \pard, so that no row definition or paragraph opening repeats
// another byte for byte and each is read word by word.
QByteArray withDefinitionsAllDifferent(const QByteArray& rtf)
{
    // Copies the input piece by piece, each piece ending just after a \trowd or \pard, and puts a
    // numbered word behind it. One counter serves both words, so \trowd...\pard becomes
    // \trowd\zzrow1...\pard\zzpara2 and no number comes twice.
    QByteArray out;
    int n = 0;
    for (qsizetype from = 0;;) {
        const qsizetype row = rtf.indexOf("\\trowd", from);
        const qsizetype para = rtf.indexOf("\\pard", from);
        // Takes whichever word comes first. indexOf() gives -1 for a word that does not occur
        // again, so a plain minimum would pick the missing one; the two tests before it rule that
        // out, and -1 remains only when both are missing.
        const qsizetype at = row < 0 ? para : para < 0 ? row : std::min(row, para);
        if (at < 0) {
            out += rtf.mid(from);
            return out;
        }
        // The lengths of the two words with their backslash: 6 for \trowd and 5 for \pard.
        const qsizetype end = at + (at == row ? 6 : 5);
        out += rtf.mid(from, end - from);
        // At the end of the input a blank stands in for the missing character, so that a document
        // cut off right after \trowd or \pard still gets its extra word.
        const char next = end < rtf.size() ? rtf[end] : ' ';
        // A letter right after the match means that the file has a longer control word which
        // merely begins with these characters. Putting a word in there would cut the name in two
        // and change the document, so such a place is copied as it is.
        if (!std::isalpha(static_cast<unsigned char>(next)))
            out += (at == row ? "\\zzrow" : "\\zzpara") + QByteArray::number(++n);
        from = end;
    }
}

// Whether the sink got from rtf what it gets when every row definition and
// paragraph opening is read word by word: the events, the rows, the paragraphs' and runs' formats.
void compareWithWordByWord(const QByteArray& rtf, const RecordingSink& sink)
{
    // The sink passed in was filled from the input as it stands, this one from the input made free
    // of repeats. The QCOMPARE and QVERIFY macros leave just this helper when they fail, so a
    // caller that goes on afterwards has to ask QTest::currentTestFailed(), as corpus() does.
    RecordingSink reference;
    readRtf(withDefinitionsAllDifferent(rtf), reference);
    // The events alone would not show a wrong indent or cell border, so rows, paragraph formats
    // and run formats are compared too. The plain text is left out; corpus() hands in sinks with
    // other cell marks than the reference has.
    QCOMPARE(sink.line(), reference.line());
    QCOMPARE(rowsOf(sink), rowsOf(reference));
    QVERIFY(sink.paragraphs == reference.paragraphs);
    QVERIFY(sink.runs == reference.runs);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and pairs each name_data() with
// the test name(): the first fills a table, the second runs once per row and fetches its columns
// with QFETCH. A slot without such a partner runs once. A new test has to be declared among the
// private slots to be run at all.
class TestRtfReader : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void trace_data();
    void trace();
    void associatedProperties_data();
    void associatedProperties();
    void paragraphFormat();
    void paragraphBorders_data();
    void paragraphBorders();
    void characterFormat();
    void fontTable();
    void colorTable();
    void styles();
    void lists_data();
    void lists();
    void defaultTab_data();
    void defaultTab();
    void notes_data();
    void notes();
    void noteNumbering_data();
    void noteNumbering();
    void tables();
    void cellBorders_data();
    void cellBorders();
    void repeatedRowDefinitions_data();
    void repeatedRowDefinitions();
    void repeatedParagraphOpenings_data();
    void repeatedParagraphOpenings();
    void pictures_data();
    void pictures();
    void results_data();
    void results();
    void pathological_data();
    void pathological();
    void randomBytes();
    void nestingCap();
    void cellsCapped();
    void progressAndCancel();
    void progressInUnicodeText_data();
    void progressInUnicodeText();
    void progressInAsciiText_data();
    void progressInAsciiText();
    void progressInTables();
    void corpus_data();
    void corpus();
};

void TestRtfReader::text_data()
{
    // Expected texts end in a line end even where the fixture has no closing \par, because the
    // reader ends the paragraph still open when the document ends. "{\rtf1 a\par b}" thus gives
    // "a\nb\n".
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text, \\par") << QByteArray(R"rtf({\rtf1 Hello\par World\par})rtf") << u"Hello\nWorld\n"_s;
    QTest::newRow("line end in source is not text") << QByteArray("{\\rtf1 Bug\r\nTest\\par}") << u"BugTest\n"_s;
    QTest::newRow("last paragraph without \\par") << QByteArray(R"rtf({\rtf1 a\par b})rtf") << u"a\nb\n"_s;
    // Two blanks follow \b0: the first belongs to the control word and vanishes, the second is
    // text. With one blank too many taken, the words would run together as "boldtwo".
    QTest::newRow("space after word is a delimiter") << QByteArray(R"rtf({\rtf1 \b bold\b0  two})rtf") << u"bold two\n"_s;
    // code pages
    QTest::newRow("cp1252 \\'e9 by default") << QByteArray(R"rtf({\rtf1\ansi caf\'e9})rtf") << u"café\n"_s;
    QTest::newRow("\\ansicpg1251 \\'c0") << QByteArray(R"rtf({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})rtf") << u"При\n"_s;
    QTest::newRow("\\mac: \\'8e is e-acute") << QByteArray(R"rtf({\rtf1\mac caf\'8e})rtf") << u"café\n"_s;
    // The two bytes of a character come in separate escapes, so they have to be gathered before
    // the code page sees them: a4 a4 gives 中 and a4 e5 gives 文. Decoded one by one, each lead byte
    // would lack its trail byte.
    QTest::newRow("Big5 pair as two \\'hh") << QByteArray(R"rtf({\rtf1\ansi\ansicpg950 \'a4\'a4\'a4\'e5})rtf") << u"中文\n"_s;
    // The trail byte may be a plain ASCII letter: a5 followed by H (48) is one character. The
    // letter after a \'hh escape therefore cannot be passed on as text before the byte in front of
    // it is settled.
    QTest::newRow("Big5 pair as \\'hh + letter") << QByteArray(R"rtf({\rtf1\ansi\ansicpg950 \'a5H})rtf") << u"以\n"_s;
    QTest::newRow("Big5 font charset over \\ansicpg1252")
        << QByteArray(R"rtf({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset136 MingLiU;}}\f1 \'a4\'a4\f0 \'a9})rtf")
        << u"中©\n"_s;
    QTest::newRow("\\fcharset0 in a cp950 document is Latin-1")
        << QByteArray(R"rtf({\rtf1\ansi\ansicpg950{\fonttbl{\f0\fcharset0 Helvetica;}}\f0 \'a9 2004})rtf") << u"© 2004\n"_s;
    QTest::newRow("Shift-JIS font charset over \\ansicpg1252")
        << QByteArray(R"rtf({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'82\'a0\'82\'a2})rtf") << u"あい\n"_s;
    QTest::newRow("\\cpg65001 font: UTF-8 bytes")
        << QByteArray(R"rtf({\rtf1\ansi{\fonttbl{\f0\cpg65001 X;}}\f0 \'e6\'97\'a5})rtf") << u"日\n"_s;
    QTest::newRow("\\cpg over \\fcharset")
        << QByteArray(R"rtf({\rtf1\ansi{\fonttbl{\f0\fcharset0\cpg1251 X;}}\f0 \'c0})rtf") << u"А\n"_s;
    // No \f appears in the text, so the byte c0 can get its Cyrillic reading from nowhere but
    // \deff1, whose font has \fcharset204.
    QTest::newRow("\\deff font's code page without \\f")
        << QByteArray(R"rtf({\rtf1\ansi\deff1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\'c0})rtf") << u"А\n"_s;
    QTest::newRow("font code page scoped by group")
        << QByteArray(R"rtf({\rtf1\ansi{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\f0 {\f1 \'c0}\'c0})rtf") << u"АÀ\n"_s;
    QTest::newRow("raw 8-bit text in cp1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}") << u"При\n"_s;
    // An escaped backslash counts as the byte 5c, which is a valid trail byte in Shift-JIS. After
    // \'95 it completes the pair 95 5c and gives 表; taken as a character of its own it would leave
    // a broken lead byte and a backslash.
    QTest::newRow("escaped \\\\ as Shift-JIS trail byte")
        << QByteArray(R"rtf({\rtf1\ansi\ansicpg932 \'95\\})rtf") << u"表\n"_s;
    QTest::newRow("lone lead byte → U+FFFD") << QByteArray(R"rtf({\rtf1\ansi\ansicpg950 \'a4\par})rtf") << u"\uFFFD\n"_s;
    QTest::newRow("\\'0d and \\'0a are no break") << QByteArray(R"rtf({\rtf1 a\'0d\'0ab})rtf") << u"ab\n"_s;
    // 8233 is U+2029, the paragraph separator. Such characters are dropped with no blank put in
    // their place, so that a break in the text comes from the reader's own events and not from a
    // stray character.
    QTest::newRow("\\u10 and \\u8233 are no break") << QByteArray(R"rtf({\rtf1\uc0 a\u10 b\u8233 c})rtf") << u"abc\n"_s;
    QTest::newRow("\\'00 is no text") << QByteArray(R"rtf({\rtf1 a\'00b})rtf") << u"ab\n"_s;
    // Unicode
    QTest::newRow("\\u with ? fallback") << QByteArray(R"rtf({\rtf1\uc1 \u945?x})rtf") << u"αx\n"_s;
    QTest::newRow("\\u negative") << QByteArray(R"rtf({\rtf1\uc1 \u-3913?})rtf") << u"\uF0B7\n"_s;
    QTest::newRow("\\uc2 skips two \\'hh") << QByteArray(R"rtf({\rtf1\uc2 \u228\'e4\'e4a})rtf") << u"äa\n"_s;
    QTest::newRow("\\uc0 skips nothing") << QByteArray(R"rtf({\rtf1\uc0 \u228 a})rtf") << u"äa\n"_s;
    QTest::newRow("\\uc scoped by group") << QByteArray(R"rtf({\rtf1\uc1 {\uc2 \u228 xy}\u228 xy})rtf") << u"ääy\n"_s;
    // The fallback here is the word \emdash, which would itself show a dash. It has to be counted
    // as one unit and dropped, otherwise the text would have two dashes.
    QTest::newRow("\\uc counts a control word as one") << QByteArray(R"rtf({\rtf1\uc1 \u8212\emdash x})rtf") << u"—x\n"_s;
    // Five units are to be skipped but the group closes first. The rest of the count must not
    // carry over the brace, or b and c would be lost.
    QTest::newRow("skip ends with the group") << QByteArray(R"rtf({\rtf1\uc5 {\u945}bc})rtf") << u"αbc\n"_s;
    QTest::newRow("\\uc huge: skip ends with the run") << QByteArray(R"rtf({\rtf1\uc2147483647 \u945 abc{}def})rtf") << u"αdef\n"_s;
    // -10179 is D83D and -9047 is DCA9, the two halves of U+1F4A9. The fallback between them
    // belongs to the first half and does not part them.
    QTest::newRow("surrogate pair joined") << QByteArray(R"rtf({\rtf1\uc1 \u-10179?\u-9047?})rtf") << u"\U0001F4A9\n"_s;
    QTest::newRow("unpaired high surrogate → U+FFFD") << QByteArray(R"rtf({\rtf1\uc0 \u-10179 a})rtf") << u"\uFFFDa\n"_s;
    QTest::newRow("unpaired low surrogate → U+FFFD") << QByteArray(R"rtf({\rtf1\uc0 \u-9047 a})rtf") << u"\uFFFDa\n"_s;
    // Numbers beyond 16 bits keep their low 16 bits: 65601 - 65536 = 65, the letter A.
    QTest::newRow("\\u65 wraps \\u65601") << QByteArray(R"rtf({\rtf1\uc0 \u65601})rtf") << u"A\n"_s;
    QTest::newRow("\\u-2147483648 is NUL: nothing") << QByteArray(R"rtf({\rtf1\uc0 a\u-2147483648 b})rtf") << u"ab\n"_s;
    QTest::newRow("\\uc0 run \\u20013\\u25991 x") << QByteArray(R"rtf({\rtf1\uc0 \u20013\u25991 x})rtf") << u"中文x\n"_s;
    QTest::newRow("\\uc2 run with \\'hh fallbacks")
        << QByteArray(R"rtf({\rtf1\uc2 \u20013\'a4\'a4\u25991\'a4\'e5x})rtf") << u"中文x\n"_s;
    QTest::newRow("negative run \\u-28023?\\u-27663?") << QByteArray(R"rtf({\rtf1\uc1 \u-28023?\u-27663?})rtf") << u"\u9289\u93F1\n"_s;
    QTest::newRow("\\uc3 fallback cut by }, text after shown")
        << QByteArray(R"rtf({\rtf1\uc3 {\u20013?}ab\u25991 ???c})rtf") << u"中ab文c\n"_s;
    QTest::newRow("\\uc2 fallback cut by {") << QByteArray(R"rtf({\rtf1\uc2 \u945?{x}y})rtf") << u"αxy\n"_s;
    QTest::newRow("\\uc2 cut by { in a run, next group too")
        << QByteArray(R"rtf({\rtf1\uc2 \u945?{\u946?}c})rtf") << u"αβc\n"_s;
    QTest::newRow("control word as fallback mid-run")
        << QByteArray(R"rtf({\rtf1\uc1 \u20013\'a4\u25991\emdash\u-28023?x})rtf") << u"中文\u9289x\n"_s;
    // The broken escape \'4 still counts as one unit of the fallback, x is the second, and y is
    // the first character that shows.
    QTest::newRow("\\uc2: broken \\'4 and x as fallback") << QByteArray(R"rtf({\rtf1\uc2 \u945\'4xy})rtf") << u"αy\n"_s;
    QTest::newRow("\\uc2 fallback \\'a4 cut by {") << QByteArray(R"rtf({\rtf1\uc2 \u945\'a4{x}y})rtf") << u"αxy\n"_s;
    QTest::newRow("\\uc2: control word and ? both fallback") << QByteArray(R"rtf({\rtf1\uc2 \u20013\emdash?x})rtf") << u"中x\n"_s;
    QTest::newRow("\\u in a fallback is dropped") << QByteArray(R"rtf({\rtf1\uc2 \u20013?\u25991 x\u945?})rtf") << u"中xα\n"_s;
    QTest::newRow("text after the fallback, then more \\u")
        << QByteArray(R"rtf({\rtf1\uc1 \u945?abc\u946?d\u947?})rtf") << u"αabcβdγ\n"_s;
    QTest::newRow("8-bit text after the fallback") << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\uc1 \\u945?\xcf\\u946?\xf0}")
                                                   << u"αПβр\n"_s;
    QTest::newRow("\\uc2: 8-bit byte and text as fallback")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\uc2 \\u945\xcf" "ab\\u946?\xf0x}") << u"αbβx\n"_s;
    QTest::newRow("breaks in a run dropped") << QByteArray(R"rtf({\rtf1\uc1 \u945?\u10?\u8233?\u13?\u946?})rtf") << u"αβ\n"_s;
    QTest::newRow("line ends between escapes") << QByteArray("{\\rtf1\\uc1 \\u945?\r\n\\u946\r\n?\\u947?}") << u"αβγ\n"_s;
    QTest::newRow("\\u without number after a run") << QByteArray(R"rtf({\rtf1\uc1 \u945?\u-x})rtf") << u"αx\n"_s;
    QTest::newRow("\\ul after a run is no \\u") << QByteArray(R"rtf({\rtf1\uc1 \u945?\ul x\ul0 })rtf") << u"αx\n"_s;
    // Numbers too long for 32 bits stop at the limits before their low 16 bits are taken: the
    // first becomes 2147483647 and gives FFFF, the second becomes -2147483648 and gives 0, which
    // shows nothing. Leading zeros do no harm, so the third is 65, an A.
    QTest::newRow("huge numbers in a run") << QByteArray(R"rtf({\rtf1\uc0 \u945\u99999999999 \u-99999999999 \u00000000065 x})rtf")
                                           << u"α\uFFFFAx\n"_s;
    QTest::newRow("\\uc changed between escapes") << QByteArray(R"rtf({\rtf1\uc1 \u945?\uc2\u946??\uc0\u947 x})rtf") << u"αβγx\n"_s;
    // The low half comes after a fallback that is a control word. Skipping that word must leave
    // the waiting high half alone, or the pair would come out as two U+FFFD.
    QTest::newRow("surrogates: high in a run, low after a control-word fallback")
        << QByteArray(R"rtf({\rtf1\uc1 \u945?\u-10179\emdash\u-9047?})rtf") << u"α\U0001F4A9\n"_s;
    QTest::newRow("surrogates: high before text, low after") << QByteArray(R"rtf({\rtf1\uc1 \u-10179?ab\u-9047?})rtf")
                                                             << u"\uFFFDab\uFFFD\n"_s;
    // A group boundary parts the halves for good: each becomes its own U+FFFD, as with text
    // standing between them in the rows around this one.
    QTest::newRow("surrogates: pair split by a group") << QByteArray(R"rtf({\rtf1\uc1 \u-10179?{\u-9047?}})rtf")
                                                       << u"\uFFFD\uFFFD\n"_s;
    QTest::newRow("surrogates: pair split by \\'hh text") << QByteArray(R"rtf({\rtf1\uc0 \u-10179\'41\u-9047 })rtf")
                                                          << u"\uFFFDA\uFFFD\n"_s;
    QTest::newRow("surrogates: two highs, then a pair") << QByteArray(R"rtf({\rtf1\uc1 \u-10179?\u-10179?\u-9047?})rtf")
                                                        << u"\uFFFD\U0001F4A9\n"_s;
    // The same far from the input's end, where runs are read a batch at a time.
    QTest::newRow("run: pair, lone high, NUL, \\u10, then text")
        << QByteArray(R"rtf({\rtf1\uc1 \u945?\u-10179?\u-9047?\u-10179?\u946?\u0?\u10?\u947? and text after it})rtf")
        << u"α\U0001F4A9\uFFFDβγ and text after it\n"_s;
    QTest::newRow("run: eight digits amid it") << QByteArray(R"rtf({\rtf1\uc1 \u945?\u00000000946?\u947? and text after it})rtf")
                                               << u"αβγ and text after it\n"_s;
    QTest::newRow("run of 600 \\u945?") << "{\\rtf1\\uc1 " + QByteArray("\\u945?").repeated(600) + " and text after it}"
                                         << QString(600, QChar(0x03B1)) + u" and text after it\n"_s;
    QTest::newRow("hidden run dropped") << QByteArray(R"rtf({\rtf1\uc1 a{\v\u945?\u946?}b\v\u947?\v0\u948?})rtf") << u"abδ\n"_s;
    QTest::newRow("run in a skipped destination") << QByteArray(R"rtf({\rtf1\uc1 {\*\generator \u945?\u946?;}x})rtf") << u"x\n"_s;
    QTest::newRow("run in an unknown \\* destination") << QByteArray(R"rtf({\rtf1\uc1 {\*\foo \u945?\u946?}x})rtf") << u"x\n"_s;
    QTest::newRow("run in a field result") << QByteArray(R"rtf({\rtf1\uc1 {\field{\*\fldinst \u945?}{\fldrslt \u946?\u947?}}})rtf")
                                           << u"βγ\n"_s;
    QTest::newRow("run after \\* word") << QByteArray(R"rtf({\rtf1\uc1 \*\u945?\u946?})rtf") << u"αβ\n"_s;
    {
        // Longer than any batch the reader takes at once, with a surrogate
        // pair at every position mod 4 and \'hh fallbacks.
        QByteArray rtf = "{\\rtf1\\uc2 ";
        QString expected;
        for (int i = 0; i < 1200; ++i) {
            if (i % 97 == 0) {
                rtf += "\\u-10179\\'3f\\'3f\\u-9047??";
                expected += u"\U0001F4A9"_s;
            } else {
                const int unit = 0x4E00 + i;
                rtf += "\\u" + QByteArray::number(unit > 0x7FFF ? unit - 0x10000 : unit) + (i % 3 ? "??" : "\\'a4\\'a4");
                expected += QChar(unit);
            }
            // Two line ends, after i = 499 and i = 999, have to pass without a trace in the text.
            if (i % 500 == 499)
                rtf += "\r\n";
        }
        rtf += "}";
        QTest::newRow("1200 escapes, pairs and \\'hh") << rtf << expected + "\n";
    }
    {
        // 255 single units put the high half of the first pair in place 256 and its low half in
        // place 257. A reader that works through 256 units at a time must hold the high half over
        // to its next batch.
        QByteArray rtf = "{\\rtf1\\uc1 ";
        QString expected;
        for (int i = 0; i < 255; ++i) {
            rtf += "\\u945?";
            expected += u"α"_s;
        }
        for (int i = 0; i < 3; ++i) {
            rtf += "\\u-10179?\\u-9047?";
            expected += u"\U0001F4A9"_s;
        }
        rtf += "}";
        QTest::newRow("pair across the 256th unit") << rtf << expected + "\n";
    }
    QTest::newRow("\\upr: the \\ud part") << QByteArray(R"rtf({\rtf1{\upr{ansi}{\*\ud{uni\u945?}}}})rtf") << u"uniα\n"_s;
    // symbols
    QTest::newRow("symbol words")
        << QByteArray(R"rtf({\rtf1 a\tab b\line c\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})rtf")
        << u"a\tb\u2028c—–•‘’“”\n"_s;
    // \~ is the no-break space, \- the soft hyphen and \_ the no-break hyphen, U+2011. Escaped
    // braces and the escaped backslash come through as themselves.
    QTest::newRow("control symbols") << QByteArray(R"rtf({\rtf1 \~\-\_\{\}\\})rtf") << u"\u00A0\u00AD\u2011{}\\\n"_s;
    QTest::newRow("spaces and joiners") << QByteArray(R"rtf({\rtf1 \emspace\enspace\zwj\zwnj})rtf") << u"\u2003\u2002\u200D\u200C\n"_s;
    QTest::newRow("backslash-newline is \\par") << QByteArray("{\\rtf1 a\\\nb}") << u"a\nb\n"_s;
    // hidden and skipped text
    QTest::newRow("hidden text dropped") << QByteArray(R"rtf({\rtf1 a{\v secret}b\v c\v0 d})rtf") << u"abd\n"_s;
    QTest::newRow("\\plain ends hidden") << QByteArray(R"rtf({\rtf1 \v x\plain y})rtf") << u"y\n"_s;
    QTest::newRow("unknown \\* skipped") << QByteArray(R"rtf({\rtf1 a{\*\unknownthing b{c}}d})rtf") << u"ad\n"_s;
    QTest::newRow("unknown word without \\* ignored, text kept") << QByteArray(R"rtf({\rtf1 a{\unknownthing b}c})rtf") << u"abc\n"_s;
    QTest::newRow("info, header, footer, annotation; a footnote is no body text")
        << QByteArray(R"rtf({\rtf1{\info{\title T}{\author A}}{\header H}{\footer F}a{\footnote N}{\*\annotation X}b})rtf")
        << u"ab\n"_s;
    QTest::newRow("tables are not text")
        << QByteArray(R"rtf({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}}x})rtf")
        << u"x\n"_s;
    QTest::newRow("themedata, datastore, generator") << QByteArray(R"rtf({\rtf1{\*\themedata 504b}{\*\datastore 0102}{\*\generator G;}x})rtf") << u"x\n"_s;
    // The five bytes of \bin5 are "}{\pa", so the braces among them are data. If the skipped group
    // did not honour the count, the first brace would close it early and the rest would be read as
    // document.
    QTest::newRow("\\bin inside skipped destination")
        << QByteArray("{\\rtf1 a{\\*\\shprslt\\bin5 }{\\pa}b}") << u"ab\n"_s;
    // The three bytes are "x}y"; the brace in the middle must not close the document, or b would
    // be lost.
    QTest::newRow("\\bin in body is skipped") << QByteArray("{\\rtf1 a\\bin3 x}yb}") << u"ab\n"_s;
    QTest::newRow("\\nonshppict skipped, \\shppict kept")
        << QByteArray(R"rtf({\rtf1 a{\*\shppict{\pict\pngblip 00}}{\nonshppict{\pict\wmetafile8 00}}b})rtf") << u"ab\n"_s;
    QTest::newRow("\\nonesttables fallback skipped") << QByteArray(R"rtf({\rtf1 a{\nonesttables x\par}b})rtf") << u"ab\n"_s;
    // fields
    QTest::newRow("field result shown, instruction not")
        << QByteArray(R"rtf({\rtf1 {\field{\*\fldinst PAGE}{\fldrslt 3}}})rtf") << u"3\n"_s;
    QTest::newRow("\\fldinst without \\*") << QByteArray(R"rtf({\rtf1 {\field{\fldinst DATE}{\fldrslt today}}})rtf") << u"today\n"_s;
    // lists
    QTest::newRow("\\listtext shown") << QByteArray(R"rtf({\rtf1{\listtext 1.\tab}Item\par})rtf") << u"1.\tItem\n"_s;
    QTest::newRow("\\pntext shown") << QByteArray(R"rtf({\rtf1{\pntext\f1\'b7\tab}Item\par})rtf") << u"·\tItem\n"_s;
    QTest::newRow("\\pn text not shown") << QByteArray(R"rtf({\rtf1{\*\pn\pnlvlblt{\pntxtb X}}Item\par})rtf") << u"Item\n"_s;
    // structure
    QTest::newRow("\\sect and \\page end a paragraph") << QByteArray(R"rtf({\rtf1 a\sect b\page c})rtf") << u"a\nb\nc\n"_s;
    QTest::newRow("\\page after \\par adds no paragraph") << QByteArray(R"rtf({\rtf1 a\par\page b})rtf") << u"a\nb\n"_s;
    // In the plain text each cell ends in a tab and the row in a line end, hence "b" followed by a
    // tab and then the line end.
    QTest::newRow("cells and rows") << QByteArray(R"rtf({\rtf1\trowd\cellx1\cellx2\intbl a\cell b\cell\row c\par})rtf") << u"a\tb\t\nc\n"_s;
    QTest::newRow("document ends at its last brace") << QByteArray(R"rtf({\rtf1 a}b)rtf") << u"a\n"_s;
    // ASCII text is widened as it is read; anything else in or next to it
    // still reaches the code page with the bytes around it.
    const QByteArray x3000(3000, 'x');
    QTest::newRow("x*3000: longer than one widening") << "{\\rtf1 " + x3000 + "\\par}" << QString(x3000) + u"\n"_s;
    QTest::newRow("x*3000 to the end of the input") << "{\\rtf1 " + x3000 << QString(x3000) + u"\n"_s;
    // The literal is split before "cd" because c and d are hex digits and would be swallowed by
    // \xa4. The twenty ASCII letters can be widened directly, but the two bytes behind them have
    // to reach the code page as a pair.
    QTest::newRow("Big5 byte pair raw after 20 ASCII bytes")
        << QByteArray("{\\rtf1\\ansi\\ansicpg950 xxxxxxxxxxxxxxxxxxxx\xa4\xa4" "cd}") << u"xxxxxxxxxxxxxxxxxxxx中cd\n"_s;
    // The lead byte stands raw at the end of a long text and its trail byte in an escape, two
    // different tokens. The byte has to wait for the escape instead of being decoded with the text
    // before it.
    QTest::newRow("x*3000, raw Big5 lead byte, \\'a4 trail")
        << "{\\rtf1\\ansi\\ansicpg950 " + x3000 + "\xa4\\'a4}" << QString(x3000) + u"中\n"_s;
    QTest::newRow("\\'a4\\'a4 between ASCII") << QByteArray(R"rtf({\rtf1\ansi\ansicpg950 ab\'a4\'a4cd})rtf") << u"ab中cd\n"_s;
    QTest::newRow("ASCII then \\'e9 in cp1251") << QByteArray(R"rtf({\rtf1\ansi\ansicpg1251 abc\'e9def})rtf") << u"abcйdef\n"_s;
    // No blank stands after the number, so a and b are the two fallback units, and the blank after
    // them is text: the result is " cd" behind the character.
    QTest::newRow("\\uc2\\u20013ab cd: fallback taken from the text") << QByteArray(R"rtf({\rtf1\uc2\u20013ab cd})rtf") << u"中 cd\n"_s;
    QTest::newRow("\\uc3 fallback over a line end") << QByteArray("{\\rtf1\\uc3\\u20013a\r\nbcdef}") << u"中def\n"_s;
    QTest::newRow("lone high surrogate before ASCII") << QByteArray(R"rtf({\rtf1\uc0\u55357 ab})rtf") << u"\uFFFDab\n"_s;
    QTest::newRow("\\bin between ASCII texts") << QByteArray("{\\rtf1 ab\\bin3 {}\\cd}") << u"abcd\n"_s;
    QTest::newRow("hidden ASCII text") << QByteArray(R"rtf({\rtf1 a{\v hidden}b})rtf") << u"ab\n"_s;
    // A control symbol takes no blank as its delimiter, so all three blanks after \* are text. The
    // mark still holds for the word after them, so the group is skipped from \foo on.
    QTest::newRow("\\* then blanks: they are text, the group still skipped")
        << QByteArray(R"rtf({\rtf1 a{\*   \foo x}b})rtf") << u"a   b\n"_s;
}

void TestRtfReader::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(readText(rtf), expected);
}

void TestRtfReader::trace_data()
{
    // The events in the order they came: T"..." is text with its format in brackets, P a
    // paragraph's end, C a cell's end, R(n) a row's end with the number of cells its definition
    // has, S a section's end, L<target> and /L a link, and I0(2) a picture's kind and its size in
    // bytes. C2 and R2 belong to a nested table of level 2.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("runs split by format") << QByteArray(R"rtf({\rtf1 a{\b b}c\par})rtf") << uR"(T"a" T"b"[b] T"c" P)"_s;
    // Braces alone do not split the text, and neither does \b0 where nothing is bold: neighbouring
    // pieces with equal formats come as one run.
    QTest::newRow("same format merges across groups") << QByteArray(R"rtf({\rtf1 a{b}{\b0 c}\par})rtf") << uR"(T"abc" P)"_s;
    QTest::newRow("\\plain resets") << QByteArray(R"rtf({\rtf1\b\i x\plain y})rtf") << uR"(T"x"[b,i] T"y" P)"_s;
    QTest::newRow("toggles with 0") << QByteArray(R"rtf({\rtf1\b\i\strike x\b0\i0\strike0 y})rtf") << uR"(T"x"[b,i,s] T"y" P)"_s;
    QTest::newRow("underline kinds")
        << QByteArray(R"rtf({\rtf1\ul a\uld b\uldb c\ulw d\ulwave e\ulth f\ulnone g\ul h\ul0 i})rtf")
        << uR"(T"a"[ul1] T"b"[ul2] T"c"[ul4] T"d"[ul5] T"e"[ul6] T"f"[ul7] T"g" T"h"[ul1] T"i" P)"_s;
    QTest::newRow("super, sub, nosupersub") << QByteArray(R"rtf({\rtf1\super a\sub b\nosupersub c})rtf") << uR"(T"a"[sup] T"b"[sub] T"c" P)"_s;
    // Odd values stay, since sizes are counted in half points. 0 and -5 are no sizes and give the
    // default 24, which the trace leaves out, so b and c join; the huge number stops at 3276.
    QTest::newRow("\\fs half points") << QByteArray(R"rtf({\rtf1\fs23 a\fs0 b\fs-5 c\fs2147483647 d})rtf")
                                      << uR"(T"a"[fs23] T"bc" T"d"[fs3276] P)"_s;
    // \cf99 points past the table and counts as automatic, just like \cf0, so b and c are one run.
    QTest::newRow("colours from the table, 0 automatic")
        << QByteArray(R"rtf({\rtf1{\colortbl;\red255\green0\blue0;}\cf1 a\cf0 b\cf99 c\highlight1 d})rtf")
        << uR"(T"a"[cf#ff0000] T"bc" T"d"[cb#ff0000] P)"_s;
    QTest::newRow("link field") << QByteArray(R"rtf({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x.org/"}{\fldrslt here}} now})rtf")
                                << uR"(T"see " L<http://x.org/> T"here" /L T" now" P)"_s;
    // The raw string has two backslashes because a backslash inside an RTF text has to be escaped;
    // the instruction itself reads HYPERLINK "doc.rtf" \l "sec". The file and the anchor are
    // joined with a #.
    QTest::newRow("link with \\l anchor") << QByteArray(R"rtf({\rtf1{\field{\*\fldinst{HYPERLINK "doc.rtf" \\l "sec"}}{\fldrslt x}}})rtf")
                                          << uR"(L<doc.rtf#sec> T"x" /L P)"_s;
    QTest::newRow("link target only \\l") << QByteArray(R"rtf({\rtf1{\field{\*\fldinst HYPERLINK \\l "top"}{\fldrslt x}}})rtf")
                                          << uR"(L<#top> T"x" /L P)"_s;
    // The inner field is no link. Its result flows into the outer one's text, and its end must not
    // close the link that is still open around it, so b is inside as well.
    QTest::newRow("nested field inside link result")
        << QByteArray(R"rtf({\rtf1{\field{\*\fldinst HYPERLINK "u"}{\fldrslt a{\field{\*\fldinst PAGE}{\fldrslt 2}}b}}})rtf")
        << uR"(L<u> T"a2b" /L P)"_s;
    QTest::newRow("\\par inside link") << QByteArray(R"rtf({\rtf1{\field{\*\fldinst HYPERLINK "u"}{\fldrslt a\par b}}})rtf")
                                       << uR"(L<u> T"a" P T"b" /L P)"_s;
    QTest::newRow("link left open by truncation is closed") << QByteArray(R"rtf({\rtf1{\field{\*\fldinst HYPERLINK "u"}{\fldrslt a)rtf")
                                                            << uR"(L<u> T"a" /L P)"_s;
    QTest::newRow("\\listtext marked") << QByteArray(R"rtf({\rtf1{\listtext\pard\plain 1.\tab}x\par})rtf") << uR"(T"1.	"[lt] T"x" P)"_s;
    QTest::newRow("table row") << QByteArray(R"rtf({\rtf1\trowd\cellx100\cellx200\pard\intbl a\cell b\cell\row})rtf")
                               << uR"(T"a" C T"b" C R(2))"_s;
    // The \pard without \intbl takes the next paragraph out of the table. The row still open has
    // to be ended before b is sent, using the definition read at its start.
    QTest::newRow("row without \\row is ended") << QByteArray(R"rtf({\rtf1\trowd\cellx100\intbl a\cell\pard b\par})rtf")
                                                << uR"(T"a" C R(1) T"b" P)"_s;
    QTest::newRow("\\sect after a row ends the table")
        << QByteArray(R"rtf({\rtf1\trowd\cellx100\intbl a\cell\row\pard\sect\trowd\cellx50\intbl b\cell\row})rtf")
        << uR"(T"a" C R(1) S T"b" C R(1))"_s;
    // The text b was never closed by \cell. Its paragraph is ended first, then the row, then the
    // section, so that the sink never sees a section end inside a row.
    QTest::newRow("\\sect in an unended row ends it, its paragraph in the cell")
        << QByteArray(R"rtf({\rtf1\trowd\cellx100\intbl a\cell b\sect c\par})rtf") << uR"(T"a" C T"b" P R(1) S T"c" P)"_s;
    // The number in R(0) is that of the definition, not of the cells filled: there was no \trowd,
    // so two cells are followed by a row without cell definitions.
    QTest::newRow("\\cell without table words") << QByteArray(R"rtf({\rtf1 a\cell b\cell})rtf") << uR"(T"a" C T"b" C R(0))"_s;
    QTest::newRow("text before \\row becomes a cell") << QByteArray(R"rtf({\rtf1\intbl a\cell b\row})rtf") << uR"(T"a" C T"b" C R(0))"_s;
    QTest::newRow("nested table")
        << QByteArray(R"rtf({\rtf1\trowd\cellx500\pard\intbl a\par\pard\intbl\itap2 n1\nestcell n2\nestcell{\*\nesttableprops\trowd\cellx100\cellx200\nestrow}\pard\intbl\itap1 \cell\row})rtf")
        << uR"(T"a" P T"n1" C2 T"n2" C2 R2(2) C R(1))"_s;
    QTest::newRow("picture in body") << QByteArray(R"rtf({\rtf1 a{\pict\pngblip\picw1\pich1 0a0B}b})rtf") << uR"(T"a" I0(2) T"b" P)"_s;
    // The picture appears twice in the file: in the shape's pib property and in \shprslt for
    // readers that do not know shapes. The first is taken and the second dropped. The value of
    // fFlipH is a property and must not leak out as text.
    QTest::newRow("picture in shape pib")
        << QByteArray(R"rtf({\rtf1{\shp{\*\shpinst{\sp{\sn pib}{\sv{\pict\jpegblip ff}}}{\sp{\sn fFlipH}{\sv 0}}}{\shprslt{\pict\wmetafile8 00}}}})rtf")
        << uR"(I1(1) P)"_s;
    QTest::newRow("shape text shown") << QByteArray(R"rtf({\rtf1{\shp{\*\shpinst{\sp{\sn x}{\sv 1}}{\shptxt box\par}}}})rtf")
                                      << uR"(T"box" P)"_s;
    QTest::newRow("picture frame: pib shown, its \\shptxt's copy not, the text kept")
        << QByteArray(R"rtf({\rtf1{\shp{\*\shpinst{\sp{\sn pib}{\sv{\pict\pngblip 01}}}{\shptxt{\object{\result{\*\shppict{\pict\pngblip 0203}}}}t\par}}{\shprslt{\pict\wmetafile8 00}}}after\par})rtf")
        << uR"(I0(1) T"t" P T"after" P)"_s;
    QTest::newRow("\\shptxt before the pib still shown")
        << QByteArray(R"rtf({\rtf1{\shp{\*\shpinst{\shptxt box\par}{\sp{\sn pib}{\sv{\pict\pngblip 01}}}}}})rtf")
        << uR"(T"box" P I0(1) P)"_s;
    QTest::newRow("a pictured shape does not silence the next shape's text")
        << QByteArray(R"rtf({\rtf1{\shp{\*\shpinst{\sp{\sn pib}{\sv{\pict\pngblip 01}}}}}{\shp{\*\shpinst{\shptxt box\par}}}})rtf")
        << uR"(I0(1) T"box" P)"_s;
    QTest::newRow("object result picture")
        << QByteArray(R"rtf({\rtf1{\object\objemb{\*\objclass Paint}{\*\objdata 0102}{\result{\pict\pngblip 00}}}})rtf")
        << uR"(I0(1) P)"_s;
    QTest::newRow("hidden picture dropped") << QByteArray(R"rtf({\rtf1{\v{\pict\pngblip 00}}x})rtf") << uR"(T"x" P)"_s;
}

void TestRtfReader::trace()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(traceOf(rtf), expected);
}

void TestRtfReader::associatedProperties_data()
{
    // The body is placed behind a table of three fonts, \f0 to \f2. The expected string is what
    // classesOf() writes: lo for ASCII, hi for high-ANSI where it differs, db for East-Asian text,
    // rtl for right-to-left text where it differs.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("{\\dbch\\ab 中} → East-Asian bold, Latin not")
        << QByteArray(R"rtf({\dbch\ab \u20013?})rtf") << u"中 lo(f0) db(f0,b)"_s;
    // \loch narrows the \af after it to ASCII and \dbch to East-Asian text. High-ANSI got no word
    // of its own and keeps the run's f0, which is why hi(f0) is written.
    QTest::newRow("\\loch\\af1\\dbch\\af2 → ASCII in f1, East-Asian in f2, the rest the run's")
        << QByteArray(R"rtf(\loch\af1\dbch\af2 x)rtf") << u"x lo(f1) hi(f0) db(f2)"_s;
    QTest::newRow("\\hich\\af1 → high-ANSI's alone") << QByteArray(R"rtf(\hich\af1 x)rtf") << u"x lo(f0) hi(f1) db(f0)"_s;
    QTest::newRow("\\dbch\\afs40\\ai\\aul → East-Asian 20 pt, italic, underlined")
        << QByteArray(R"rtf(\dbch\afs40\ai\aul x)rtf") << u"x lo(f0) db(f0,i,ul,fs40)"_s;
    QTest::newRow("\\plain resets every class")
        << QByteArray(R"rtf(\dbch\ab\afs40\af2 a\plain b)rtf") << u"a lo(f0) db(f2,b,fs40) | b lo(f0) db(f0)"_s;
    QTest::newRow("{\\dbch\\ab a}b → the group's end ends it")
        << QByteArray(R"rtf({\dbch\ab a}b)rtf") << u"a lo(f0) db(f0,b) | b lo(f0) db(f0)"_s;
    QTest::newRow("\\rtlch\\ab\\af1\\ltrch → right-to-left text's alone")
        << QByteArray(R"rtf(\rtlch\ab\af1\ltrch x)rtf") << u"x lo(f0) db(f0) rtl(f1,b)"_s;
    QTest::newRow("Word's \\rtlch\\fcs1 \\af1\\afs28\\ai \\ltrch\\fcs0 \\f2\\fs20 → Latin f2 10 pt, right-to-left f1 14 pt italic")
        << QByteArray(R"rtf(\rtlch\fcs1 \af1\afs28\ai \ltrch\fcs0 \f2\fs20 x)rtf") << u"x lo(f2,fs20) db(f2,fs20) rtl(f1,i,fs28)"_s;
    QTest::newRow("LibreOffice's {\\ltrch \\rtlch\\afs32\\af1 x} → right-to-left f1 16 pt, marked")
        << QByteArray(R"rtf({\ltrch \rtlch\afs32\af1 x})rtf") << u"x lo(f0) db(f0) rtl(f1,fs32)"_s;
    QTest::newRow("{\\rtlch\\f2\\b x} → \\f and \\b after \\rtlch are the run's and right-to-left text's")
        << QByteArray(R"rtf({\rtlch\f2\b x})rtf") << u"x lo(f2,b) db(f2,b)"_s;
    // The right-to-left look is kept apart from the three others: choosing \loch or \dbch later
    // changes their fonts and leaves rtl(f1) as it was.
    QTest::newRow("\\rtlch\\af1 \\ltrch\\loch\\af2\\dbch\\f0 → right-to-left keeps f1 through \\loch and \\dbch")
        << QByteArray(R"rtf(\rtlch\af1 \ltrch\loch\af2\dbch\f0 x)rtf") << u"x lo(f2) hi(f0) db(f0) rtl(f1)"_s;
    QTest::newRow("\\rtlch\\ab\\af1\\ltrch\\b0\\f0\\plain → \\plain resets right-to-left too")
        << QByteArray(R"rtf(\rtlch\ab\af1\ltrch\b0\f0 a\plain b)rtf") << u"a lo(f0) db(f0) rtl(f1,b) | b lo(f0) db(f0)"_s;
    QTest::newRow("\\ltrch\\af1\\ab → after \\ltrch no class's")
        << QByteArray(R"rtf(\ltrch\af1\ab x)rtf") << u"x lo(f0) db(f0)"_s;
    QTest::newRow("style \\s1 with \\rtlch\\af1\\afs28 \\ltrch → right-to-left 14 pt in f1")
        << QByteArray(R"rtf({\stylesheet{\s1\rtlch\af1\afs28 \ltrch\f0 H;}}\s1 x)rtf") << u"x lo(f0) db(f0) rtl(f1,fs28)"_s;
    QTest::newRow("\\ab\\af1 before any class → no class's") << QByteArray(R"rtf(\ab\af1 x)rtf") << u"x lo(f0) db(f0)"_s;
    QTest::newRow("\\loch\\af0\\hich\\af0\\dbch\\f2 → \\f after \\dbch is East-Asian's")
        << QByteArray(R"rtf(\loch\af0\hich\af0\dbch\f2 x)rtf") << u"x lo(f0) db(f2)"_s;
    // \ab0 fixes East-Asian text as not bold. The \b after \loch is then the run's and reaches
    // ASCII but not the class that has its own answer, so lo is bold and db is not.
    QTest::newRow("\\dbch\\ab0\\loch\\b → Latin bold, East-Asian not")
        << QByteArray(R"rtf(\dbch\ab0\loch\b x)rtf") << u"x lo(f0,b) db(f0)"_s;
    // A plain \f after \ltrch speaks for the run again and replaces the font that \loch\af2 had
    // set for ASCII, so no trace of f2 is left.
    QTest::newRow("\\loch\\af2\\rtlch\\af1\\ltrch\\f1 → Latin takes the run's f1 again")
        << QByteArray(R"rtf(\loch\af2\rtlch\af1\ltrch\f1 x)rtf") << u"x lo(f1) db(f1)"_s;
    QTest::newRow("style \\s1 with \\dbch\\ab → East-Asian bold")
        << QByteArray(R"rtf({\stylesheet{\s1\dbch\ab H;}}\s1 x)rtf") << u"x lo(f0) db(f0,b)"_s;
    // An associated font missing from the table gives the class no font. This differs from a plain
    // \f that points nowhere, which falls back to the default font, as characterFormat() shows.
    QTest::newRow("\\dbch\\af9, a font the table lacks → none")
        << QByteArray(R"rtf(\dbch\af9 x)rtf") << u"x lo(f0) db(-)"_s;
    QTest::newRow("\\langfe1041 kept, \\langfe1033 and \\lang1033 are no CJK")
        << QByteArray(R"rtf(\langfe1041\lang2052 a\langfe1033\lang1033 b)rtf")
        << u"a lo(f0) db(f0) lang2052 fe1041 | b lo(f0) db(f0)"_s;
}

void TestRtfReader::associatedProperties()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // The table gives each font the same index as its number, so f0, f1 and f2 in the expected
    // strings can be read as either.
    QCOMPARE(classesOf(R"rtf({\rtf1{\fonttbl{\f0 A;}{\f1 B;}{\f2 C;}})rtf" + body + "}"), expected);
}

void TestRtfReader::paragraphFormat()
{
    RecordingSink sink;
    readRtf(R"rtf({\rtf1{\colortbl;\red0\green0\blue255;}
\pard\qc\li720\ri360\fi-360\sb120\sa240\sl-300\keep\keepn\cbpat1 a\par
\qr\slmult1\sl360\rtlpar b\par
\pard\qj\tqr\tldot\tx5000\tqc\tx6000\tqdec\tx7000\tx8000 c\par
\pard\pagebb d\par
\pard e\page f\par
\pard\li2147483647\fi-2147483648 g\par
\pard\intbl\itap1000 h\par})rtf", sink);
    // There are seven \par, but \page ends the paragraph e as well, which makes eight.
    QCOMPARE(sink.paragraphs.size(), size_t(8));
    const rtf::ParaFormat& a = sink.paragraphs[0];
    QCOMPARE(a.alignment, rtf::Alignment::Center);
    QCOMPARE(a.leftIndentTwips, 720);
    QCOMPARE(a.rightIndentTwips, 360);
    QCOMPARE(a.firstIndentTwips, -360);
    QCOMPARE(a.spaceBeforeTwips, 120);
    QCOMPARE(a.spaceAfterTwips, 240);
    // The sign is kept: it is up to the sink to tell an exact spacing from a minimum one.
    QCOMPARE(a.lineSpacing, -300);
    QVERIFY(a.keepTogether && a.keepWithNext);
    QCOMPARE(a.shading.rgb, 0x0000FFu);
    const rtf::ParaFormat& b = sink.paragraphs[1];
    QCOMPARE(b.alignment, rtf::Alignment::Right);
    QCOMPARE(b.leftIndentTwips, 720);   // no \pard: carried over
    QVERIFY(b.lineMultiple);
    QCOMPARE(b.lineSpacing, 360);
    QVERIFY(b.rightToLeft);
    const rtf::ParaFormat& c = sink.paragraphs[2];
    QCOMPARE(c.leftIndentTwips, 0);
    QCOMPARE(c.alignment, rtf::Alignment::Justify);
    QCOMPARE(int(c.tabCount), 4);
    // The kind and the leader apply to the next \tx alone and then fall back: the second stop has
    // no leader, and the fourth, with no kind in front of it, is a left one. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(c.tabs[0], (rtf::TabStop{5000, rtf::TabKind::Right, rtf::TabLeader::Dot}));
    QCOMPARE(c.tabs[1], (rtf::TabStop{6000, rtf::TabKind::Center, rtf::TabLeader::None}));
    QCOMPARE(c.tabs[2], (rtf::TabStop{7000, rtf::TabKind::Decimal, rtf::TabLeader::None}));
    QCOMPARE(c.tabs[3], (rtf::TabStop{8000, rtf::TabKind::Left, rtf::TabLeader::None}));
    QVERIFY(sink.paragraphs[3].pageBreakBefore);
    QVERIFY(!sink.paragraphs[4].pageBreakBefore);
    QVERIFY(sink.paragraphs[5].pageBreakBefore);   // f follows \page
    const rtf::ParaFormat& g = sink.paragraphs[6];
    // Extreme indents are cut to 1584000 twips, which is 1100 inches of 1440 twips, in both
    // directions. The limits keep later sums of indents well within an int.
    QVERIFY(g.leftIndentTwips > 0 && g.leftIndentTwips <= 1584000);
    QVERIFY(g.firstIndentTwips < 0 && g.firstIndentTwips >= -1584000);
    // \itap1000 is cut to 64 levels, so that one word cannot ask the sink for a thousand nested
    // tables.
    QCOMPARE(sink.paragraphs[7].tableLevel, 64);
}

// Each side as "line/width/space/colour", top left bottom right; "-" for none.
void TestRtfReader::paragraphBorders_data()
{
    // The first number of a side is the kind of line: \brdrs gives 1, \brdrdb 2, \brdrth 3,
    // \brdrdot 4 and \brdrdash 5. Width and space are in twips; a side without a line shows as "-"
    // whatever else was set on it.
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QString>("sides");

    QTest::newRow("\\brdrb\\brdrs\\brdrw30\\brdrcf1\\brsp40 → a blue rule under")
        << QByteArray(R"(\brdrb\brdrs\brdrw30\brdrcf1\brsp40)") << "- - 1/30/40/0000ff -";
    QTest::newRow("\\box\\brdrdb\\brdrw10 → four double sides")
        << QByteArray(R"(\box\brdrdb\brdrw10)") << "2/10/0/auto 2/10/0/auto 2/10/0/auto 2/10/0/auto";
    QTest::newRow("\\brdrt\\brdrth \\brdrl\\brdrdot \\brdrr\\brdrdash → each its own")
        << QByteArray(R"(\brdrt\brdrth\brdrw15 \brdrl\brdrdot \brdrr\brdrdash)") << "3/15/0/auto 4/0/0/auto - 5/0/0/auto";
    // No side has been chosen yet, so the kind and the width have nothing to apply to and are
    // dropped.
    QTest::newRow("\\brdrw without a side → nothing") << QByteArray(R"(\brdrs\brdrw30)") << "- - - -";
    // \clbrdrt turns the words after it over to the cell. If the paragraph's side stayed chosen,
    // its bottom line would become a double one 99 twips wide.
    QTest::newRow("a cell's border words after \\brdrb are the cell's")
        << QByteArray(R"(\brdrb\brdrs\trowd\clbrdrt\brdrdb\brdrw99\cellx100)") << "- - 1/0/0/auto -";
    QTest::newRow("\\brdrw past an inch is clamped") << QByteArray(R"(\brdrb\brdrs\brdrw99999)") << "- - 1/1440/0/auto -";
    // \box sets all four sides at once, and a later word for one side takes back that side alone:
    // the third entry, the bottom, is gone and the others stay.
    QTest::newRow("\\box\\brdrs\\brdrw20, then \\brdrb\\brdrnone → no bottom")
        << QByteArray(R"(\box\brdrs\brdrw20\brdrb\brdrnone)") << "1/20/0/auto 1/20/0/auto - 1/20/0/auto";
    QTest::newRow("\\box\\brdrnone\\brsp200 → nothing") << QByteArray(R"(\box\brdrnone\brsp200)") << "- - - -";
    QTest::newRow("\\brdrt\\brdrw20, no kind of line → nothing") << QByteArray(R"(\brdrt\brdrw20)") << "- - - -";
    QTest::newRow("\\brdrt\\brdrs\\brdrw0 → the thinnest line, as LibreOffice draws it")
        << QByteArray(R"(\brdrt\brdrs\brdrw0)") << "1/0/0/auto - - -";
    QTest::newRow("\\brdrl\\brdrthtnsg \\brdrr\\brdrwavy → double and single, the nearest drawn")
        << QByteArray(R"(\brdrl\brdrthtnsg \brdrr\brdrwavy)") << "- 2/0/0/auto - 1/0/0/auto";
    QTest::newRow("a cell's \\clbrdrt\\brdrnone after \\brdrb\\brdrs is the cell's")
        << QByteArray(R"(\brdrb\brdrs\trowd\clbrdrt\brdrnone\cellx100)") << "- - 1/0/0/auto -";
}

void TestRtfReader::paragraphBorders()
{
    QFETCH(QByteArray, words);
    QFETCH(QString, sides);

    RecordingSink sink;
    readRtf(R"rtf({\rtf1{\colortbl;\red0\green0\blue255;}\pard )rtf" + words + R"rtf( a\par\pard b\par})rtf", sink);
    QCOMPARE(sink.paragraphs.size(), size_t(2));
    const auto describe = [](const rtf::ParaFormat& format) {
        QStringList out;
        // The sides come in the order the format stores them: top, left, bottom, right. Colour 0
        // and a missing \brdrcf both read as automatic; others are written as six hex digits, so
        // blue is 0000ff.
        for (const rtf::Border& b : format.borders)
            out << (b.line == rtf::BorderLine::None
                        ? QStringLiteral("-")
                        : QStringLiteral("%1/%2/%3/%4")
                              .arg(int(b.line))
                              .arg(b.widthTwips)
                              .arg(b.spaceTwips)
                              .arg(b.color.isAutomatic() ? QStringLiteral("auto")
                                                         : QStringLiteral("%1").arg(b.color.rgb, 6, 16, QChar('0'))));
        return out.join(u' ');
    };
    QCOMPARE(describe(sink.paragraphs[0]), sides);
    QCOMPARE(describe(sink.paragraphs[1]), QStringLiteral("- - - -"));   // \pard ends them
}

void TestRtfReader::characterFormat()
{
    RecordingSink sink;
    readRtf(R"rtf({\rtf1{\fonttbl{\f0 A;}{\f5 B;}}\f5\caps\scaps\outl\shad\striked1\up6\expndtw40 a\plain\dn4\expnd-2\f77 b})rtf", sink);
    QCOMPARE(sink.runs.size(), size_t(2));
    const rtf::CharFormat& a = sink.runs[0];
    // The format holds the font's index in the table, not the number after \f: \f5 is the second
    // entry, index 1.
    QCOMPARE(a.font, 1);
    QVERIFY(a.caps && a.smallCaps && a.outline && a.shadow && a.doubleStrike);
    QCOMPARE(a.raiseHalfPoints, 6);
    QCOMPARE(a.spacingTwips, 40);
    const rtf::CharFormat& b = sink.runs[1];
    QCOMPARE(b.font, 0);   // \f77 points nowhere: the default font (\deff0)
    QCOMPARE(b.raiseHalfPoints, -4);
    // \expnd counts quarter points, five twips each, so -2 gives -10. \expndtw in the first run is
    // in twips already, and its 40 stays 40.
    QCOMPARE(b.spacingTwips, -10);
    QVERIFY(!b.caps && !b.doubleStrike);
}

void TestRtfReader::fontTable()
{
    RecordingSink sink;
    readRtf(R"rtf({\rtf1\ansi\ansicpg1252\deff1{\fonttbl{\f0\froman\fcharset0\fprq2{\*\panose 0202}Times New Roman;}{\f1\fswiss\fcharset136 \'b7\'73\'b2\'d3\'a9\'fa\'c5\'e9{\*\falt PMingLiU};}{\f2\fnil\fcharset204 \'c0rial;}}x})rtf",
            sink);
    QCOMPARE(sink.fonts.size(), size_t(3));
    QCOMPARE(RecordingSink::str(sink.fonts[0].name), u"Times New Roman"_s);
    QCOMPARE(sink.fonts[0].family, rtf::FontFamily::Roman);
    QCOMPARE(sink.fonts[0].pitch, 2);
    QCOMPARE(sink.fonts[0].codePage, 1252);
    // The name is written in \'hh bytes and has to be decoded in the font's own page, 950 from
    // \fcharset136, not in the document's 1252.
    QCOMPARE(RecordingSink::str(sink.fonts[1].name), u"新細明體"_s);
    QCOMPARE(RecordingSink::str(sink.fonts[1].altName), u"PMingLiU"_s);
    QCOMPARE(sink.fonts[1].charset, 136);
    QCOMPARE(sink.fonts[1].codePage, 950);
    // The first letter is the Cyrillic А, from the byte c0 in the page of \fcharset204, and looks
    // like the Latin one; the rest of the name is ASCII.
    QCOMPARE(RecordingSink::str(sink.fonts[2].name), u"Аrial"_s);
    QCOMPARE(sink.runs.at(0).font, 1);   // \deff1 applies to text without \f

    // Some files write the table without a group around each font. Then the semicolon is what ends
    // an entry, and the \f after it begins the next.
    RecordingSink flat;
    readRtf(R"rtf({\rtf1{\fonttbl\f0\fswiss Helvetica;\f1\fnil Menlo;}\f1 x})rtf", flat);
    QCOMPARE(flat.fonts.size(), size_t(2));
    QCOMPARE(RecordingSink::str(flat.fonts[1].name), u"Menlo"_s);
    QCOMPARE(flat.runs.at(0).font, 1);
}

void TestRtfReader::colorTable()
{
    RecordingSink sink;
    readRtf(R"rtf({\rtf1{\colortbl;\red255\green128\blue0;;\red0\green0\blue0;\red999\green-5\blue7;}x})rtf", sink);
    // Each semicolon ends an entry, so the table has five: the empty first one, orange, an empty
    // one in the middle, black and the last. An entry without any colour word is automatic.
    QCOMPARE(sink.colors.size(), size_t(5));
    QVERIFY(sink.colors[0].isAutomatic());
    QCOMPARE(sink.colors[1].rgb, 0xFF8000u);
    QVERIFY(sink.colors[2].isAutomatic());
    QCOMPARE(sink.colors[3].rgb, 0x000000u);
    // The parts are cut to 0 through 255: 999 becomes ff, -5 becomes 00 and 7 stays, which gives
    // ff0007.
    QCOMPARE(sink.colors[4].rgb, 0xFF0007u);
}

void TestRtfReader::styles()
{
    RecordingSink sink;
    // The sheet has a base chain (2 on 1 on 0), a cycle (3 and 4 on each other) and a base that
    // does not exist (222). The runs of the body are h, l, x, y and z, numbered 0 to 4 in the
    // checks below.
    readRtf(R"rtf({\rtf1{\fonttbl{\f0 A;}{\f1 B;}}{\stylesheet{\ql\fs20 Normal;} {\s1\qc\b\fs32\sbasedon0 heading 1;}{\s2\i\sbasedon1 heading 2;}{\s3\sbasedon4 loop a;}{\s4\li100\sbasedon3 loop b;}{\*\cs10\additive\ul\sbasedon222 Emphasis;}}
\pard\s2 h\par\pard\plain\s3 l\par\pard\plain x{\cs10 y}\par\pard\s99 z\par})rtf", sink);
    QCOMPARE(sink.styles.size(), size_t(6));
    // The entry for Normal carries no \s and so is number 0, which is what \sbasedon0 in heading 1
    // refers to.
    QCOMPARE(sink.styles[0], std::make_pair(0, u"Normal"_s));
    QCOMPARE(sink.styles[2], std::make_pair(2, u"heading 2"_s));
    QCOMPARE(sink.styles[5], std::make_pair(10, u"Emphasis"_s));
    // heading 2 = heading 1 (centred, bold 16 pt) + italic
    QCOMPARE(sink.paragraphs.at(0).alignment, rtf::Alignment::Center);
    QCOMPARE(sink.paragraphs.at(0).style, 2);
    QVERIFY(sink.runs.at(0).bold && sink.runs.at(0).italic);
    QCOMPARE(sink.runs.at(0).halfPoints, 32);
    // the \sbasedon cycle 3 → 4 → 3 is cut; the words of both still apply once
    QCOMPARE(sink.paragraphs.at(1).style, 3);
    QCOMPARE(sink.paragraphs.at(1).leftIndentTwips, 100);
    // a character style adds to the text's format
    QCOMPARE(sink.runs.at(3).underline, rtf::Underline::Single);
    QCOMPARE(sink.runs.at(3).charStyle, 10);
    // The run before the \cs10 group has no underline, which shows that the style of the group did
    // not reach back over its brace.
    QCOMPARE(sink.runs.at(2).underline, rtf::Underline::None);
    // an undefined style keeps its number and changes nothing else
    QCOMPARE(sink.paragraphs.at(3).style, 99);
}

void TestRtfReader::lists_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("listId");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("startAt");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");

    // In \leveltext the first byte is the length and a byte below 9 stands for the number of that
    // level. \'02\'00. is two characters, the number and a full stop, so the suffix is ".";
    // \'03(\'01) is three and gives the prefix "(" and the suffix ")". Override 3 names list 999,
    // which the table lacks.
    const QByteArray tables = R"rtf({\*\listtable{\list\listtemplateid1{\listlevel\levelnfc0\levelstartat3{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720}{\listlevel\levelnfc4{\leveltext\'03(\'01);}\li1440}{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}\li2160}\listid77}{\list{\listlevel\levelnfc2{\leveltext\'02\'00.;}}\listid78}}{\*\listoverridetable{\listoverride\listid77\listoverridecount0\ls1}{\listoverride\listid78\ls2}{\listoverride\listid999\ls3}})rtf";
    const auto doc = [&](const char* body) { return "{\\rtf1" + tables + body + "}"; };
    QTest::newRow("\\ls1 level 0: decimal from 3, \".\"") << doc(R"rtf(\pard\ls1 x\par)rtf") << 1 << 0 << int(rtf::ListStyle::Decimal) << 3 << QString() << u"."_s;
    QTest::newRow("\\ls1\\ilvl1: \"(a)\"") << doc(R"rtf(\pard\ls1\ilvl1 x\par)rtf") << 1 << 1 << int(rtf::ListStyle::LowerAlpha) << 1 << u"("_s << u")"_s;
    // \ilvl stands before \ls here. The level has to be looked up when both are known, not when
    // either word is read.
    QTest::newRow("\\ls1\\ilvl2: bullet") << doc(R"rtf(\pard\ilvl2\ls1 x\par)rtf") << 1 << 2 << int(rtf::ListStyle::Bullet) << 1 << u"\uF0B7"_s << QString();
    QTest::newRow("\\ilvl beyond the list's levels: its last") << doc(R"rtf(\pard\ls1\ilvl7 x\par)rtf") << 1 << 2 << int(rtf::ListStyle::Bullet) << 1 << u"\uF0B7"_s << QString();
    QTest::newRow("\\ls2: lower roman") << doc(R"rtf(\pard\ls2 x\par)rtf") << 2 << 0 << int(rtf::ListStyle::LowerRoman) << 1 << QString() << u"."_s;
    QTest::newRow("\\ls3 names a missing list: none") << doc(R"rtf(\pard\ls3 x\par)rtf") << 0 << 0 << int(rtf::ListStyle::None) << 1 << QString() << QString();
    QTest::newRow("\\ls42 undefined: none") << doc(R"rtf(\pard\ls42 x\par)rtf") << 0 << 0 << int(rtf::ListStyle::None) << 1 << QString() << QString();
    // lists() looks at the last paragraph, here y, which \pard has taken out of the list of x.
    QTest::newRow("\\pard ends the list") << doc(R"rtf(\pard\ls1 x\par\pard y\par)rtf") << 0 << 0 << int(rtf::ListStyle::None) << 1 << QString() << QString();
    // Three overrides of one list: the first leaves level 0 alone and restarts level 1 at 4, the
    // second gives a start without saying that it counts, the third restarts level 0 at 7. The
    // list itself starts both levels at 1.
    const QByteArray restarts = R"rtf({\*\listtable{\list{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}}{\listlevel\levelnfc4\levelstartat1{\leveltext\'02\'01);}}\listid5}}{\*\listoverridetable{\listoverride\listid5\listoverridecount2{\lfolevel}{\lfolevel\listoverridestartat\levelstartat4}\ls1}{\listoverride\listid5\listoverridecount1{\lfolevel\levelstartat9}\ls2}{\listoverride\listid5\listoverridecount1{\lfolevel\listoverridestartat\levelstartat7}\ls3}})rtf";
    const auto restarted = [&](const char* body) { return "{\\rtf1" + restarts + body + "}"; };
    QTest::newRow("\\lfolevel restarts level 1 at 4") << restarted(R"rtf(\pard\ls1\ilvl1 x\par)rtf") << 1 << 1 << int(rtf::ListStyle::LowerAlpha) << 4 << QString() << u")"_s;
    QTest::newRow("\\lfolevel before it keeps level 0's start") << restarted(R"rtf(\pard\ls1 x\par)rtf") << 1 << 0 << int(rtf::ListStyle::Decimal) << 1 << QString() << u"."_s;
    QTest::newRow("\\levelstartat without \\listoverridestartat: the list's") << restarted(R"rtf(\pard\ls2 x\par)rtf") << 2 << 0 << int(rtf::ListStyle::Decimal) << 1 << QString() << u"."_s;
    QTest::newRow("\\ls3 starts level 0 at 7") << restarted(R"rtf(\pard\ls3 x\par)rtf") << 3 << 0 << int(rtf::ListStyle::Decimal) << 7 << QString() << u"."_s;
    // A \pn paragraph refers to no list table, so it gets an id from a range far above the \ls
    // numbers: 7fff0000 for numbered text and 7ffe0000 for bullets in the next row. That keeps it
    // apart from real overrides.
    QTest::newRow("\\pn decimal with text after")
        << QByteArray(R"rtf({\rtf1\pard{\*\pn\pnlvlbody\pndec\pnstart4{\pntxta .}}x\par})rtf") << 0x7FFF0000 << 0 << int(rtf::ListStyle::Decimal) << 4 << QString() << u"."_s;
    QTest::newRow("\\pn bullet") << QByteArray(R"rtf({\rtf1\pard{\*\pn\pnlvlblt\pnf1{\pntxtb \'b7}}x\par})rtf") << 0x7FFE0000 << 0 << int(rtf::ListStyle::Bullet) << 1 << u"·"_s << QString();
    // \pnlvl counts from 1 and the level from 0, so \pnlvl3 is level 2; the id, 7fff0002, ends in
    // the same number.
    QTest::newRow("\\pnlvl3 upper roman") << QByteArray(R"rtf({\rtf1\pard{\*\pn\pnlvl3\pnucrm}x\par})rtf") << 0x7FFF0002 << 2 << int(rtf::ListStyle::UpperRoman) << 1 << QString() << QString();
}

void TestRtfReader::lists()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    QVERIFY(!sink.paragraphs.empty());
    const rtf::ListInfo& list = sink.paragraphs.back().list;
    QTEST(int(list.listId), "listId");
    // Outside a list the other fields say nothing, so the rows for it fill those columns just to
    // complete the table. A wrong id has already failed in the QTEST above.
    if (list.listId == 0)
        return;
    QTEST(int(list.level), "level");
    QTEST(int(list.style), "style");
    QTEST(int(list.startAt), "startAt");
    QTEST(sink.listPrefixes.back(), "prefix");
    QTEST(sink.listSuffixes.back(), "suffix");
}

void TestRtfReader::defaultTab_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("twips");

    // -1 is what the sink holds when the reader told it of no default tab. Useless values, 0 and
    // negatives, are treated as if the word were missing, while a missing number means 720 twips,
    // half an inch.
    QTest::newRow("no \\deftab → none sent") << QByteArray(R"rtf({\rtf1 x})rtf") << -1;
    QTest::newRow("\\deftab360") << QByteArray(R"rtf({\rtf1\deftab360 x})rtf") << 360;
    QTest::newRow("\\deftab without a number → 720") << QByteArray(R"rtf({\rtf1\deftab x})rtf") << 720;
    QTest::newRow("\\deftab0 ignored") << QByteArray(R"rtf({\rtf1\deftab0 x})rtf") << -1;
    QTest::newRow("\\deftab-5 ignored") << QByteArray(R"rtf({\rtf1\deftab-5 x})rtf") << -1;
    QTest::newRow("huge \\deftab clamped") << QByteArray(R"rtf({\rtf1\deftab2147483647 x})rtf") << 1584000;   // 1100 inches, the widest page the reader allows
}

void TestRtfReader::defaultTab()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    QTEST(sink.defaultTabTwips, "twips");
    // The word sits directly before the text in most rows; the check makes sure that it leaves
    // neither its number nor its delimiter behind.
    QCOMPARE(sink.plain, u"x\n"_s);
}

void TestRtfReader::notes_data()
{
    // In the trace {F opens a footnote and {E an endnote, and } closes it. The brackets after F
    // hold the format of the mark, and F* says that the file wrote its own mark. In the third
    // column each note's text ends with "|".
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("notes");

    // The \chftn in the body becomes the note's mark with its superscript; the one that opens the
    // note repeats it and is dropped. The body goes on with ", more" in the same paragraph, since
    // there is no P between.
    QTest::newRow("a\\chftn{\\footnote {\\chftn} n}b: numbered, its own number dropped")
        << QByteArray(R"rtf({\rtf1 word{\super\chftn}{\footnote\pard\plain{\super\chftn} Note.}, more\par})rtf")
        << uR"(T"word" {F[sup] T" Note." P } T", more" P)"_s << u" Note.\n|"_s;
    QTest::newRow("\\chftn {\\footnote\\ftnalt}: an endnote")
        << QByteArray(R"rtf({\rtf1 a\chftn {\footnote\ftnalt x}b})rtf") << uR"(T"a" {E T"x" P } T"b" P)"_s << u"x\n|"_s;
    // The star in front of the note cannot be known as its mark until \footnote follows. It is
    // then moved out of the body's text, and the same star at the head of the note is dropped, so
    // that it shows once.
    QTest::newRow("{\\super *}{\\footnote {\\super *} x}: the file's own mark, once")
        << QByteArray(R"rtf({\rtf1 a{\super *}{\footnote\pard\plain{\super *} x}b})rtf")
        << uR"(T"a" {F*[sup] T" x" P } T"b" P)"_s << u" x\n|"_s;
    QTest::newRow("superscript text longer than a mark stays text")
        << QByteArray(R"rtf({\rtf1 a{\super abcdefghij}{\footnote x}})rtf")
        << uR"(T"a" T"abcdefghij"[sup] {F T"x" P } P)"_s << u"x\n|"_s;
    QTest::newRow("{\\footnote} with no mark before it: numbered")
        << QByteArray(R"rtf({\rtf1 a{\footnote x}b})rtf") << uR"(T"a" {F T"x" P } T"b" P)"_s << u"x\n|"_s;
    QTest::newRow("two paragraphs in a note, the body's paragraph goes on")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote x\par y}b\par c\par})rtf")
        << uR"(T"a" {F T"x" P T"y" P } T"b" P T"c" P)"_s << u"x\ny\n|"_s;
    // Inside the note the table words lose their meaning: \cell ends a paragraph of the note and
    // \row does nothing, so y and z join. The row around the note still has both its cells and
    // ends as R(2).
    QTest::newRow("note in a cell: its \\par and \\cell end its paragraphs, the row stays")
        << QByteArray(R"rtf({\rtf1\trowd\cellx100\cellx200\intbl a\chftn{\footnote x\cell y\row z}\cell b\cell\row})rtf")
        << uR"(T"a" {F T"x" P T"yz" P } C T"b" C R(2))"_s << u"x\nyz\n|"_s;
    QTest::newRow("note cut short: closed, then the body's paragraph")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote x\par y)rtf") << uR"(T"a" {F T"x" P T"y" P } P)"_s << u"x\ny\n|"_s;
    QTest::newRow("a note in a note is skipped")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote x{\footnote y}z}})rtf") << uR"(T"a" {F T"xz" P } P)"_s << u"xz\n|"_s;
    QTest::newRow("hidden note and mark dropped")
        << QByteArray(R"rtf({\rtf1 a{\v\chftn{\footnote x}}b})rtf") << uR"(T"ab" P)"_s << QString();
    QTest::newRow("\\chftn with no note after it dropped")
        << QByteArray(R"rtf({\rtf1 a\chftn b\chftn\par})rtf") << uR"(T"ab" P)"_s << QString();
    QTest::newRow("\\ftnsep, \\chftnsep skipped")
        << QByteArray(R"rtf({\rtf1{\*\ftnsep\pard\plain\chftnsep\par}{\*\aftnsep\chftnsepc\par}a})rtf") << uR"(T"a" P)"_s << QString();
    // The note has links of its own. Its link is closed before the note ends, and the body's link
    // u stays open across the note until after b.
    QTest::newRow("a link in a note closes in it; the note leaves the body's link open")
        << QByteArray(R"rtf({\rtf1{\field{\*\fldinst HYPERLINK "u"}{\fldrslt a\chftn{\footnote{\field{\*\fldinst HYPERLINK "v"}{\fldrslt n}}}b}}})rtf")
        << uR"(L<u> T"a" {F L<v> T"n" /L P } T"b" /L P)"_s << u"n\n|"_s;
    QTest::newRow("picture in a note")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote{\pict\pngblip 00}x}})rtf") << uR"(T"a" {F I0(1) T"x" P } P)"_s << u"x\n|"_s;
    // No text came, so there is no paragraph to end: the note has no P, but the sink still gets
    // its start and its end in a pair.
    QTest::newRow("empty note still starts and ends")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote}b})rtf") << uR"(T"a" {F } T"b" P)"_s << u"|"_s;
    QTest::newRow("note's \\page leaves the body's break")
        << QByteArray(R"rtf({\rtf1 a\par\page\chftn{\footnote x\par}b\par})rtf") << uR"(T"a" P {F T"x" P } T"b" P)"_s << u"x\n|"_s;
}

void TestRtfReader::notes()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    QTEST(sink.line(), "trace");
    QTEST(sink.notes, "notes");
    // Whatever the fixture, notes and links that were opened must be closed again, also where the
    // input is cut off in the middle of one.
    QVERIFY(sink.balanced);
    QCOMPARE(sink.openNotes, 0);
    QCOMPARE(sink.openLinks, 0);
}

void TestRtfReader::noteNumbering_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<int>>("numbering");   // footnote style, start, endnote style, start

    using S = rtf::ListStyle;
    // Without any word for it, footnotes count 1, 2, 3 and endnotes i, ii, iii, both from 1. The
    // other rows change one kind at a time, so the kind left alone must still show these defaults.
    QTest::newRow("none: 1, 2, 3 and i, ii, iii") << QByteArray(R"rtf({\rtf1 x})rtf")
                                                  << QList<int>{int(S::Decimal), 1, int(S::LowerRoman), 1};
    QTest::newRow("\\ftnnrlc\\aftnnar\\aftnstart5")
        << QByteArray(R"rtf({\rtf1\ftnnrlc\aftnnar\aftnstart5 x})rtf") << QList<int>{int(S::LowerRoman), 1, int(S::Decimal), 5};
    QTest::newRow("\\ftnnauc\\ftnstart-3 → from 0")
        << QByteArray(R"rtf({\rtf1\ftnnauc\ftnstart-3 x})rtf") << QList<int>{int(S::UpperAlpha), 0, int(S::LowerRoman), 1};
    // A later document word must not set the numbering back: \aftnnalc still holds after \deftab.
    QTest::newRow("\\deftab keeps the numbering") << QByteArray(R"rtf({\rtf1\aftnnalc\deftab360 x})rtf")
                                                   << QList<int>{int(S::Decimal), 1, int(S::LowerAlpha), 1};
}

void TestRtfReader::noteNumbering()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    const rtf::DocumentDefaults& d = sink.defaults;
    // The extra parentheses make the braced list one macro argument; without them its commas would
    // split it.
    QTEST((QList<int>{int(d.footnotes.style), d.footnotes.startAt, int(d.endnotes.style), d.endnotes.startAt}), "numbering");
}

void TestRtfReader::tables()
{
    RecordingSink sink;
    readRtf(R"rtf({\rtf1{\colortbl;\red0\green255\blue0;}
\trowd\trqc\trleft-108\trgaph108\trrh-400\trhdr\clvmgf\clcbpat1\clbrdrt\brdrs\clbrdrb\brdrnone\cellx1000\clmgf\clvertalc\cellx2000\clmrg\cellx3000
\pard\intbl a\cell b\cell c\cell\row
\trowd\clvmrg\cellx1000\cellx-5\cellx2000\pard\intbl d\cell e\cell\row})rtf", sink);
    // The second row fills two cells but defines three, and R counts the definition: \cellx1000,
    // \cellx-5 and \cellx2000.
    QCOMPARE(sink.line(), uR"(T"a" C T"b" C T"c" C R(3) T"d" C T"e" C R(3))"_s);
    const rtf::RowFormat& r = sink.rows.at(0);
    QCOMPARE(r.alignment, rtf::Alignment::Center);
    QCOMPARE(r.leftTwips, -108);
    QCOMPARE(r.gapTwips, 108);
    // The sign is kept here too, as with the line spacing in paragraphFormat(); -400 is passed on
    // as written.
    QCOMPARE(r.heightTwips, -400);
    QVERIFY(r.header);
    QCOMPARE(r.cells.at(0).rightTwips, 1000);
    QCOMPARE(r.cells.at(0).verticalMerge, rtf::CellVerticalMerge::First);
    QCOMPARE(r.cells.at(0).shading.rgb, 0x00FF00u);
    QVERIFY(r.cells.at(0).borderTop);
    // \clbrdrb was given, but with \brdrnone: naming a side is not enough, it takes a kind of line
    // to draw one.
    QVERIFY(!r.cells.at(0).borderBottom);
    QVERIFY(r.cells.at(1).mergeFirst);
    QCOMPARE(r.cells.at(1).verticalAlign, rtf::CellAlignment::Center);
    QVERIFY(r.cells.at(2).mergeContinue);
    const rtf::RowFormat& r2 = sink.rows.at(1);
    QCOMPARE(r2.alignment, rtf::Alignment::Left);   // \trowd resets the row
    QCOMPARE(r2.heightTwips, 0);
    QCOMPARE(r2.cells.at(0).verticalMerge, rtf::CellVerticalMerge::Continue);
    QCOMPARE(r2.cells.at(1).rightTwips, -5);        // decreasing \cellx kept as written
    QCOMPARE(sink.paragraphs.at(0).tableLevel, 1);
}

// The sides of a row's cells that draw a line, "TLBR" by cell, "-" for none.
void TestRtfReader::cellBorders_data()
{
    // Sides that draw are written in the fixed order T, L, B, R, whatever the order of the words,
    // and "-" stands for a cell without lines. Each definition follows a \trowd that cellBorders()
    // adds.
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QString>("sides");

    QTest::newRow("\\clbrdrt\\brdrs … \\clbrdrr\\brdrdb → TLBR")
        << QByteArray(R"(\clbrdrt\brdrs\brdrw10\clbrdrl\brdrs\clbrdrb\brdrdot\clbrdrr\brdrdb\cellx1000)") << "TLBR";
    QTest::newRow("\\clbrdrt\\brdrnone, the rest single → LBR")
        << QByteArray(R"(\clbrdrt\brdrnone\clbrdrl\brdrs\clbrdrb\brdrs\clbrdrr\brdrs\cellx1000)") << "LBR";
    QTest::newRow("\\clbrdrt\\brdrtbl \\clbrdrb\\brdrnil → none")
        << QByteArray(R"(\clbrdrt\brdrtbl\clbrdrb\brdrnil\cellx1000)") << "-";
    QTest::newRow("\\clbrdrt\\brdrw10\\brdrcf1, no kind of line → none")
        << QByteArray(R"(\clbrdrt\brdrw10\brdrcf1\cellx1000)") << "-";
    QTest::newRow("\\clbrdrt\\brdrs\\brdrw0 → T, the thinnest line") << QByteArray(R"(\clbrdrt\brdrs\brdrw0\cellx1000)") << "T";
    QTest::newRow("\\clbrdrb\\brdrthtnsg → B") << QByteArray(R"(\clbrdrb\brdrthtnsg\cellx1000)") << "B";
    QTest::newRow("\\trbrdrt\\brdrs is the row's → none") << QByteArray(R"(\trbrdrt\brdrs\cellx1000)") << "-";
    // \box chooses the paragraph's sides, so the \brdrs after it no longer belongs to the cell,
    // although \clbrdrt came first.
    QTest::newRow("\\clbrdrt\\box\\brdrs is the paragraph's → none") << QByteArray(R"(\clbrdrt\box\brdrs\cellx1000)") << "-";
    // \cellx ends the cell and also the choice of its side. The \brdrs after it has nothing to
    // apply to, so the second cell stays without a line.
    QTest::newRow("\\clbrdrt\\brdrs\\cellx, then \\brdrs → T, and the next cell none")
        << QByteArray(R"(\clbrdrt\brdrs\cellx1000\brdrs\cellx2000)") << "T -";
}

void TestRtfReader::cellBorders()
{
    QFETCH(QByteArray, definition);
    QFETCH(QString, sides);

    RecordingSink sink;
    readRtf(R"rtf({\rtf1\trowd )rtf" + definition + R"rtf(\pard\intbl a\cell\row})rtf", sink);
    QCOMPARE(sink.rows.size(), size_t(1));
    QStringList cells;
    for (const rtf::CellDef& cell : sink.rows[0].cells) {
        QString drawn;
        if (cell.borderTop) drawn += u'T';
        if (cell.borderLeft) drawn += u'L';
        if (cell.borderBottom) drawn += u'B';
        if (cell.borderRight) drawn += u'R';
        cells << (drawn.isEmpty() ? u"-"_s : drawn);
    }
    QCOMPARE(cells.join(u' '), sides);
}

// Files of tables define every row again, mostly in the same bytes as the
// row before; what each row is defined as must not depend on whether its
// definition repeats the last one.
void TestRtfReader::repeatedRowDefinitions_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("rows");

    // The definition mixes the row's own border with those of its cells and has the width once
    // before and once after the kind of line. It amounts to a first cell with top and bottom lines
    // and a second with a left one.
    const QByteArray d = R"(\trowd\trgaph108\trleft-108\trbrdrt\brdrs\brdrw10 \clbrdrt\brdrw10\brdrs\clbrdrb\brdrw10\brdrs\cellx1000\clbrdrl\brdrs\cellx2000)";
    const QByteArray cells = "\r\n\\pard\\intbl a\\cell b\\cell\\row\r\n";
    const QString row = u"l-108/108: 1000TB 2000L"_s;
    QTest::newRow("D D D → three rows as the first") << "{\\rtf1 " + d + cells + d + cells + d + cells + "}"
                                                    << QStringList{row, row, row}.join(u" | ");
    QByteArray changed = d;
    changed.replace("cellx2000", "cellx2500");
    QTest::newRow("D, D with \\cellx2500, D → the middle one its own")
        << "{\\rtf1 " + d + cells + changed + cells + d + cells + "}"
        << QStringList{row, u"l-108/108: 1000TB 2500L"_s, row}.join(u" | ");
    // Two shapes in turn mean that no definition equals the one just before it, but each equals
    // the one before that, as in tables with alternating rows.
    QTest::newRow("D, D with \\cellx2500, D, D with \\cellx2500 → two shapes in turn")
        << "{\\rtf1 " + d + cells + changed + cells + d + cells + changed + cells + "}"
        << QStringList{row, u"l-108/108: 1000TB 2500L"_s, row, u"l-108/108: 1000TB 2500L"_s}.join(u" | ");
    QByteArray nineShapes = "{\\rtf1 ";
    QStringList nineRows;
    for (int i = 0; i < 20; ++i) {
        // i % 9 gives nine different right edges, 100 to 108. By the time the first shape returns,
        // eight others have been read, so what was remembered of it may be gone and has to be
        // built anew.
        nineShapes += "\\trowd\\clbrdrt\\brdrs\\cellx" + QByteArray::number(100 + i % 9) + "\\pard\\intbl a\\cell\\row";
        nineRows << u"l0/0: %1T"_s.arg(100 + i % 9);
    }
    QTest::newRow("nine shapes in turn, more than are remembered") << nineShapes + "}" << nineRows.join(u" | ");
    // The second definition is the same as the first for its whole length but stops early. A match
    // of the bytes they share is not enough; the row must come out without the first one's cells
    // and indent.
    QTest::newRow("D, its start \\trowd\\trgaph108 → the second has no cells")
        << "{\\rtf1 " + d + cells + "\\trowd\\trgaph108" + cells + "}" << row + u" | l0/108:"_s;
    // The bytes "\trowd\cellx10" begin both definitions. The digit after them belongs to the
    // number, so the second cell ends at 100 and not at 10 with a 0 left over.
    QTest::newRow("\\cellx10, then \\cellx100: a longer number is another word")
        << QByteArray(R"({\rtf1\trowd\cellx10\pard\intbl a\cell\row\trowd\cellx100\pard\intbl a\cell\row})")
        << u"l0/0: 10 | l0/0: 100"_s;
    QByteArray numbered = "{\\rtf1 ";
    QStringList numberedRows;
    for (int i = 0; i < 12; ++i) {
        // The row numbers change from row to row while the rest stays the same, so these
        // definitions never repeat byte for byte. Round 5 has a blank after the second number,
        // which is a delimiter and no text.
        numbered += "\\trowd\\irow" + QByteArray::number(i) + "\\irowband" + QByteArray::number(i)
                    + (i == 5 ? " " : "") + "\\clbrdrt\\brdrs\\cellx100\\pard\\intbl a\\cell\\row";
        numberedRows << u"l0/0: 100T"_s;
    }
    QTest::newRow("\\irowN\\irowbandN counting 0 to 11, one with a space: rows numbered as Word numbers them")
        << numbered + "}" << numberedRows.join(u" | ");
    // \irow3band3 is the word \irow with the number 3 followed by the text "band3", and not
    // \irowband. Its bytes look much like the first definition's, but the words in them are
    // different.
    QTest::newRow("\\irowband3, then \\irow3 and text band3: a longer name is another word")
        << QByteArray(R"({\rtf1\trowd\irowband3\cellx100\pard\intbl a\cell\row\trowd\irow3band3\cellx100\pard\intbl a\cell\row})")
        << u"l0/0: 100 | l0/0: 100"_s;
    // The row numbers may differ without changing the row, but what follows them has to be the
    // same to its end: here 100 is just the beginning of 1000.
    QTest::newRow("\\irow1\\cellx100, then \\irow2\\cellx1000: only the row number may differ")
        << QByteArray(R"({\rtf1\trowd\irow1\cellx100\pard\intbl a\cell\row\trowd\irow2\cellx1000\pard\intbl a\cell\row})")
        << u"l0/0: 100 | l0/0: 1000"_s;
    // The second definition goes on where the first ended, and what follows is the parameter of
    // its last word: \trrh without a number sets no height, \trrh-400 does.
    QTest::newRow("\\trrh, then \\trrh-400: a parameter after the same bytes")
        << QByteArray(R"({\rtf1\trowd\cellx100\trrh\pard\intbl a\cell\row\trowd\cellx100\trrh-400\pard\intbl a\cell\row})")
        << u"l0/0: 100 | l0/0 h-400: 100"_s;
    QTest::newRow("D, D cut off by the end of the file") << "{\\rtf1 " + d + cells + d << row;
    // With three characters less the last word reads \cellx2. No cell follows, so the cut
    // definition yields no row, and the one before it must stay as it was.
    QTest::newRow("D, D cut off inside its last word") << "{\\rtf1 " + d + cells + d.chopped(3) << row;
    QTest::newRow("D, D then a cell cut off by the end of the file")
        << "{\\rtf1 " + d + cells + d + "\\pard\\intbl c\\cell" << QStringList{row, row}.join(u" | ");
    // The closing brace comes between the definition and its cells. The row's format is not undone
    // with the group, so both rows still have their borders.
    QTest::newRow("{D} cells {D} cells: definitions in groups")
        << "{\\rtf1 {" + d + "}" + cells + "{" + d + "}" + cells + "}" << QStringList{row, row}.join(u" | ");
    QTest::newRow("text, D, text, D: definitions after text")
        << "{\\rtf1\\pard x" + d + cells + "\\pard y" + d + " \\intbl b\\cell\\row}" << QStringList{row, row}.join(u" | ");
    // Two nested rows with equal definitions stand inside an outer row, and the whole is read
    // twice. A nested row is sent when \nestrow is read and the outer one at \row, which gives the
    // order of the expected string.
    const QByteArray outer = R"(\trowd\cellx5000\pard\intbl\itap2 n\nestcell{\*\nesttableprops\trowd\clvmgf\cellx100\nestrow}\pard\intbl\itap2 m\nestcell{\*\nesttableprops\trowd\clvmgf\cellx100\nestrow}\pard\intbl\itap1 \cell\row)";
    QTest::newRow("nested rows' \\nesttableprops between outer rows")
        << "{\\rtf1 " + outer + "\r\n" + outer + "}"
        << u"n2 l0/0: 100v | n2 l0/0: 100v | l0/0: 5000 | n2 l0/0: 100v | n2 l0/0: 100v | l0/0: 5000"_s;
    // The same bytes define an outer row and a row nested in it. A definition recognised from the
    // first time must be applied to the level now being read, not to the one where it was first
    // seen.
    QTest::newRow("\\trowd\\cellx100 as an outer and as a nested row")
        << QByteArray(R"({\rtf1\trowd\cellx100\pard\intbl\itap2 n\nestcell{\*\nesttableprops\trowd\cellx100\nestrow}\pard\intbl\itap1 \cell\row})")
        << u"n2 l0/0: 100 | l0/0: 100"_s;
    // With a paragraph's side chosen, a line's kind and width after \trowd
    // are the paragraph's: the paragraphs differ, the rows do not.
    const QByteArray e = R"(\trowd\brdrs\brdrw30\clbrdrt\brdrs\cellx1000)";
    QTest::newRow("E, then \\brdrb E: its line words the paragraph's")
        << "{\\rtf1\\pard " + e + "\\intbl a\\cell\\row\\pard\\brdrb " + e + "\\intbl a\\cell\\row}"
        << u"l0/0: 1000T | l0/0: 1000T"_s;
    // The number after \clcbpat points into the colour table, so equal bytes can mean different
    // colours. After the second table the third row is blue, and a result kept from before would
    // still be red.
    const QByteArray f = R"(\trowd\clcbpat1\cellx100\pard\intbl a\cell\row)";
    QTest::newRow("\\clcbpat1 before and after a new colour table")
        << "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}" + f + f + "{\\colortbl;\\red0\\green0\\blue255;}" + f + "}"
        << u"l0/0: 100#ff0000 | l0/0: 100#ff0000 | l0/0: 100#0000ff"_s;
    const QByteArray g = R"(\trowd\irow0\ts11\trqc\trautofit1\trhdr\clvertalc\clvmrg\clmgf\cellx100\clmrg\clvertalb\cellx200 \intbl a\cell b\cell\row)";
    // Words that set nothing in the row, such as \trautofit1 and \ts11, must not stop the rest
    // from being applied the second time. The first cell opens a merge sideways and continues one
    // downwards (mV), the second continues sideways (c).
    QTest::newRow("unknown words, \\ts and the cell words, twice")
        << "{\\rtf1 " + g + g + "}" << u"c0/0 hdr: 100mVC 200cB | c0/0 hdr: 100mVC 200cB"_s;
}

void TestRtfReader::repeatedRowDefinitions()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    QTEST(rowsOf(sink), "rows");
    // The string in the table checks the rows against fixed values; this checks everything else
    // the sink got against a reading without repeats. An error made in both readings alike is
    // caught by the first check alone.
    compareWithWordByWord(rtf, sink);
}

// Files of tables open every cell's paragraph with the same words; what a
// paragraph is opened as must not depend on whether its opening repeats
// one read before, nor what the words before it left be lost.
void TestRtfReader::repeatedParagraphOpenings_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("trace");

    const QByteArray fonts = R"({\fonttbl{\f0 A;}{\f1 B;}})";
    // The three paragraphs open with the same bytes. The second and third must come out with the
    // size and the font of the first and leave its text behind.
    QTest::newRow("O a, O b, O c → three cells as the first")
        << "{\\rtf1" + fonts + R"(\trowd\cellx100\cellx200\cellx300\pard\intbl\f1\fs20 a\cell\pard\intbl\f1\fs20 b\cell)"
               R"(\pard\intbl\f1\fs20 c\cell\row})"
        << u"T\"a\"[fs20,f1] C T\"b\"[fs20,f1] C T\"c\"[fs20,f1] C R(3)"_s;
    // \pard resets the paragraph and not the characters, so the \b in front of it goes on. The
    // same opening thus yields a plain a and a bold b: its effect on characters depends on the
    // format it starts from.
    QTest::newRow("\\b before the second opening → it stays bold")
        << QByteArray(R"({\rtf1\pard\fs20 a\par\b\pard\fs20 b\par\b0\pard\fs20 c\par})")
        << u"T\"a\"[fs20] P T\"b\"[b,fs20] P T\"c\"[fs20] P"_s;
    // Hidden text goes on through \pard as well. The text b is dropped but its paragraph still
    // ends, which leaves two P in a row.
    QTest::newRow("\\v before the second opening → it stays hidden")
        << QByteArray(R"({\rtf1\pard a\par\v\pard b\par\v0\pard c\par})") << u"T\"a\" P P T\"c\" P"_s;
    QTest::newRow("\\plain in the opening → bold before it goes")
        << QByteArray(R"({\rtf1\pard\plain\fs20 a\par\b\pard\plain\fs20 b\par})")
        << u"T\"a\"[fs20] P T\"b\"[fs20] P"_s;
    // In groups, so that the characters' format before each is the same.
    QTest::newRow("{O a} font table {O b} → \\f1 names the new font")
        << "{\\rtf1" + fonts + R"({\pard\f1 a\par}{\fonttbl{\f2 C;}{\f1 D;}}{\pard\f1 b\par}})"
        << u"T\"a\"[f1] P T\"b\"[f3] P"_s;
    QTest::newRow("{O a} colour table {O b} → \\cf1 is the new colour")
        << QByteArray(R"({\rtf1{\colortbl;\red255\green0\blue0;}{\pard\cf1 a\par}{\colortbl;\red0\green0\blue255;}{\pard\cf1 b\par}})")
        << u"T\"a\"[cf#ff0000] P T\"b\"[cf#0000ff] P"_s;
    QTest::newRow("\\fs20, then \\fs200: a longer number is another word")
        << QByteArray(R"({\rtf1\pard\fs20{a}\par\pard\fs200{b}\par})") << u"T\"a\"[fs20] P T\"b\"[fs200] P"_s;
    QTest::newRow("empty cells → the opening ends at \\cell")
        << QByteArray(R"({\rtf1\trowd\cellx100\cellx200\pard\intbl\cell\pard\intbl\cell\row})") << u"C C R(2)"_s;
    // An opening that runs into a \trowd must stop there, so that the row's definition is read as
    // such; otherwise the second row would lack its cell.
    QTest::newRow("\\pard\\trowd twice → each row's definition read")
        << QByteArray(R"({\rtf1\pard\trowd\cellx100\pard\intbl a\cell\row\pard\trowd\cellx100\pard\intbl b\cell\row})")
        << u"T\"a\" C R(1) T\"b\" C R(1)"_s;
    QTest::newRow("{O a} {O b}: openings in groups")
        << QByteArray(R"({\rtf1{\pard\intbl\b a\cell}{\pard\intbl\b b\cell}\row})") << u"T\"a\"[b] C T\"b\"[b] C R(0)"_s;
    // The second opening ends with the input and has no text after it, so it makes no paragraph.
    // The row left open is still ended, as R(0).
    QTest::newRow("O a, O cut off by the end of the file")
        << QByteArray(R"({\rtf1\pard\intbl\b a\cell\pard\intbl\b)") << u"T\"a\"[b] C R(0)"_s;
    // \pard ends the old numbering: the second paragraph is in no list,
    // the third in one again.
    QTest::newRow("\\pn between openings → \\pard ends it")
        << QByteArray(R"({\rtf1\pard a\par{\*\pn\pnlvlblt{\pntxtb x}}\pard b\par\pard{\*\pn\pnlvlblt{\pntxtb x}}c\par})")
        << u"T\"a\" P T\"b\" P T\"c\" P"_s;
    QTest::newRow("tab stops, \\ls and \\itap in the opening, twice")
        << QByteArray(R"({\rtf1\pard\tx720\tqr\tx1440\ls1\ilvl1\itap0\qc a\par\pard\tx720\tqr\tx1440\ls1\ilvl1\itap0\qc b\par})")
        << u"T\"a\" P T\"b\" P"_s;
}

void TestRtfReader::repeatedParagraphOpenings()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    readRtf(rtf, sink);
    QTEST(sink.line(), "trace");
    // The trace shows no indents, tabs, list or table level. Those are covered here, where the
    // paragraphs' whole formats are compared with the word-by-word reading.
    compareWithWordByWord(rtf, sink);
}

void TestRtfReader::pictures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("sizes");   // picw pich wgoal hgoal scalex scaley

    // Eight digits make four bytes. Sizes are in the order named at the column; rows that give
    // none expect 0 for the sizes and 100 percent for the scales.
    QTest::newRow("png hex") << QByteArray(R"rtf({\rtf1{\pict\pngblip\picw10\pich20\picwgoal150\pichgoal300\picscalex50\picscaley200 89504e47}})rtf")
                             << int(rtf::PictureKind::Png) << QByteArray("\x89PNG") << QList<int>{10, 20, 150, 300, 50, 200};
    // Blanks, the line end and z are passed over without breaking a pair: f f, then d and 8 from
    // two lines, then f f.
    QTest::newRow("hex over lines, blanks and junk") << QByteArray("{\\rtf1{\\pict\\jpegblip ff d\r\n8zz ff}}")
                                                     << int(rtf::PictureKind::Jpeg) << QByteArray("\xff\xd8\xff") << QList<int>{0, 0, 0, 0, 100, 100};
    QTest::newRow("odd digit dropped") << QByteArray(R"rtf({\rtf1{\pict\emfblip 0102f}})rtf")
                                       << int(rtf::PictureKind::Emf) << QByteArray("\x01\x02") << QList<int>{0, 0, 0, 0, 100, 100};
    // The four bytes after the blank are raw data, so both braces and the backslash belong to the
    // picture and the next brace after them closes the group.
    QTest::newRow("\\bin data with braces") << QByteArray("{\\rtf1{\\pict\\wmetafile8\\bin4 {}\\x}}")
                                           << int(rtf::PictureKind::Wmf) << QByteArray("{}\\x") << QList<int>{0, 0, 0, 0, 100, 100};
    QTest::newRow("\\bin beyond the end clamped") << QByteArray("{\\rtf1{\\pict\\dibitmap0\\bin2147483647 ab")
                                                  << int(rtf::PictureKind::Dib) << QByteArray("ab") << QList<int>{0, 0, 0, 0, 100, 100};
    // Digits are read sixteen at a time where a line has them.
    const QByteArray hex = "00112233445566778899aAbBcCdDeEfF";
    const QByteArray bytes = QByteArray::fromHex(hex);
    const QList<int> plain{0, 0, 0, 0, 100, 100};
    QTest::newRow("32 digits, either case") << "{\\rtf1{\\pict\\pngblip " + hex + "}}" << int(rtf::PictureKind::Png) << bytes << plain;
    QTest::newRow("a blank among sixteen") << "{\\rtf1{\\pict\\pngblip " + hex.first(6) + " " + hex.sliced(6) + "}}"
                                           << int(rtf::PictureKind::Png) << bytes << plain;
    // The extra 0 shifts the pairs by one digit, so that each step of sixteen begins with the
    // second half of a byte. There are 33 digits in all, and the last one, without a partner, is
    // dropped, which is what chopped(1) does to the expected value.
    QTest::newRow("an odd digit before sixteen: pairs straddle them") << "{\\rtf1{\\pict\\pngblip 0 " + hex + "}}"
        << int(rtf::PictureKind::Png) << QByteArray::fromHex("0" + hex.chopped(1)) << plain;
    QTest::newRow("a pair across a line end, sixteen after it")
        << "{\\rtf1{\\pict\\pngblip " + hex + "1\r\n2" + hex + "}}" << int(rtf::PictureKind::Png)
        << bytes + QByteArray("\x12") + bytes << plain;
    // Without the g there are 19 digits: 0011223 and then 445566778899. The 3 before the g pairs
    // with the 4 after it, giving 34 45 56 and so on, and the last 9 is left over and dropped.
    QTest::newRow("g among sixteen is no digit") << QByteArray("{\\rtf1{\\pict\\pngblip 0011223g445566778899}}")
        << int(rtf::PictureKind::Png) << QByteArray::fromHex("001122344556677889") << plain;
    // A negative width becomes 0, a huge height stops at 1000000, and a scale of 0 percent, which
    // would make the picture vanish, counts as 100.
    QTest::newRow("sizes clamped") << QByteArray(R"rtf({\rtf1{\pict\macpict\picw-5\pich2147483647\picscalex0 00}})rtf")
                                   << int(rtf::PictureKind::MacPict) << QByteArray(1, '\0') << QList<int>{0, 1000000, 0, 0, 100, 100};
}

void TestRtfReader::pictures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, sizes);
    RecordingSink sink;
    readRtf(rtf, sink);
    QCOMPARE(sink.pictures.size(), size_t(1));
    const auto& pic = sink.pictures[0];
    QTEST(int(pic.picture.kind), "kind");
    // The expected bytes may hold zeros, so they are compared by length and not as a C string.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(pic.bytes.data()), qsizetype(pic.bytes.size())), data);
    const QList<int> got{pic.picture.widthPixels, pic.picture.heightPixels, pic.picture.goalWidthTwips,
                         pic.picture.goalHeightTwips, pic.picture.scaleXPercent, pic.picture.scaleYPercent};
    QCOMPARE(got, sizes);
}

void TestRtfReader::results_data()
{
    // The warnings are listed in the order in which they have to come, an empty list meaning none.
    // Apart from input that is not RTF, nothing here is an error: damaged files give their text
    // and a warning.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("error");
    QTest::addColumn<QList<int>>("warnings");
    QTest::addColumn<QString>("text");

    using W = rtf::Warning;
    QTest::newRow("well formed") << QByteArray(R"rtf({\rtf1 a})rtf") << int(rtf::Error::None) << QList<int>{} << u"a\n"_s;
    QTest::newRow("blanks before {\\rtf") << QByteArray(" \r\n\t{\\rtf1 a}") << int(rtf::Error::None) << QList<int>{} << u"a\n"_s;
    QTest::newRow("empty input: not RTF") << QByteArray() << int(rtf::Error::NotRtf) << QList<int>{} << QString();
    QTest::newRow("plain text: not RTF") << QByteArray("foobar") << int(rtf::Error::NotRtf) << QList<int>{} << QString();
    QTest::newRow("/{\\rtf: not RTF") << QByteArray("/{\\rtf1 a}") << int(rtf::Error::NotRtf) << QList<int>{} << QString();
    QTest::newRow("{\\rt: not RTF") << QByteArray("{\\rt") << int(rtf::Error::NotRtf) << QList<int>{} << QString();
    QTest::newRow("truncated: text kept") << QByteArray(R"rtf({\rtf1 a\par b{\b c)rtf") << int(rtf::Error::None)
                                          << QList<int>{int(W::UnbalancedGroups)} << u"a\nbc\n"_s;
    // The escape is cut off first and the missing brace is noticed at the end of the input, hence
    // the order of the two warnings.
    QTest::newRow("cut in \\'h") << QByteArray(R"rtf({\rtf1 a\'4)rtf") << int(rtf::Error::None)
                                 << QList<int>{int(W::TruncatedEscape), int(W::UnbalancedGroups)} << u"a\n"_s;
    QTest::newRow("cut after backslash") << QByteArray("{\\rtf1 a\\") << int(rtf::Error::None)
                                         << QList<int>{int(W::TruncatedEscape), int(W::UnbalancedGroups)} << u"a\n"_s;
    QTest::newRow("invalid hex") << QByteArray(R"rtf({\rtf1 \u345\'3?x})rtf") << int(rtf::Error::None)
                                 << QList<int>{int(W::InvalidHex)} << u"ř?x\n"_s;
    QTest::newRow("\\bin beyond end") << QByteArray("{\\rtf1 a\\bin99 xy") << int(rtf::Error::None)
                                      << QList<int>{int(W::TruncatedBinary), int(W::UnbalancedGroups)} << u"a\n"_s;
    QTest::newRow("trailing data") << QByteArray("{\\rtf1 a}\r\n x") << int(rtf::Error::None)
                                   << QList<int>{int(W::TrailingData)} << u"a\n"_s;
    // The _ba literal knows its length and keeps the NUL. Built from a plain C string, the array
    // would end before it and the row would test nothing.
    QTest::newRow("blanks after the end are fine") << QByteArray("{\\rtf1 a}\r\n\0"_ba) << int(rtf::Error::None) << QList<int>{} << u"a\n"_s;
    QTest::newRow("NUL in text dropped") << QByteArray("{\\rtf1 a\0b}"_ba) << int(rtf::Error::None) << QList<int>{} << u"ab\n"_s;
    QTest::newRow("second {\\rtf1 nested") << QByteArray(R"rtf({\rtf1 a{\rtf1 b}c})rtf") << int(rtf::Error::None) << QList<int>{} << u"abc\n"_s;
    QTest::newRow("over-long control word") << QByteArray("{\\rtf1 a\\" + QByteArray(100, 'x') + " b}") << int(rtf::Error::None)
                                            << QList<int>{} << u"ab\n"_s;
}

void TestRtfReader::results()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QList<int>, warnings);
    RecordingSink sink;
    const rtf::Result r = readRtf(rtf, sink);
    QTEST(int(r.error), "error");
    QList<int> got;
    for (const auto& d : r.warnings)
        got << int(d.warning);
    QCOMPARE(got, warnings);
    QTEST(sink.plain, "text");
    // The quick check and the full read must agree on what is RTF: whoever asks looksLikeRtf()
    // first may then rely on readRtf() not answering NotRtf, and the other way round.
    QCOMPARE(rtf::looksLikeRtf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.constData()), size_t(rtf.size()))),
             r.error != rtf::Error::NotRtf);
}

void TestRtfReader::pathological_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QByteArray fonts = "{\\rtf1{\\fonttbl";
    // The charsets go round through 0 to 255, so numbers that stand for no known charset are among
    // them. \f99999 is the last font of the table, and \f123456789 is in no table.
    for (int i = 0; i < 100000; ++i)
        fonts += "{\\f" + QByteArray::number(i) + "\\fcharset" + QByteArray::number(i % 256) + " F;}";
    fonts += "}\\f99999 x\\f123456789 y}";
    QTest::newRow("100,000 fonts") << fonts << u"xy\n"_s;

    QByteArray colours = "{\\rtf1{\\colortbl;";
    for (int i = 0; i < 1000000; ++i)
        colours += "\\red1;";
    colours += "}\\cf999999 x\\cf2000000 y}";
    QTest::newRow("1,000,000 colours") << colours << u"xy\n"_s;

    // Ten million open groups and not one closed: the depth must cost neither the call stack nor
    // the text before it.
    QTest::newRow("10,000,000 nested {") << "{\\rtf1 a" + QByteArray(10000000, '{') << u"a\n"_s;
    // 99999999 is 5f5e0ff in hex and fits in 32 bits, so its low 16 bits, e0ff, are kept.
    QTest::newRow("\\u99999999 wraps") << QByteArray("{\\rtf1\\uc0 \\u99999999}") << u"\uE0FF\n"_s;
    QTest::newRow("\\u-2147483647 wraps") << QByteArray("{\\rtf1\\uc0 \\u-2147483647}") << u"\u0001\n"_s;
    QTest::newRow("cut in a control word") << QByteArray("{\\rtf1 a\\pa") << u"a\n"_s;
    QTest::newRow("cut in \\bin") << QByteArray("{\\rtf1 a{\\pict\\bin100 \x01\x02") << u"a\n"_s;
    QTest::newRow("\\bin2147483647 near the end") << QByteArray("{\\rtf1 a\\bin2147483647 }}}}") << u"a\n"_s;
    QTest::newRow("row never ended, then text") << QByteArray("{\\rtf1\\trowd\\cellx1\\intbl a\\cell b") << u"a\tb\t\n"_s;
    QTest::newRow("stray closing braces") << QByteArray("{\\rtf1 a}}}}") << u"a\n"_s;
    QTest::newRow("\\sbasedon self") << QByteArray("{\\rtf1{\\stylesheet{\\s1\\b\\sbasedon1 x;}}\\s1 a}") << u"a\n"_s;
    QTest::newRow("\\ls with no tables") << QByteArray("{\\rtf1\\ls5\\ilvl2147483647 a\\par}") << u"a\n"_s;
    QTest::newRow("\\itap1000 \\nestcell") << QByteArray("{\\rtf1\\itap1000 a\\nestcell\\nestrow}") << u"a\t\n"_s;
    QTest::newRow("field without result") << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}}a}") << u"a\n"_s;
    QTest::newRow("\\fldrslt without field") << QByteArray("{\\rtf1{\\fldrslt a}}") << u"a\n"_s;
}

void TestRtfReader::pathological()
{
    QFETCH(QByteArray, rtf);
    RecordingSink sink;
    const rtf::Result r = readRtf(rtf, sink);
    QCOMPARE(r.error, rtf::Error::None);
    // Damage that repeats all through a file must not fill the memory with warnings: there are at
    // most 48 of them, whatever the input.
    QVERIFY(r.warnings.size() <= 6 * 8);
    QVERIFY(sink.balanced);
    QCOMPARE(sink.openLinks, 0);
    QTEST(sink.plain, "text");
    for (const rtf::CharFormat& f : sink.runs) {
        // These ranges hold for any input. Index -1 stands for no font; without a font table index
        // 0 is still allowed, which is why the table's size counts as at least 1.
        QVERIFY(f.halfPoints >= 1 && f.halfPoints <= 3276);
        QVERIFY(f.font >= -1 && f.font < int(std::max<size_t>(sink.fonts.size(), 1)));
    }
}

void TestRtfReader::randomBytes()
{
    // Bytes from a fixed generator behind an RTF header: whatever comes, the
    // events stay balanced and every row closes.
    quint32 seed = 12345;
    const QByteArray alphabet = "{}\\'\\abcdefuxbinparcellrowpict0123456789- ;\r\n\xa4\xe9\x00";
    for (int round = 0; round < 200; ++round) {
        QByteArray rtf = "{\\rtf1 ";
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper half of the number is used because the low bits of such a generator repeat
            // after few steps. The alphabet is rich in braces, backslashes and letters of known
            // words, so that groups, escapes and control words turn up often.
            rtf += alphabet[int((seed >> 16) % quint32(alphabet.size()))];
        }
        RecordingSink sink;
        const rtf::Result r = readRtf(rtf, sink);
        QCOMPARE(r.error, rtf::Error::None);
        QVERIFY(sink.balanced);
        QCOMPARE(sink.openLinks, 0);
        // After the last row end no cell is left open.
        const qsizetype lastRow = sink.trace.lastIndexOf(QRegularExpression("^R"));
        for (qsizetype i = lastRow + 1; i < sink.trace.size(); ++i)
            QVERIFY2(!sink.trace[i].startsWith('C'), qPrintable(sink.line().right(200)));
    }
}

void TestRtfReader::nestingCap()
{
    // Far deeper than the cap: groups balance, text inside and after is kept,
    // and formatting set at the cap is undone when its group closes.
    const int depth = 100000;
    QByteArray rtf = "{\\rtf1 a";
    rtf += QByteArray(depth, '{');
    rtf += "\\b deep";
    rtf += QByteArray(depth, '}');
    rtf += " after}";
    RecordingSink sink;
    const rtf::Result r = readRtf(rtf, sink);
    // The text at the bottom of the 100000 groups is kept, and "after" is read at the outer level
    // again, so the groups beyond the cap are still counted down one by one.
    QCOMPARE(sink.plain, u"adeep after\n"_s);
    // The last run is " after". The \b was set where groups are no longer stored; had it not been
    // undone, this run would be bold.
    QCOMPARE(sink.runs.back().bold, false);
    // The depth is reported once and not for each group beyond the cap.
    QCOMPARE(r.warnings.size(), size_t(1));
    QCOMPARE(r.warnings[0].warning, rtf::Warning::TooDeep);

    RecordingSink open;
    // The same depth with nothing closed: TooDeep may come first, but the last warning has to be
    // the one for the missing braces.
    const rtf::Result r2 = readRtf("{\\rtf1 x" + QByteArray(depth, '{'), open);
    QCOMPARE(open.plain, u"x\n"_s);
    QCOMPARE(r2.warnings.back().warning, rtf::Warning::UnbalancedGroups);
}

void TestRtfReader::cellsCapped()
{
    QByteArray rtf = "{\\rtf1\\trowd";
    for (int i = 0; i < 10000; ++i)
        rtf += "\\cellx" + QByteArray::number(i);
    rtf += "\\intbl a\\cell\\row}";
    RecordingSink sink;
    readRtf(rtf, sink);
    QCOMPARE(sink.rows.size(), size_t(1));
    // 10000 cells are defined and the first 4096 kept; those beyond are dropped without losing the
    // row.
    QCOMPARE(sink.rows[0].cells.size(), size_t(4096));
}

void TestRtfReader::progressAndCancel()
{
    QByteArray rtf = "{\\rtf1 ";
    const QByteArray para = QByteArray(1000, 'x') + "\\par ";
    while (rtf.size() < 3 * 1024 * 1024)
        rtf += para;
    rtf += "}";
    std::vector<size_t> calls;
    rtf::ReadOptions options;
    options.progress = [&](size_t n) { calls.push_back(n); return true; };
    RecordingSink sink;
    QCOMPARE(readRtf(rtf, sink, options).error, rtf::Error::None);
    // The document is a little over three megabytes and reports are at least one apart, so there
    // are two to four. The exact offsets are checked by the tests after this one.
    QVERIFY(calls.size() >= 2 && calls.size() <= 4);
    QVERIFY(std::is_sorted(calls.begin(), calls.end()));

    options.progress = [](size_t) { return false; };
    RecordingSink cancelled;
    const rtf::Result r = readRtf(rtf, cancelled, options);
    QCOMPARE(r.error, rtf::Error::Cancelled);
    // The callback refuses at its first call, which cannot come before the first megabyte. The
    // offset in the result says where reading stopped, and the paragraphs read up to then stay
    // with the sink.
    QVERIFY(r.errorOffset >= 1024 * 1024);
    QVERIFY(cancelled.paragraphs.size() < sink.paragraphs.size());
}

// A document of nothing but \uN escapes reports progress at the same token
// starts as any other: the first token at or after each step, wherever the
// step falls in an escape or its fallback.
void TestRtfReader::progressInUnicodeText_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("fallback");   // after each escape
    QTest::addColumn<int>("shown");             // characters each escape shows
    QTest::addColumn<bool>("stepInText");       // a step falls inside a text token
    QTest::newRow("\\uc1 \\u20013? with line ends") << QByteArray("{\\rtf1\\uc1 ") << QByteArray("?") << 1 << false;
    QTest::newRow("\\uc3 \\u20013abc: a step inside the fallback")
        << QByteArray("{\\rtf1\\ansi\\uc3 \\b0 ") << QByteArray("abc") << 1 << true;
    QTest::newRow("\\uc2 \\u20013\\'a4\\'a4") << QByteArray("{\\rtf1\\uc2 ") << QByteArray("\\'a4\\'a4") << 1 << false;
    QTest::newRow("\\uc1 \\u20013?ab: text after the fallback, a step inside it")
        << QByteArray("{\\rtf1\\ansi\\uc1 \\b0 ") << QByteArray("?ab") << 3 << true;
}

void TestRtfReader::progressInUnicodeText()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, fallback);
    QFETCH(int, shown);
    QByteArray rtf = head;
    int i = 0;
    while (rtf.size() < 3 * 1024 * 1024) {
        // The number goes through fifty values, all with five digits, so the escapes have the same
        // length and the place of a step follows from the head, the fallback and the line ends.
        rtf += "\\u" + QByteArray::number(20013 + i % 50) + fallback;
        if (++i % 1000 == 0)
            rtf += "\r\n";
    }
    rtf += "}";
    bool inText = false;
    const std::vector<size_t> expected = progressSteps(rtf, inText);
    QVERIFY(expected.size() >= 2);
    // Makes sure that the row covers the case it is named for: if the head or the fallback changes
    // length, the step may fall elsewhere and the test would silently check less.
    QTEST(inText, "stepInText");

    std::vector<size_t> calls;
    rtf::ReadOptions options;
    options.progress = [&](size_t n) { calls.push_back(n); return true; };
    RecordingSink sink;
    QCOMPARE(readRtf(rtf, sink, options).error, rtf::Error::None);
    QCOMPARE(calls, expected);
    // i escapes show their characters, and the one added is the line end of the last paragraph.
    QCOMPARE(sink.plain.size(), qsizetype(i) * shown + 1);

    options.progress = [](size_t) { return false; };
    RecordingSink cancelled;
    const rtf::Result r = readRtf(rtf, cancelled, options);
    QCOMPARE(r.error, rtf::Error::Cancelled);
    // Reading stops at the very token that was reported, not at the end of a run of escapes read
    // together.
    QCOMPARE(r.errorOffset, expected.front());
}

// ASCII text, read without tokens, reports progress where the tokens
// start, as other text does: a step inside a text is reported at the token
// after it, and the text is whole.
void TestRtfReader::progressInAsciiText_data()
{
    QTest::addColumn<int>("paragraph");   // bytes of text before each \par
    QTest::addColumn<int>("lineEnds");    // CR LF in the text, evenly spread
    QTest::newRow("x*1000\\par") << 1000 << 0;
    QTest::newRow("x*70000\\par: texts longer than the emitter's run") << 70000 << 0;
    QTest::newRow("x*3 \\par: a token after every text") << 3 << 0;
    QTest::newRow("(x*99 CR LF)*10\\par: text goes on after a line end") << 990 << 9;
}

void TestRtfReader::progressInAsciiText()
{
    QFETCH(int, paragraph);
    QFETCH(int, lineEnds);
    QByteArray rtf = "{\\rtf1 ";
    QByteArray para;
    // The text is cut in lineEnds + 1 equal parts, so the length has to be divisible by that: 990
    // bytes with 9 line ends are ten parts of 99. The last part gets \par instead of a bare line
    // end.
    for (int part = 0; part <= lineEnds; ++part)
        para += QByteArray(paragraph / (lineEnds + 1), 'x') + (part < lineEnds ? "\r\n" : "\\par\r\n");
    qsizetype paragraphs = 0;
    for (; rtf.size() < 3 * 1024 * 1024; ++paragraphs)
        rtf += para;
    rtf += "}";
    bool inText = false;
    const std::vector<size_t> expected = progressSteps(rtf, inText);
    QVERIFY(expected.size() >= 2);
    // Paragraphs of three letters are mostly control words, so a step may well miss their text;
    // longer ones have to show a step inside it.
    QVERIFY(inText || paragraph < 10);

    std::vector<size_t> calls;
    rtf::ReadOptions options;
    options.progress = [&](size_t n) { calls.push_back(n); return true; };
    RecordingSink sink;
    QCOMPARE(readRtf(rtf, sink, options).error, rtf::Error::None);
    QCOMPARE(calls, expected);
    // The paragraphs come out whole, with no trace of the line ends in the source or of the steps
    // that fell inside them.
    QCOMPARE(sink.plain, (QString(paragraph, u'x') + u'\n').repeated(paragraphs));
}

// Rows whose definitions repeat report progress where the tokens start too,
// a step inside a definition included, and are the rows read word by word.
void TestRtfReader::progressInTables()
{
    const QByteArray shapes[] = {
        R"(\trowd\trgaph108\trleft-108\trbrdrt\brdrs\brdrw10 \clbrdrt\brdrw10\brdrs\cellx4392\clbrdrb\brdrs\cellx8892)",
        R"(\trowd\trqc\clcbpat2\clvertalc\cellx3000\clbrdrl\brdrdb\cellx6000\cellx9000)",
        R"(\trowd\trleft-5\clbrdrr\brdrs\brdrw15 \cellx100)",
    };
    QByteArray rtf = "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;\\red4\\green5\\blue6;}";
    qsizetype rows = 0;
    for (; rtf.size() < 3 * 1024 * 1024; ++rows)
        rtf += shapes[rows / 7 % 3] + "\r\n\\pard\\intbl\\f0\\fs20 " + QByteArray::number(rows) + "\\cell\\row\r\n";
    rtf += "}";
    bool inText = false;
    const std::vector<size_t> expected = progressSteps(rtf, inText);
    QVERIFY(expected.size() >= 2);
    bool stepInDefinition = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Works out again where each step lay, a megabyte after the report before it, since
        // progressSteps() returns the reports and not the steps.
        const qsizetype step = qsizetype(i == 0 ? 0 : expected[i - 1]) + 1024 * 1024;
        const qsizetype definition = rtf.lastIndexOf("\\trowd", step);
        // The last \trowd up to the step opens the definition in question. If the \pard after it
        // lies beyond the step, the step is inside the definition; at least one has to be, or the
        // test would not cover what it is for.
        stepInDefinition = stepInDefinition || rtf.indexOf("\\pard", definition) > step;
    }
    QVERIFY(stepInDefinition);

    std::vector<size_t> calls;
    rtf::ReadOptions options;
    options.progress = [&](size_t n) { calls.push_back(n); return true; };
    RecordingSink sink;
    QCOMPARE(readRtf(rtf, sink, options).error, rtf::Error::None);
    QCOMPARE(calls, expected);
    QCOMPARE(sink.rows.size(), size_t(rows));
    compareWithWordByWord(rtf, sink);
}

// The public corpus. Each file is read; where an expectation exists our text
// is compared with it after normalising blanks. Some expectations follow the
// conventions of the tool they come from; the sink is told to render those.
void TestRtfReader::corpus_data()
{
    QTest::addColumn<QString>("path");
    // The corpus lives beside the repository, not in it. Without it the test
    // is skipped, saying why, rather than passing with nothing run.
    const QDir dir(QStringLiteral(RTFSEARCH_CORPUS));
    const QFileInfoList files = dir.entryInfoList({u"*.rtf"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP(qPrintable(u"no *.rtf in %1: the public corpus (../shared/corpus/public beside the repository) is missing"_s
                             .arg(dir.absolutePath())));
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

namespace {
QString normalised(QString s)
{
    // \line comes out as U+2028 and \~ as U+00A0, while the expected files may have other blanks
    // there. After both have become spaces, simplified() makes one space of each run of blanks and
    // trims the ends, so layout does not count in the comparison.
    s.replace(QChar(0x2028), u' ');
    s.replace(QChar(0x00A0), u' ');
    return s.simplified();
}
}  // namespace

void TestRtfReader::corpus()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Cuts off ".rtf"; the expectation files stand beside the document under the same name with
    // other endings.
    const QString base = path.chopped(4);
    const QString name = QFileInfo(path).completeBaseName();

    RecordingSink sink;
    if (name.startsWith(u"striprtf_"_s)) {
        // striprtf ends every cell with '|', ends nested rows with nothing,
        // and shows a link's target after it.
        sink.cellMark = u"|"_s;
        sink.nestedRowMark = QString();
        sink.appendLinkTargets = true;
    }
    if (name.startsWith(u"pandoc_"_s))
        sink.dropListText = true;   // pandoc's expected text drops list markers
    const rtf::Result r = readRtf(bytes, sink);
    QVERIFY(sink.balanced);
    QCOMPARE(sink.openLinks, 0);
    if (r.error == rtf::Error::NotRtf) {
        // Only the files that are not RTF at all.
        QVERIFY2(!bytes.trimmed().startsWith("{\\rtf"), qPrintable(name));
        return;
    }
    QCOMPARE(r.error, rtf::Error::None);
    // Without either word the changed document would be the same as this one, and the second
    // reading would prove nothing.
    if (bytes.contains("\\trowd") || bytes.contains("\\pard")) {
        compareWithWordByWord(bytes, sink);
        // A failure in the helper ends the helper alone; without this the test would go on and
        // report a second failure for the same file.
        if (QTest::currentTestFailed())
            return;
    }

    QFile expectedFile(base + u".expected.txt"_s);
    // Both expectation files are optional. A document with neither is still read, and its errors,
    // groups and links have been checked above.
    if (expectedFile.open(QIODevice::ReadOnly)) {
        QString expected = QString::fromUtf8(expectedFile.readAll());
        QString ours = sink.plain;
        if (name == u"striprtf_encoding"_s) {
            // Two documents pasted one after the other: striprtf reads on past
            // the first one's closing brace, we stop there as Word does. The
            // first document must match.
            expected = expected.left(expected.indexOf(u"Text2:"_s));
        }
        if (name == u"pandoc_formatting"_s) {
            // pandoc upper-cases \caps text; we keep the letters as written and
            // leave the capitals to the character format.
            expected = expected.toLower();
            ours = ours.toLower();
        }
        const QString a = normalised(ours);
        const QString b = normalised(expected);
        if (a != b) {
            // Finds the first character that differs, so that the message can show up to 40
            // characters before it and 100 in all from each side, and not two whole documents. If
            // one text is the beginning of the other, this is the length of the shorter.
            qsizetype i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            QFAIL(qPrintable(u"differs at %1:\n ours: %2\n want: %3"_s.arg(i).arg(a.mid(std::max<qsizetype>(0, i - 40), 100),
                                                                          b.mid(std::max<qsizetype>(0, i - 40), 100))));
        }
    }
    QFile containsFile(base + u".expected-contains.txt"_s);
    if (containsFile.open(QIODevice::ReadOnly)) {
        const QString ours = normalised(sink.plain);
        const QStringList needles = QString::fromUtf8(containsFile.readAll()).split(u'\n');
        for (const QString& needle : needles) {
            // Each line of the file is a passage that has to occur somewhere in the text; empty
            // lines, such as the one after the last line end, are no passages.
            if (needle.trimmed().isEmpty())
                continue;
            QVERIFY2(ours.contains(normalised(needle)), qPrintable(name + u": "_s + needle));
        }
    }
}

// The tests need no application object, so the main function is made without one. The .moc file
// has to be included because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_APPLESS_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
