// The tokenizer and the control-word table on their own.

#include <QTest>

#include <string>
#include <vector>

#include "rtf/controlwords.h"
#include "rtf/tokenizer.h"

using namespace Qt::StringLiterals;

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
    void unicodeRun_data();
    void unicodeRun();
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

void TestRtfTokenizer::unicodeRun_data()
{
    // input: what follows a \uN escape; skip: its fallback count.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("midText");
    QTest::addColumn<bool>("highSkipped");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("rest");

    const int big = 1 << 20;
    QTest::newRow("?\\u26159?\\u-28023?x → two, text goes on")
        << QByteArray("?\\u26159?\\u-28023?x") << 1 << 8 << big << u"\u662F\u9289"_s << 0 << true << false << false << R"("x")";
    QTest::newRow("?{x} → none, group left") << QByteArray("?{x}") << 1 << 8 << big << QString() << 0 << false << false << false
                                             << R"({ "x" })";
    QTest::newRow("\\uc2: 'a4'a4\\u25991'a4'e5}")
        << QByteArray("\\'a4\\'a4\\u25991\\'a4\\'e5}") << 2 << 8 << big << u"\u6587"_s << 0 << false << false << false << "}";
    QTest::newRow("\\emdash as fallback → left 1") << QByteArray("\\emdash x") << 1 << 8 << big << QString() << 1 << false << false
                                                  << false << R"(\emdash "x")";
    QTest::newRow("\\uc2 ?} → cut by the group end") << QByteArray("?}") << 2 << 8 << big << QString() << 1 << false << false << false
                                                    << "}";
    QTest::newRow("\\uc2 'a4{ → cut by a group start") << QByteArray("\\'a4{") << 2 << 8 << big << QString() << 1 << false << false
                                                      << false << "{";
    QTest::newRow("broken \\'4x is left to the tokens") << QByteArray("\\'4x") << 1 << 8 << big << QString() << 1 << false << false
                                                       << false << R"(\' "x")";
    QTest::newRow("line ends count nothing") << QByteArray("\r\n?\r\n\\u945?") << 1 << 8 << big << u"\u03B1"_s << 0 << false << false
                                             << false << "";
    QTest::newRow("\\uc0 \\u945\\u946 x") << QByteArray("\\u945\\u946 x") << 0 << 8 << big << u"\u03B1\u03B2"_s << 0 << false << false
                                           << false << R"("x")";
    QTest::newRow("capacity 1: full, its ? still to skip")
        << QByteArray("?\\u945?\\u946?") << 1 << 1 << big << u"\u03B1"_s << 0 << false << false << true << R"("?" \u(946) "?")";
    QTest::newRow("limit at \\u946: not taken") << QByteArray("?\\u945?\\u946?") << 1 << 8 << 7 << u"\u03B1"_s << 0 << false << false
                                               << false << R"(\u(946) "?")";
    QTest::newRow("limit at the ?: fallback not taken") << QByteArray("?\\u945?\\u946?") << 1 << 8 << 6 << u"\u03B1"_s << 1 << false
                                                       << false << false << R"("?" \u(946) "?")";
    QTest::newRow("limit inside a text fallback: same token")
        << QByteArray("ab?c") << 3 << 8 << 1 << QString() << 0 << true << false << false << R"("c")";
    QTest::newRow("8-bit byte skipped, text goes on") << QByteArray("\xe9" "ab") << 1 << 8 << big << QString() << 0 << true << true
                                                     << false << R"("ab")";
    QTest::newRow("8-bit byte, 'hh skipped: the text after is a new token")
        << QByteArray("\xe9\\'41" "ab") << 2 << 8 << big << QString() << 0 << false << false << false << R"("ab")";
    QTest::newRow("\\u-x: no number, run ends") << QByteArray("?\\u-x") << 1 << 8 << big << QString() << 0 << false << false << false
                                               << R"(\u "-x")";
    QTest::newRow("\\ul0 is no \\u") << QByteArray("?\\ul0 x") << 1 << 8 << big << QString() << 0 << false << false << false
                                     << R"(\ul(0) "x")";
    QTest::newRow("\\u99999999999 saturates") << QByteArray("?\\u99999999999 ?") << 1 << 8 << big << u"\uFFFF"_s << 0 << false
                                              << false << false << "";
    QTest::newRow("\\u0000000065: ten digits") << QByteArray("?\\u0000000065?") << 1 << 8 << big << u"A"_s << 0 << false << false
                                               << false << "";
    QTest::newRow("\\u-00000000065: eleven digits") << QByteArray("?\\u-00000000065?") << 1 << 8 << big << u"\uFFBF"_s << 0 << false
                                                    << false << false << "";
    QTest::newRow("\\u-99999999999 clamps to 0") << QByteArray("?\\u-99999999999?") << 1 << 8 << big << QString(QChar(0)) << 0
                                                 << false << false << false << "";
    QTest::newRow("\\u65601 wraps to A") << QByteArray("?\\u65601?") << 1 << 8 << big << u"A"_s << 0 << false << false << false << "";
}

void TestRtfTokenizer::unicodeRun()
{
    QFETCH(QByteArray, input);
    QFETCH(int, skip);
    QFETCH(int, capacity);
    QFETCH(int, limit);
    QFETCH(QString, units);
    QFETCH(int, left);
    QFETCH(bool, midText);
    QFETCH(bool, highSkipped);
    QFETCH(bool, full);
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    std::vector<char16_t> out(size_t(capacity) + 1, u'#');
    const rtf::Tokenizer::UnicodeRunEnd e = tz.unicodeRun(skip, size_t(limit), out.data(), size_t(capacity));
    QCOMPARE(QString::fromUtf16(out.data(), qsizetype(e.units)), units);
    QCOMPARE(out[size_t(capacity)], u'#');
    QCOMPARE(e.left, left);
    QCOMPARE(e.midText, midText);
    QCOMPARE(e.highSkipped, highSkipped);
    QCOMPARE(e.full, full);
    QTEST(render(input.mid(qsizetype(tz.offset()))), "rest");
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
