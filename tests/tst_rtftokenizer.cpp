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
    // The span does not own the bytes, so input has to stay alive while tz and its tokens are in
    // use.
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    QStringList out;
    size_t lastOffset = 0;
    // Bounds the loop should End never come. Callers can tell the two failures apart by the
    // returned word.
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
        // A backslash before a line end is a control symbol whose byte is '\n', also for CR LF. It
        // is shown as the letter n to keep the rendering on one line.
        case rtf::TokenType::ControlSymbol: out << "\\" + QString(QChar(t.byte == '\n' ? 'n' : t.byte)); break;
        // Printed in base 16 without padding and in lower case, so \'A0 becomes 'a0 and \'09
        // becomes '9.
        case rtf::TokenType::HexByte: out << "'" + QString::number(t.byte, 16); break;
        case rtf::TokenType::Binary: out << "bin(" + QString::fromLatin1(t.text.data(), qsizetype(t.text.size())) + ")"; break;
        case rtf::TokenType::Text:
            // The trailing star marks text holding at least one byte that is not ASCII, which lets
            // the rows check the token's ascii flag along with its content.
            out << "\"" + QString::fromLatin1(t.text.data(), qsizetype(t.text.size())) + "\"" + (t.ascii ? "" : "*");
            break;
        }
        // Each token must move the offset forward. As lastOffset starts at 0, the first token has
        // to consume at least one byte as well.
        if (tz.offset() <= lastOffset && t.type != rtf::TokenType::End)
            return "STUCK";
        lastOffset = tz.offset();
    }
    return "TOO MANY";
}

}  // namespace

// Qt Test runs the private slots and feeds each test from the slot of the same name ending in
// _data, where there is one. As the class is defined in a .cpp file, its moc output is included at
// the very end, after the class.
class TestRtfTokenizer : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void randomBytesAlwaysAdvance();
    void escapedRun();
    void escapedRunOfFours_data();
    void escapedRunOfFours();
    void unicodeEscape_data();
    void unicodeEscape();
    void unicodeEscapeOnRandomInput();
    void skipLineEnds();
    void unicodeEscapeAfterByte_data();
    void unicodeEscapeAfterByte();
    void asciiText_data();
    void asciiText();
    void lookupFindsEveryEntry();
    void tokenResolvesItsWord();
    void lookup_data();
    void lookup();
};

