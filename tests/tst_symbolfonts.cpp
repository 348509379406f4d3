// The characters symbol fonts' codes show, as Word's list bullets use them.

#include <QtTest>

#include "document/symbolfonts.h"

// Each row gives a font family, a character code and the code point expected from
// symbolFontCharacter.
class TestSymbolFonts : public QObject {
    Q_OBJECT
private slots:
    void character_data();
    void character();
};

void TestSymbolFonts::character_data()
{
    QTest::addColumn<QString>("family");
    // The columns are uint, so the values below need their u suffix: Qt Test rejects a value whose
    // type differs from its column's.
    QTest::addColumn<uint>("code");
    QTest::addColumn<uint>("shown");

    QTest::newRow("Symbol 0xB7 → •") << "Symbol" << 0xB7u << 0x2022u;
    // The same bullet through the private use area: 0xF000 + 0xB7 must give what 0xB7 gives.
    QTest::newRow("Symbol U+F0B7 → •") << "Symbol" << 0xF0B7u << 0x2022u;
    QTest::newRow("Symbol 0xA8 → ♦") << "Symbol" << 0xA8u << 0x2666u;
    QTest::newRow("wingdings 0xA7 → ▪, the name in any case") << "wingdings" << 0xA7u << 0x25AAu;
    QTest::newRow("Wingdings U+F0D8 → ➢") << "Wingdings" << 0xF0D8u << 0x27A2u;
    QTest::newRow("Wingdings 0xFC → ✔") << "Wingdings" << 0xFCu << 0x2714u;
    QTest::newRow("Wingdings 0x76 → ❖") << "Wingdings" << 0x76u << 0x2756u;
    QTest::newRow("Wingdings 0x71 → ❏") << "Wingdings" << 0x71u << 0x274Fu;
    QTest::newRow("Wingdings 0x6E → ■") << "Wingdings" << 0x6Eu << 0x25A0u;
    QTest::newRow("Wingdings code we do not know → itself") << "Wingdings" << 0x41u << 0x41u;
    QTest::newRow("Courier New o → o") << "Courier New" << uint('o') << uint('o');
    // The code that is a bullet in Symbol stays unchanged here, so the family decides, not the
    // code alone.
    QTest::newRow("Arial 0xB7 → ·, an ordinary font's own") << "Arial" << 0xB7u << 0xB7u;
    QTest::newRow("Symbol past the private range → itself") << "Symbol" << 0x4E00u << 0x4E00u;
}

void TestSymbolFonts::character()
{
    QFETCH(QString, family);
    QFETCH(uint, code);
    QFETCH(uint, shown);
    // Cast back to uint so that both sides of the comparison have one type.
    QCOMPARE(uint(symbolFontCharacter(family, char32_t(code))), shown);
}

QTEST_MAIN(TestSymbolFonts)
#include "tst_symbolfonts.moc"
