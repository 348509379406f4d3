// Where a paragraph's text is cut by class of characters, and which region
// East-Asian text asks for.

#include <QtTest>

#include "document/eastasiantext.h"

using namespace Qt::StringLiterals;

namespace {

// The stretches split() makes of a paragraph's texts, each as
// class"text": L low, H high, D double, T right-to-left, R the run's own.
// A text whose right-to-left share givesRightToLeft() foretold wrongly is
// followed by "(wrongly foretold)".
QString stretches(const QStringList& texts, rtf::CharClass mark)
{
    // One splitter serves the whole list, so the class that ends one text can carry into the next:
    // after 中 the text " x" opens with a D space. With a splitter per text, the rows of two texts
    // would lose what they test.
    CharClassSplitter splitter;
    QStringList out;
    for (const QString& text : texts) {
        const std::u16string units = text.toStdU16String();
        // Asked before split(), so that the forecast starts from the same carried state as the
        // split it foretells. Asked afterwards, it would follow this text instead of the one
        // before.
        const bool foretold = splitter.givesRightToLeft(units, mark);
        bool given = false;
        splitter.split(units, mark, [&out, &given](std::u16string_view part, rtf::CharClass charClass) {
            const char* name = charClass == rtf::CharClass::Low           ? "L"
                               : charClass == rtf::CharClass::High        ? "H"
                               : charClass == rtf::CharClass::Double      ? "D"
                               : charClass == rtf::CharClass::RightToLeft ? "T"
                                                                          : "R";
            given = given || charClass == rtf::CharClass::RightToLeft;
            out << QString::fromLatin1(name) + u'"' + QString::fromUtf16(part.data(), qsizetype(part.size())) + u'"';
        });
        // No row expects this marker, so each split row also tests givesRightToLeft(), both for a
        // share foretold but not given and for one given but not foretold.
        if (foretold != given)
            out << u"(wrongly foretold)"_s;
    }
    return out.join(u' ');
}

}  // namespace

// QtTest calls a slot ending in _data first, to fill the table, then the slot of the same name
// once per row. findDoubleAtEveryPlace() has no table and loops through its own cases.
class TestEastAsianText : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void region_data();
    void region();
    void findDoubleAtEveryPlace();
};

void TestEastAsianText::split_data()
{
    QTest::addColumn<QStringList>("texts");
    // The enum travels as int: what a row streams must have exactly the column's type, so the rows
    // cast it and split() casts it back.
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("expected");

    const int unmarked = int(rtf::CharClass::Unmarked);
    QTest::newRow("Latin 中文 mixed → L D L, the space with the class before")
        << QStringList{u"Latin 中文 mixed"_s} << unmarked << uR"(L"Latin " D"中文 " L"mixed")"_s;
    QTest::newRow("中文123中文 → digits are Latin") << QStringList{u"中文123中文"_s} << unmarked << uR"(D"中文" L"123" D"中文")"_s;
    QTest::newRow("中文“引號”。 → one stretch: quotes go with the text")
        << QStringList{u"中文“引號”。"_s} << unmarked << uR"(D"中文“引號”。")"_s;
    QTest::newRow("日本語のテキスト、カナ → one stretch") << QStringList{u"日本語のテキスト、カナ"_s} << unmarked
                                                       << uR"(D"日本語のテキスト、カナ")"_s;
    QTest::newRow("  中 at the start → the spaces go with 中") << QStringList{u"  中"_s} << unmarked << uR"(D"  中")"_s;
    // Blanks at the very start take the class that follows, as in the row above. Here the space
    // opens a text but not the paragraph, so it takes D from the 中 before it.
    QTest::newRow("中, then ' x' → the space stays East-Asian across runs")
        << QStringList{u"中"_s, u" x"_s} << unmarked << uR"(D"中" D" " L"x")"_s;
    // With no letter to go by, before or after, the blanks take the mark. The row with abc marked
    // as right-to-left shows the limit: there the letters win.
    QTest::newRow("blanks alone, marked \\dbch → D") << QStringList{u"  "_s} << int(rtf::CharClass::Double) << uR"(D"  ")"_s;
    QTest::newRow("blanks alone, unmarked → the run's") << QStringList{u"  "_s} << unmarked << uR"(R"  ")"_s;
    QTest::newRow("é中 → H D") << QStringList{u"é中"_s} << unmarked << uR"(H"é" D"中")"_s;
    // U+20000 is the pair D840 DC00 in UTF-16. A cut between the two units would leave halves that
    // are no characters.
    QTest::newRow("a𠀀 (plane 2) → the pair stays whole") << QStringList{u"a\U00020000"_s} << unmarked
                                                         << uR"(L"a" D"𠀀")"_s;
    QTest::newRow("שלום abc → T L, Hebrew is right-to-left text")
        << QStringList{u"שלום abc"_s} << unmarked << uR"(T"שלום " L"abc")"_s;
    QTest::newRow("abc مرحبا 123 → L T L, Arabic and its space, Latin digits")
        << QStringList{u"abc مرحبا 123"_s} << unmarked << uR"(L"abc " T"مرحبا " L"123")"_s;
    QTest::newRow("ﻣﺮﺣﺒﺎ (presentation forms), ภาษาไทย, हिन्दी → T, complex scripts all")
        << QStringList{u"ﻣﺮﺣﺒﺎ ภาษาไทย हिन्दी"_s} << unmarked << uR"(T"ﻣﺮﺣﺒﺎ ภาษาไทย हिन्दी")"_s;
    QTest::newRow("Հայերեն ქართული → Armenian and Georgian show in the run's own")
        << QStringList{u"Հայերեն ქართული"_s} << unmarked << uR"(R"Հայերեն ქართული")"_s;
    QTest::newRow("שלום, then ' x' → the space stays right-to-left across runs")
        << QStringList{u"שלום"_s, u" x"_s} << unmarked << uR"(T"שלום" T" " L"x")"_s;
    QTest::newRow("שלום, then 'x ' → Latin from the start") << QStringList{u"שלום"_s, u"x "_s} << unmarked
                                                           << uR"(T"שלום" L"x ")"_s;
    QTest::newRow("blanks alone, marked \\rtlch → T") << QStringList{u"  "_s} << int(rtf::CharClass::RightToLeft)
                                                      << uR"(T"  ")"_s;
    QTest::newRow("abc marked \\rtlch → L: the letters decide") << QStringList{u"abc"_s}
                                                               << int(rtf::CharClass::RightToLeft) << uR"(L"abc")"_s;
    QTest::newRow("한국어 텍스트 → one stretch") << QStringList{u"한국어 텍스트"_s} << unmarked << uR"(D"한국어 텍스트")"_s;
}

