// The tokenizer and the control-word table on their own.

#include <QTest>

#include <string>

#include "rtf/controlwords.h"
#include "rtf/tokenizer.h"

namespace {

// Tokens rendered compactly: { } \name(param) \sym 'hh bin(n) "text".
QString render(const QByteArray& input)
{
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    QStringList out;
    size_t lastOffset = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        const rtf::Token t = tz.next();
        switch (t.type) {
        case rtf::TokenType::End:
            return out.join(' ');
        case rtf::TokenType::GroupStart: out << "{"; break;
        case rtf::TokenType::GroupEnd: out << "}"; break;
        case rtf::TokenType::ControlWord:
            out << "\\" + QString::fromLatin1(t.text.data(), qsizetype(t.text.size()))
                       + (t.hasParam ? "(" + QString::number(t.param) + ")" : QString());
            break;
        case rtf::TokenType::ControlSymbol: out << "\\" + QString(QChar(t.byte == '\n' ? 'n' : t.byte)); break;
        case rtf::TokenType::HexByte: out << "'" + QString::number(t.byte, 16); break;
        case rtf::TokenType::Binary: out << "bin(" + QString::fromLatin1(t.text.data(), qsizetype(t.text.size())) + ")"; break;
        case rtf::TokenType::Text:
            out << "\"" + QString::fromLatin1(t.text.data(), qsizetype(t.text.size())) + "\"" + (t.ascii ? "" : "*");
            break;
        }
        if (tz.offset() <= lastOffset && t.type != rtf::TokenType::End)
            return "STUCK";
        lastOffset = tz.offset();
    }
    return "TOO MANY";
}

}  // namespace

class TestRtfTokenizer : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void randomBytesAlwaysAdvance();
    void escapedRun();
    void tableSortedAndFound();
    void lookup_data();
    void lookup();
};

void TestRtfTokenizer::tokens_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("groups and text") << QByteArray("{ab}c") << R"({ "ab" } "c")";
    QTest::newRow("word, param, delimiter space") << QByteArray("\\b0 x") << R"(\b(0) "x")";
    QTest::newRow("negative param") << QByteArray("\\li-360\\fi-") << R"(\li(-360) \fi "-")";
    QTest::newRow("param clamped high") << QByteArray("\\fs99999999999999") << R"(\fs(2147483647))";
    QTest::newRow("param clamped low") << QByteArray("\\u-99999999999") << R"(\u(-2147483648))";
    QTest::newRow("only one space eaten") << QByteArray("\\par  x") << R"(\par " x")";
    QTest::newRow("CR LF not text") << QByteArray("a\r\nb\n") << R"("a" "b")";
    QTest::newRow("NUL not text") << QByteArray("a\0b", 3) << R"("a" "b")";
    QTest::newRow("8-bit text flagged") << QByteArray("a\xe9") << R"("a)" + QString(QChar(0xe9)) + R"("*)";
    QTest::newRow("long ASCII run") << QByteArray(40, 'x') << "\"" + QString(40, 'x') + "\"";
    QTest::newRow("stop inside long run") << QByteArray(20, 'x') + "{" << "\"" + QString(20, 'x') + "\" {";
    QTest::newRow("hex") << QByteArray("\\'e9\\'A0") << R"('e9 'a0)";
    QTest::newRow("hex with one digit dropped") << QByteArray("\\'3?") << R"(\' "?")";
    QTest::newRow("hex cut at end") << QByteArray("\\'4") << R"(\')";
    QTest::newRow("control symbols") << QByteArray("\\~\\-\\_\\{\\}\\\\\\*") << R"(\~ \- \_ \{ \} \\ \*)";
    QTest::newRow("backslash-newline") << QByteArray("\\\r\nx\\\ny") << R"(\n "x" \n "y")";
    QTest::newRow("bin skips braces") << QByteArray("\\bin3 {}\\x") << R"(bin({}\) "x")";
    QTest::newRow("bin clamped to input") << QByteArray("\\bin2147483647 ab") << R"(bin(ab))";
    QTest::newRow("negative bin is empty") << QByteArray("\\bin-5 ab") << R"(bin() "ab")";
    QTest::newRow("over-long word") << QByteArray("\\" + QByteArray(40, 'a') + " z") << "\\" + QString(33, 'a') + R"( "z")";
    QTest::newRow("lone backslash at end") << QByteArray("a\\") << R"("a")";
}
void TestRtfTokenizer::tokens()
{
    QFETCH(QByteArray, input);
    QTEST(render(input), "expected");
}

void TestRtfTokenizer::randomBytesAlwaysAdvance()
{
    // Every byte value in every position: the tokenizer ends, never stalls.
    QByteArray input;
    for (int i = 0; i < 4096; ++i)
        input += char((i * 7919 + (i >> 3)) & 0xFF);
    QVERIFY(render(input) != "STUCK");
    QVERIFY(render(input) != "TOO MANY");
}

void TestRtfTokenizer::escapedRun()
{
    const QByteArray input = "\\'a4\\'a4x\r\n\\'00\\'b5{rest";
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    std::string out;
    QVERIFY(tz.appendEscapedRun(out, false));
    QCOMPARE(QByteArray::fromStdString(out), QByteArray("\xa4\xa4x\xb5"));
    QCOMPARE(tz.next().type, rtf::TokenType::GroupStart);
    std::string rest;
    QVERIFY(tz.appendEscapedRun(rest, false));
    QCOMPARE(QByteArray::fromStdString(rest), QByteArray("rest"));
    QVERIFY(!tz.appendEscapedRun(rest, false));
    QCOMPARE(tz.next().type, rtf::TokenType::End);
}

void TestRtfTokenizer::tableSortedAndFound()
{
    QVERIFY(rtf::controlWordCount() > 100);
    for (size_t i = 1; i < rtf::controlWordCount(); ++i)
        QVERIFY(rtf::controlWordAt(i - 1).name < rtf::controlWordAt(i).name);
    for (size_t i = 0; i < rtf::controlWordCount(); ++i) {
        const rtf::ControlWord& w = rtf::controlWordAt(i);
        QCOMPARE(rtf::findControlWord(w.name), &w);
    }
}

void TestRtfTokenizer::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::newRow("par") << "par" << true;
    QTest::newRow("pa") << "pa" << false;
    QTest::newRow("pard") << "pard" << true;
    QTest::newRow("listoverridetable (long)") << "listoverridetable" << true;
    QTest::newRow("listoverridetablex") << "listoverridetablex" << false;
    QTest::newRow("listoverridetabl") << "listoverridetabl" << false;
    QTest::newRow("Par (case)") << "Par" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zzz") << "zzz" << false;
}
void TestRtfTokenizer::lookup()
{
    QFETCH(QString, name);
    const std::string n = name.toStdString();
    QTEST(rtf::findControlWord(n) != nullptr, "known");
}

QTEST_APPLESS_MAIN(TestRtfTokenizer)
#include "tst_rtftokenizer.moc"