void TestRtfTokenizer::tokens_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("groups and text") << QByteArray("{ab}c") << R"({ "ab" } "c")";
    QTest::newRow("word, param, delimiter space") << QByteArray("\\b0 x") << R"(\b(0) "x")";
    // A minus sign counts as part of the number only when a digit follows: \li-360 has the
    // parameter -360, while the sign after \fi is left to be read as text.
    QTest::newRow("negative param") << QByteArray("\\li-360\\fi-") << R"(\li(-360) \fi "-")";
    QTest::newRow("param clamped high") << QByteArray("\\fs99999999999999") << R"(\fs(2147483647))";
    QTest::newRow("param clamped low") << QByteArray("\\u-99999999999") << R"(\u(-2147483648))";
    QTest::newRow("only one space eaten") << QByteArray("\\par  x") << R"(\par " x")";
    QTest::newRow("CR LF not text") << QByteArray("a\r\nb\n") << R"("a" "b")";
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would test "a" alone.
    QTest::newRow("NUL not text") << QByteArray("a\0b", 3) << R"("a" "b")";
    QTest::newRow("8-bit text flagged") << QByteArray("a\xe9") << R"("a)" + QString(QChar(0xe9)) + R"("*)";
    QTest::newRow("long ASCII run") << QByteArray(40, 'x') << "\"" + QString(40, 'x') + "\"";
    QTest::newRow("stop inside long run") << QByteArray(20, 'x') + "{" << "\"" + QString(20, 'x') + "\" {";
    QTest::newRow("hex") << QByteArray("\\'e9\\'A0") << R"('e9 'a0)";
    // With one valid digit the escape falls back to the control symbol \' and the digit 3
    // vanishes, but the byte that broke the escape is still read as text.
    QTest::newRow("hex with one digit dropped") << QByteArray("\\'3?") << R"(\' "?")";
    QTest::newRow("hex cut at end") << QByteArray("\\'4") << R"(\')";
    QTest::newRow("control symbols") << QByteArray("\\~\\-\\_\\{\\}\\\\\\*") << R"(\~ \- \_ \{ \} \\ \*)";
    QTest::newRow("backslash-newline") << QByteArray("\\\r\nx\\\ny") << R"(\n "x" \n "y")";
    // The three bytes after the delimiter space are {, } and the backslash, so none of them may
    // open a group or start a word. The x after them is plain text.
    QTest::newRow("bin skips braces") << QByteArray("\\bin3 {}\\x") << R"(bin({}\) "x")";
    // The announced length is far larger than the input, so the payload is the two bytes that
    // remain and the next token is End.
    QTest::newRow("bin clamped to input") << QByteArray("\\bin2147483647 ab") << R"(bin(ab))";
    QTest::newRow("negative bin is empty") << QByteArray("\\bin-5 ab") << R"(bin() "ab")";
    // All 40 letters are consumed as one word, but only 33 are kept. The space after them still
    // counts as the delimiter, so the text is "z" and no leftover letters show up.
    QTest::newRow("over-long word") << QByteArray("\\" + QByteArray(40, 'a') + " z") << "\\" + QString(33, 'a') + R"( "z")";
    QTest::newRow("lone backslash at end") << QByteArray("a\\") << R"("a")";
    // Names and numbers read eight bytes at a time where eight are left.
    QTest::newRow("words with eight bytes left") << QByteArray("\\pard\\slmult1\\sa200\\b text")
        << R"(\pard \slmult(1) \sa(200) \b "text")";
    QTest::newRow("name of eight letters, then nine")
        << QByteArray("\\trbrdrtb\\nouicompat x  ") << R"(\trbrdrtb \nouicompat "x  ")";
    // The literal is split because a hex escape in C++ takes every hex digit that follows: without
    // the split, the c, d, e and f would be read as part of \xe9.
    QTest::newRow("name up to a byte >= 0x80") << QByteArray("\\ab\xe9" "cdefgh") << "\\ab \"" + QString(QChar(0xe9)) + R"(cdefgh"*)";
    // In ASCII, [ comes right after Z and @ right before A, so a letter test that is off by one at
    // either end would pull them into the name.
    QTest::newRow("name up to [ and @, not letters") << QByteArray("\\ab[\\cd@efghij") << R"(\ab "[" \cd "@efghij")";
    // Covers numbers around the width of one eight-byte read: seven digits fit with a byte to
    // spare, the sign fills that byte, and eight digits leave no room for the end of the number to
    // be seen.
    QTest::newRow("seven digits, -seven, eight") << QByteArray("\\li1234567 \\fi-1234567 \\ri12345678 ")
        << R"(\li(1234567) \fi(-1234567) \ri(12345678))";
    // A read of eight bytes from the first digit also picks up six braces. Each brace must still
    // come out as a token of its own, so the offset may move by the digits alone.
    QTest::newRow("digits up to the end of eight") << QByteArray("\\fs24}}}}}}}}") << R"(\fs(24) } } } } } } } })";
    // Names read sixteen bytes at a time where sixteen are left.
    QTest::newRow("names of sixteen letters, then seventeen")
        << QByteArray("\\abcdefghijklmnop\\abcdefghijklmnopq-3 x") + QByteArray(16, ' ')
        << R"(\abcdefghijklmnop \abcdefghijklmnopq(-3) "x)" + QString(16, ' ') + "\"";
    // The backquote comes right before a, and 0xC1 and 0xDA are A and Z with the high bit set. A
    // letter test that drops this bit would take them for letters. The sixteen x keep enough input
    // after the last name for the wide read.
    QTest::newRow("names up to ` @ [ and bytes >= 0x80, sixteen left")
        << QByteArray("\\az`\\AZ@\\Za[\\b\xc1\xda") + QByteArray(16, 'x')
        << R"(\az "`" \AZ "@" \Za "[" \b ")" + QString(QChar(0xc1)) + QString(QChar(0xda)) + QString(16, 'x') + R"("*)";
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
    // Since 7919 is odd, the product runs through all 256 byte values and then repeats. The i >> 3
    // term shifts each block of 256 by 32, so the pattern repeats only after 2048 bytes and more
    // neighbouring pairs occur.
    for (int i = 0; i < 4096; ++i)
        input += char((i * 7919 + (i >> 3)) & 0xFF);
    QVERIFY(render(input) != "STUCK");
    // With at least one byte per token, 4096 bytes give at most 4096 tokens before End, well below
    // the limit of 10000 in render().
    QVERIFY(render(input) != "TOO MANY");
}

void TestRtfTokenizer::escapedRun()
{
    // One run mixes escapes and plain text. The line end and, with keepNul false, the \'00 leave
    // no byte in the output, and the run stops in front of the brace without consuming it, so
    // next() returns that brace.
    const QByteArray input = "\\'a4\\'a4x\r\n\\'00\\'b5{rest";
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    rtf::ByteBuffer out;
    QVERIFY(tz.appendEscapedRun(out, false));
    QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), QByteArray("\xa4\xa4x\xb5"));
    QCOMPARE(tz.next().type, rtf::TokenType::GroupStart);
    // A run may consist of plain text only. When the input is used up the call returns false, and
    // next() still reports End.
    rtf::ByteBuffer rest;
    QVERIFY(tz.appendEscapedRun(rest, false));
    QCOMPARE(QByteArray(rest.data(), qsizetype(rest.size())), QByteArray("rest"));
    QVERIFY(!tz.appendEscapedRun(rest, false));
    QCOMPARE(tz.next().type, rtf::TokenType::End);
}

// Escapes are read four at a time where sixteen bytes are left: every way
// a group of four can fail to be one must leave the rest as one by one.
void TestRtfTokenizer::escapedRunOfFours_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("keepNul");
    QTest::addColumn<QByteArray>("bytes");
    // The offset after the run is checked as well as the bytes: an escape that ends the run must
    // be left unread, and one that yields no byte must still be passed over.
    QTest::addColumn<int>("consumed");
    const QByteArray eight = "\\'a4\\'a4\\'A4\\'e5\\'b0\\'ea\\'1f\\'09";
    // Two full groups of four, 8 * 4 = 32 bytes. The digits come in both cases, and the control
    // bytes 0x1f and 0x09 are kept, as only zero is subject to keepNul.
    QTest::newRow("eight escapes, either case") << eight + "}" << false << QByteArray("\xa4\xa4\xa4\xe5\xb0\xea\x1f\x09") << 32;
    QTest::newRow("\\'00 among four dropped") << QByteArray("\\'a4\\'00\\'a4\\'e5}") << false
        << QByteArray("\xa4\xa4\xe5") << 16;
    QTest::newRow("\\'00 among four kept in level text") << QByteArray("\\'a4\\'00\\'a4\\'e5}") << true
        << QByteArray("\xa4\x00\xa4\xe5", 4) << 16;
    // Two good escapes of four bytes each put the end at 8. The valid \'e5 in the fourth place
    // must not be taken, because the run is broken before it.
    QTest::newRow("\\'g in the third: the run ends there") << QByteArray("\\'a4\\'a4\\'g4\\'e5}") << false
        << QByteArray("\xa4\xa4") << 8;
    QTest::newRow("\\'4: one digit in the fourth") << QByteArray("\\'a4\\'a4\\'a4\\'4}xxxx") << false
        << QByteArray("\xa4\xa4\xa4") << 12;
    // The plain x adds one byte to the sixteen of the escapes, hence 17 consumed and five bytes
    // out. The line end in the next row adds two, hence 18, but puts nothing out.
    QTest::newRow("text inside four") << QByteArray("\\'a4x\\'a4\\'a4\\'e5}") << false
        << QByteArray("\xa4x\xa4\xa4\xe5") << 17;
    QTest::newRow("line end inside four") << QByteArray("\\'a4\\'a4\r\n\\'a4\\'e5}") << false
        << QByteArray("\xa4\xa4\xa4\xe5") << 18;
    // In ASCII, @ comes right before A and / right before 0, so they catch a digit test whose
    // range starts one too early. The run ends after the first escape.
    QTest::newRow("\\'@ and \\'/ next to the digits") << QByteArray("\\'a4\\'a@\\'/4\\'e5}") << false
        << QByteArray("\xa4") << 4;
}

void TestRtfTokenizer::escapedRunOfFours()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, keepNul);
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    rtf::ByteBuffer out;
    QVERIFY(tz.appendEscapedRun(out, keepNul));
    QTEST(QByteArray(out.data(), qsizetype(out.size())), "bytes");
    QTEST(int(tz.offset()), "consumed");
}

void TestRtfTokenizer::unicodeEscape_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("value");
    // What render() makes of the input from the final offset on. Where nothing is read, the offset
    // stays at 0 and this is the whole input.
    QTest::addColumn<QString>("rest");
    QTest::newRow("\\u945?") << QByteArray("\\u945?") << true << 945 << R"("?")";
    QTest::newRow("\\u-28023 ?: one space eaten") << QByteArray("\\u-28023  ?") << true << -28023 << R"(" ?")";
    QTest::newRow("\\u945\\'a4") << QByteArray("\\u945\\'a4") << true << 945 << "'a4";
    // Leading zeros make the number long without making it large, so the clamping has to follow
    // the value and not the count of digits.
    QTest::newRow("\\u0000000065: ten digits") << QByteArray("\\u0000000065?") << true << 65 << R"("?")";
    QTest::newRow("\\u-00000000065: eleven digits") << QByteArray("\\u-00000000065?") << true << -65 << R"("?")";
    QTest::newRow("\\u99999999999 saturates") << QByteArray("\\u99999999999 ?") << true << INT32_MAX << R"("?")";
    QTest::newRow("\\u-99999999999 saturates") << QByteArray("\\u-99999999999?") << true << INT32_MIN << R"("?")";
    // 4294967361 is 2^32 + 65, so 32-bit arithmetic that wraps would give 65, a plausible
    // character. The expected result is the upper limit instead.
    QTest::newRow("\\u4294967361: ten digits clamped") << QByteArray("\\u4294967361") << true << INT32_MAX << "";
    QTest::newRow("\\u7 at the end") << QByteArray("\\u7") << true << 7 << "";
    QTest::newRow("\\u1234567: seven digits") << QByteArray("\\u1234567?") << true << 1234567 << R"("?")";
    QTest::newRow("\\u-12345678: eight digits") << QByteArray("\\u-12345678?") << true << -12345678 << R"("?")";
    QTest::newRow("\\u98765432") << QByteArray("\\u98765432") << true << 98765432 << "";
    QTest::newRow("\\u-x: no number") << QByteArray("\\u-x") << false << 0 << R"(\u "-x")";
    QTest::newRow("\\u- at the end") << QByteArray("\\u-") << false << 0 << R"(\u "-")";
    QTest::newRow("\\u at the end") << QByteArray("\\u") << false << 0 << R"(\u)";
    QTest::newRow("\\ul0 is another word") << QByteArray("\\ul0 x") << false << 0 << R"(\ul(0) "x")";
    QTest::newRow("\\uc1 is another word") << QByteArray("\\uc1\\u5") << false << 0 << R"(\uc(1) \u(5))";
    QTest::newRow("\\'75 is a byte") << QByteArray("\\'75") << false << 0 << "'75";
    QTest::newRow("text") << QByteArray("u945") << false << 0 << R"("u945")";
}

void TestRtfTokenizer::unicodeEscape()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, read);
    {
        rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
        int32_t value = 0;
        QCOMPARE(tz.unicodeEscape(value), read);
        // The value is compared only where an escape was read; otherwise the rule under test is
        // that the offset has not moved.
        if (read)
            QTEST(int(value), "value");
        else
            QCOMPARE(tz.offset(), size_t(0));
        QTEST(render(input.mid(qsizetype(tz.offset()))), "rest");
    }
    // Near the end of the input and far from it, it takes exactly the tokens
    // next() gives as \u with a number, and ends where that token does.
    for (const QByteArray& bytes : {input, input + "{}{}{}{}{}"}) {
        // The second input adds ten braces. They can belong neither to a name nor to a number, so
        // they change nothing in the escape but leave enough bytes after it for wide reads.
        const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        rtf::Tokenizer tz(span);
        int32_t value = 0;
        const bool got = tz.unicodeEscape(value);
        rtf::Tokenizer reference(span);
        const rtf::Token t = reference.next();
        QCOMPARE(got, t.type == rtf::TokenType::ControlWord && t.text == "u" && t.hasParam);
        if (got) {
            QCOMPARE(value, t.param);
            QCOMPARE(tz.offset(), reference.offset());
        }
    }
}

void TestRtfTokenizer::unicodeEscapeOnRandomInput()
{
    // Escapes of every length of number, signs, spaces and other words, near
    // the end of the input and far from it: the same as next() each time.
    quint32 seed = 4711;
    const QByteArray alphabet = "0123456789000-- ?ul\\'a:/\xfa\xff";
    for (int round = 0; round < 50000; ++round) {
        QByteArray input = "\\u";
        seed = seed * 1103515245u + 12345u;
        const int length = int((seed >> 16) % 16);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            input += alphabet[int((seed >> 16) % quint32(alphabet.size()))];
        }
        const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        rtf::Tokenizer tz(span);
        int32_t value = 0;
        const bool got = tz.unicodeEscape(value);
        rtf::Tokenizer reference(span);
        const rtf::Token t = reference.next();
        const bool word = t.type == rtf::TokenType::ControlWord && t.text == "u" && t.hasParam;
        // The input contains no NUL, so the message shows it in full when a check fails.
        QVERIFY2(got == word, input.constData());
        if (got) {
            QVERIFY2(value == t.param, input.constData());
            QVERIFY2(tz.offset() == reference.offset(), input.constData());
        } else {
            QCOMPARE(tz.offset(), size_t(0));
        }
    }
}

void TestRtfTokenizer::skipLineEnds()
{
    // \u after line ends: read once they are passed over, as next() would.
    const QByteArray input = QByteArray("\r\n") + '\0' + "\n\\u945\r";
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    int32_t value = 0;
    // unicodeEscape() does not pass over line ends itself, so a caller has to call skipLineEnds()
    // first.
    QVERIFY(!tz.unicodeEscape(value));
    QCOMPARE(tz.offset(), size_t(0));
    tz.skipLineEnds();
    // CR, LF, NUL and LF make four bytes. The escape takes five more, and its closing CR is no
    // delimiter, so the second skip moves from 9 to 10, the end of the input.
    QCOMPARE(tz.offset(), size_t(4));
    QVERIFY(tz.unicodeEscape(value));
    QCOMPARE(value, 945);
    tz.skipLineEnds();
    QCOMPARE(tz.offset(), size_t(input.size()));
}

namespace {
// The table searched one entry after another.
const rtf::ControlWord* linearLookup(std::string_view name)
{
    // Returns the address of the table's own entry, or null, so that callers can compare pointers
    // with those of findControlWord() and not just names.
    for (size_t i = 0; i < rtf::controlWordCount(); ++i)
        if (rtf::controlWordAt(i).name == name)
            return &rtf::controlWordAt(i);
    return nullptr;
}
}  // namespace

void TestRtfTokenizer::unicodeEscapeAfterByte_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("consumed");
    QTest::newRow("?\\u945?") << QByteArray("?\\u945?") << true << 945 << 6;
    QTest::newRow("?\\u-28023 x: its space eaten") << QByteArray("?\\u-28023 x") << true << -28023 << 10;
    QTest::newRow("\\u945: no fallback byte") << QByteArray("\\u945?") << false << 0 << 0;
    QTest::newRow("{\\u945: a group, no byte") << QByteArray("{\\u945?") << false << 0 << 0;
    QTest::newRow("\\r\\u945: a line end, no byte") << QByteArray("\r\\u945?") << false << 0 << 0;
    // Just one byte may stand before the escape. With two, nothing is taken, not even the first.
    QTest::newRow("??\\u945: two bytes") << QByteArray("??\\u945") << false << 0 << 0;
    QTest::newRow("?\\ul: another word") << QByteArray("?\\ul x") << false << 0 << 0;
    QTest::newRow("?\\u at the end") << QByteArray("?\\u") << false << 0 << 0;
}

void TestRtfTokenizer::unicodeEscapeAfterByte()
{
    QFETCH(QByteArray, input);
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    int32_t value = 0;
    QTEST(tz.unicodeEscapeAfterByte(value), "taken");
    // Checked for refused rows as well: value has to keep the 0 it started with, and the offset
    // has to stay at 0.
    QTEST(int(value), "value");
    QTEST(int(tz.offset()), "consumed");
}

void TestRtfTokenizer::asciiText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("consumed");   // bytes; the units appended are as many
    QTest::newRow("abc{") << QByteArray("abc{") << true << 3;
    QTest::newRow("abc at the end") << QByteArray("abc") << true << 3;
    QTest::newRow("x*40 then \\par") << QByteArray(40, 'x') + "\\par" << true << 40;
    QTest::newRow("x*16, stop at sixteen") << QByteArray(16, 'x') + "}" << true << 16;
    QTest::newRow("x*5000 crosses the growth of the room") << QByteArray(5000, 'x') + "}" << true << 5000;
    QTest::newRow("x*5000 to the end") << QByteArray(5000, 'x') << true << 5000;
    QTest::newRow("line end ends it") << QByteArray("ab\r\ncd") << true << 2;
    QTest::newRow("NUL ends it") << QByteArray("ab\0cd", 5) << true << 2;
    // One byte that is not ASCII before the stop rejects the whole run, including the "ab" in
    // front of it. The literal is split because c and d are hex digits.
    QTest::newRow("é third: not taken") << QByteArray("ab\xe9" "cd") << false << 0;
    QTest::newRow("é after twenty: not taken") << QByteArray(20, 'x') + "\xe9}" << false << 0;
    // By now units may already have been appended and the buffer enlarged, so refusing means
    // bringing its length back as well.
    QTest::newRow("é after 3000, past a growth: not taken") << QByteArray(3000, 'x') + "\xe9" << false << 0;
    // The brace ends the run at 20, so the byte behind it is not part of the text and must not
    // cause a refusal.
    QTest::newRow("é after the stop: taken up to it") << QByteArray(20, 'x') + "{\xe9" << true << 20;
    QTest::newRow("{ first: no text") << QByteArray("{ab") << false << 0;
    QTest::newRow("line end first: no text") << QByteArray("\nab") << false << 0;
}

// The one-pass reading of ASCII text gives what a Text token holds, and
// leaves the buffer as it was when it takes nothing.
void TestRtfTokenizer::asciiText()
{
    QFETCH(QByteArray, input);
    QFETCH(int, consumed);
    rtf::Tokenizer tz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())));
    rtf::UnitBuffer out;
    // Earlier content shows that the text is appended and not written from the start. Where
    // nothing is taken, consumed is 0 and the buffer must hold exactly "before" again.
    out.append(u"before");
    QTEST(tz.takeAsciiText(out), "taken");
    QCOMPARE(tz.offset(), size_t(consumed));
    QCOMPARE(QStringView(out.view()), u"before"_s + QString::fromLatin1(input.first(consumed)));
}

void TestRtfTokenizer::lookupFindsEveryEntry()
{
    // Every word finds its own entry, and the names next to it (one letter
    // more or less, another last letter, another case) find what a plain
    // scan of the table finds: the hashing of eight-letter keys and
    // lengths leaves nothing out and confuses no neighbours.
    QVERIFY(rtf::controlWordCount() > 100);
    size_t misses = 0;
    for (size_t i = 0; i < rtf::controlWordCount(); ++i) {
        const rtf::ControlWord& w = rtf::controlWordAt(i);
        const std::string name(w.name);
        // Comparing addresses also demands unique names: of two entries with the same name, at
        // most one could be found.
        QVERIFY2(rtf::findControlWord(name) == &w, name.c_str());
        // Inside a file, read eight bytes at a time: what follows the name
        // is no part of it.
        const std::string inFile = name + "12 x\\par";
        // The second argument marks the end of the readable bytes, here eight past the name, so a
        // wide read is possible for names of any length.
        QVERIFY2(rtf::findControlWord(std::string_view(inFile).substr(0, name.size()), inFile.data() + inFile.size()) == &w,
                 name.c_str());
        // For "par" these are "para", "parz", "pa" and "pas". A last z turns into a, which keeps
        // the changed name within the lower-case letters.
        std::vector<std::string> near = {name + "a", name + "z", name.substr(0, name.size() - 1),
                                         name.substr(0, name.size() - 1) + char(name.back() == 'z' ? 'a' : name.back() + 1)};
        near.push_back(name);
        // Puts the first letter in upper case, "Par" for "par". The arithmetic relies on table
        // names starting with a lower-case letter.
        near.back()[0] = char(near.back()[0] - 'a' + 'A');
        for (const std::string& n : near) {
            // A neighbour can be a word itself: "pard" without its last letter is "par". That is
            // why the plain scan decides what to expect.
            const rtf::ControlWord* expected = linearLookup(n);
            misses += expected ? 0 : 1;
            QVERIFY2(rtf::findControlWord(n) == expected, n.c_str());
        }
    }
    // Five neighbours are tried per entry. More misses than entries shows that absent names were
    // really tested and not just other known words.
    QVERIFY(misses > rtf::controlWordCount());
}

void TestRtfTokenizer::tokenResolvesItsWord()
{
    // The tokenizer finds a word's entry from the bytes it reads the name
    // with: sixteen at a time, or fewer near the end of the input. Each
    // name and its neighbours resolve as a plain scan of the table finds
    // them, in either case, and a word taken without a Token is the same.
    for (size_t i = 0; i < rtf::controlWordCount(); ++i) {
        const std::string name(rtf::controlWordAt(i).name);
        // The doubled name gives long words that begin with a known one.
        std::vector<std::string> names = {name, name + "a", name.substr(0, name.size() - 1), name + name};
        names.push_back(name);
        names.back()[0] = char(names.back()[0] - 'a' + 'A');
        for (const std::string& n : names) {
            // A one-letter name without its last letter leaves only the backslash, which starts no
            // word.
            if (n.empty())
                continue;
            // Names above the limit have to come back without an entry.
            const rtf::ControlWord* expected = n.size() <= rtf::Tokenizer::MaxWordLength ? linearLookup(n) : nullptr;
            // The name ends at the end of the input, at a digit, or with 18 more bytes behind it,
            // which is enough for a sixteen-byte read whatever the length of the name.
            for (const std::string& after : {std::string(), std::string("7"), std::string(" x\\par\\par\\par\\par")}) {
                const std::string input = "\\" + n + after;
                const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size());
                rtf::Tokenizer tz(bytes);
                const rtf::Token t = tz.next();
                const QByteArray tag = QByteArray::fromStdString(input);
                // next() turns this word into a Binary token that carries no entry, and takeWord()
                // has to refuse it, so that the payload is not read as ordinary input.
                if (n == "bin") {
                    QVERIFY2(t.type == rtf::TokenType::Binary && !t.word, tag);
                    rtf::WordToken word;
                    QVERIFY2(!rtf::Tokenizer(bytes).takeWord(word), tag);
                    continue;
                }
                QVERIFY2(t.type == rtf::TokenType::ControlWord && t.word == expected, tag);
                rtf::Tokenizer fast(bytes);
                rtf::WordToken word;
                QVERIFY2(fast.takeWord(word), tag);
                QVERIFY2(word.word == t.word && word.hasParam == t.hasParam && word.param == t.param, tag);
                // Both ways must end at the same place, past the number and the delimiter space if
                // there are any.
                QCOMPARE(fast.offset(), tz.offset());
            }
        }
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
    // Shares "listover" with listoverridetable, so a lookup that compared only the first eight
    // letters would mix the two up.
    QTest::newRow("listoverridestartat (same first eight)") << "listoverridestartat" << true;
    // Twenty letters, the first sixteen being those of the entry above. The remaining letters and
    // the length must be compared too.
    QTest::newRow("listoverridestartatx (same first sixteen)") << "listoverridestartatx" << false;
    QTest::newRow("listoverridestar (sixteen, a longer one's first)") << "listoverridestar" << false;
    QTest::newRow("nesttableprop (fifteen)") << "nesttableprop" << false;
    QTest::newRow("Par (case)") << "Par" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zzz") << "zzz" << false;
    QTest::newRow("33 letters") << QString(33, u'b') << false;
    QTest::newRow("digit first") << "1par" << false;
}
void TestRtfTokenizer::lookup()
{
    QFETCH(QString, name);
    const std::string n = name.toStdString();
    QTEST(rtf::findControlWord(n) != nullptr, "known");
    // Letters follow the name here, so only the length of the view tells where it ends: for "par"
    // the bytes in memory read "parabcde", and the lookup still has to find "par".
    const std::string inFile = n + "abcdefgh";
    QTEST(rtf::findControlWord(std::string_view(inFile).substr(0, n.size()), inFile.data() + inFile.size()) != nullptr,
          "known");
}

// Nothing in these tests needs an application object, so the main function is one that creates
// none.
QTEST_APPLESS_MAIN(TestRtfTokenizer)
#include "tst_rtftokenizer.moc"