void TestEastAsianText::split()
{
    QFETCH(QStringList, texts);
    QFETCH(int, mark);
    QFETCH(QString, expected);
    QCOMPARE(stretches(texts, rtf::CharClass(mark)), expected);
}

void TestEastAsianText::region_data()
{
    // A row fills one of the three inputs and leaves the others 0 or empty; region() takes the
    // first that is set, so 0 cannot stand as a language or code page under test.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("\\langfe1041 → Japanese") << 1041 << 0 << QString() << int(CjkRegion::Japanese);
    // 2052, 1028 and 3076 are 0x0804, 0x0404 and 0x0C04: the low ten bits are the same, so a look
    // at the primary language alone could not tell these three regions apart.
    QTest::newRow("\\langfe2052 → Simplified") << 2052 << 0 << QString() << int(CjkRegion::SimplifiedChinese);
    QTest::newRow("\\langfe1028 → Traditional") << 1028 << 0 << QString() << int(CjkRegion::TraditionalChinese);
    QTest::newRow("\\langfe3076 → Hong Kong") << 3076 << 0 << QString() << int(CjkRegion::HongKong);
    QTest::newRow("\\langfe1042 → Korean") << 1042 << 0 << QString() << int(CjkRegion::Korean);
    QTest::newRow("\\langfe1033 → none") << 1033 << 0 << QString() << int(CjkRegion::None);
    QTest::newRow("cp932 (\\fcharset128) → Japanese") << 0 << 932 << QString() << int(CjkRegion::Japanese);
    QTest::newRow("cp936 (\\fcharset134) → Simplified") << 0 << 936 << QString() << int(CjkRegion::SimplifiedChinese);
    QTest::newRow("cp950 (\\fcharset136) → Traditional") << 0 << 950 << QString() << int(CjkRegion::TraditionalChinese);
    QTest::newRow("cp949 (\\fcharset129) → Korean") << 0 << 949 << QString() << int(CjkRegion::Korean);
    QTest::newRow("cp1252 → none") << 0 << 1252 << QString() << int(CjkRegion::None);
    QTest::newRow("漢字とかな → Japanese by its kana") << 0 << 0 << u"漢字とかな"_s << int(CjkRegion::Japanese);
    QTest::newRow("한국어 → Korean by its hangul") << 0 << 0 << u"한국어"_s << int(CjkRegion::Korean);
    // Ideographs are shared between the languages, so without kana or hangul the text settles no
    // region.
    QTest::newRow("漢字 alone → none") << 0 << 0 << u"漢字"_s << int(CjkRegion::None);
}

void TestEastAsianText::region()
{
    QFETCH(int, language);
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QFETCH(int, expected);
    CjkRegion region = CjkRegion::None;
    if (language)
        region = cjkRegionOfLanguage(uint16_t(language));
    else if (codePage)
        region = cjkRegionOfCodePage(codePage);
    else
        region = cjkRegionOfText(text.toStdU16String());
    QCOMPARE(int(region), expected);
}

// The scan passes over Latin text sixteen and eight units at a time and
// checks a short text's end as its last eight: an ideograph, or a Hangul
// jamo, at any place of any length, from any start, is found where a
// unit-by-unit look finds it; a Latin letter above the jamo's range is not.
void TestEastAsianText::findDoubleAtEveryPlace()
{
    for (const char16_t planted : {u'中', u'\u1100', u'\u0E01'}) {
        // 40 units make two steps of sixteen and one of eight, and the lengths below leave ends of
        // other sizes, down to the empty text.
        for (size_t length = 0; length <= 40; ++length) {
            // at equal to length plants nothing, which covers the text with no hit.
            for (size_t at = 0; at <= length; ++at) {
                std::u16string text(length, u'a');
                if (at < length)
                    text[at] = planted;
                for (size_t from = 0; from <= length; ++from) {
                    // length stands for not found. With 中 at 17 of 20, a scan from 3 must give 17
                    // and one from 18 must give 20, since places before from don't count.
                    size_t expected = length;
                    for (size_t k = from; k < length; ++k)
                        if (charKind(text[k]) == CharKind::Double) {
                            expected = k;
                            break;
                        }
                    QVERIFY2(findDouble(text, from) == expected,
                             qPrintable(u"U+%1 at %2 of %3, from %4"_s.arg(int(planted), 4, 16, QChar(u'0'))
                                            .arg(int(at)).arg(int(length)).arg(int(from))));
                }
            }
        }
    }
}

// No window is needed, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestEastAsianText)
#include "tst_eastasiantext.moc"
