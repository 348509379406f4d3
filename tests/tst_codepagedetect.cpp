// Documents and files that do not say their code page: real sentences,
// encoded by ICU, read back as the text they were.

#include <QTest>
#include <QTextDocument>

#include <string_view>

#include <unicode/ucnv.h>

#include "document/loader.h"
#include "document/plaintextdecoder.h"
#include "rtf/codepagedetect.h"
#include "rtf/reader.h"
#include "tst_rtfsink.h"

using namespace Qt::StringLiterals;

namespace {

// Each with more 8-bit bytes than the fewest that are detected, so that the
// 1252 reading is decided by how they look, not by how few they are.
const QString French = u"Le cœur a ses raisons que la raison ne connaît point. L'élève était déjà là, à côté du "
                       u"château ; il répétait « ça dépend » à l'économe étonné. Après l'été, la forêt brûlée "
                       u"renaîtra peut-être : où êtes-vous allés, très chères sœurs ?"_s;
const QString German = u"Die Größe der Straße überrascht mich, schöne Grüße aus München. Übermorgen fährt der Zug "
                       u"über Köln nach Lübeck, während Jürgen früh schläft. Für die Prüfung müssen wir täglich "
                       u"üben; später gibt es Kuchen mit Äpfeln, süßer Soße und heißem Kaffee. Das Mädchen öffnet "
                       u"die Tür für den Bären."_s;
const QString Spanish = u"¿Cómo está usted? El niño comió una manzana en el jardín, y mañana irá a la montaña "
                        u"según dijo la señora Núñez. ¡Qué día más húmedo! Después de la reunión, el señor Muñoz "
                        u"explicó la situación económica de la región, aunque aún no había terminado el año. "
                        u"¿Quién sabrá qué pasó allí?"_s;
const QString Portuguese = u"A informação não está disponível, então ação imediata é necessária para a população "
                           u"das regiões próximas à fundação. As eleições são importantes, porém a participação "
                           u"dos cidadãos está diminuindo em várias nações. Não há razão para pânico, mas é "
                           u"preciso atenção às questões econômicas."_s;
const QString Big5Text = u"我們在這裡寫一些繁體中文，用來測試字元集的偵測是否正確。今天的天氣很好，我們一起去公園散步吧。"_s;
const QString GbkText = u"我们在这里写一些简体中文，用来测试字符集的检测是否正确。今天的天气很好，我们一起去公园散步吧。"_s;
// "ソ", "表" and "能" end in 0x5C, written \\ in RTF.
const QString ShiftJisText = u"表示されるソフトの能力を確かめるために、今日は長い日本語の文章を書きました。"_s;
const QString EucKrText = u"오늘은 날씨가 아주 좋아서 우리는 공원에 산책하러 갔습니다. 문자 집합 감지가 올바른지 확인합니다."_s;
// GBK whose every pair is also an assigned Big5 character.
const QString GbkValidAsBig5 = u"中文字体的显示效果非常好，我们都很喜欢。这是一个简单的例子，说明文本的编码方式。"_s;
// Big5 characters whose second byte is 0xA1 or above: two 8-bit bytes each.
const QString Big5HighPairs = u"我們裡些體中文用來測試元集的偵測正今天的天氣很我們公園散"_s;

QByteArray encoded(const QString& text, const char* icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &err);
    QByteArray out(text.size() * 4 + 8, '\0');
    const int32_t n = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
    ucnv_close(converter);
    if (U_FAILURE(err))
        qFatal("cannot encode in %s", icuName);
    out.truncate(n);
    return out;
}

QString decodedAs(const QByteArray& bytes, const char* icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &err);
    QString out(bytes.size() + 8, QChar(0));
    const int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                    bytes.constData(), int32_t(bytes.size()), &err);
    ucnv_close(converter);
    if (U_FAILURE(err))
        qFatal("cannot decode in %s", icuName);
    out.truncate(n);
    return out;
}

// Text as a converter writes it into RTF: 8-bit bytes raw or as \'hh, and
// \ { } as control symbols, the second byte of a double-byte character too.
QByteArray rtfText(const QByteArray& bytes, bool escaped)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80 && escaped)
            out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
        else if (c == '\\' || c == '{' || c == '}')
            out += QByteArray("\\") + c;
        else
            out += c;
    }
    return out;
}

std::span<const uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

QString readRtf(const QByteArray& document)
{
    RecordingSink sink;
    rtf::read(span(document), sink);
    return sink.plain;
}

const QByteArray FontCharset0 = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Times New Roman;}}\\f0 ";
const QByteArray FontNoCharset = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 ";
const QByteArray NoFontTable = "{\\rtf1 ";

}  // namespace

class TestCodePageDetect : public QObject {
    Q_OBJECT

private slots:
    void undeclaredRtf_data();
    void undeclaredRtf();
    void declaredRtf_data();
    void declaredRtf();
    void fontsOfADetectedDocument();
    void loadedFile();
    void plausibleAsWindows1252_data();
    void plausibleAsWindows1252();
    void readsCleanly_data();
    void readsCleanly();
    void plainText_data();
    void plainText();
};

void TestCodePageDetect::undeclaredRtf_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<int>("codePage");   // detected; 0: read as 1252

    QTest::newRow("French caf\\'e9, \\fcharset0 → 1252") << FontCharset0 << French << QByteArray("windows-1252") << true << 0;
    QTest::newRow("German raw Größe, no \\fcharset → 1252") << FontNoCharset << German << QByteArray("windows-1252") << false << 0;
    QTest::newRow("Spanish \\'bf \\'f1, no font table → 1252") << NoFontTable << Spanish << QByteArray("windows-1252") << true << 0;
    QTest::newRow("Portuguese \\'e7\\'e3 pairs → 1252") << FontNoCharset << Portuguese << QByteArray("windows-1252") << true << 0;
    QTest::newRow("Big5 raw, \\fcharset0 → 950") << FontCharset0 << Big5Text << QByteArray("windows-950") << false << 950;
    QTest::newRow("Big5 \\'hh, no \\fcharset → 950") << FontNoCharset << Big5Text << QByteArray("windows-950") << true << 950;
    QTest::newRow("Big5 \\'hh, no font table → 950") << NoFontTable << Big5Text << QByteArray("windows-950") << true << 950;
    QTest::newRow("GBK \\'hh → 936") << FontCharset0 << GbkText << QByteArray("windows-936") << true << 936;
    QTest::newRow("GBK raw → 936") << FontNoCharset << GbkText << QByteArray("windows-936") << false << 936;
    QTest::newRow("Shift-JIS \\'95\\\\ → 932") << FontCharset0 << ShiftJisText << QByteArray("windows-932") << true << 932;
    QTest::newRow("EUC-KR \\'hh → 949") << FontNoCharset << EucKrText << QByteArray("windows-949") << true << 949;
    QTest::newRow("Big5, 32 8-bit bytes → 950") << FontNoCharset << Big5HighPairs.left(16) << QByteArray("windows-950") << true << 950;
    QTest::newRow("Big5, 30 8-bit bytes: too few → 1252") << FontNoCharset << Big5HighPairs.left(15) << QByteArray("windows-950") << true << 0;
}

void TestCodePageDetect::undeclaredRtf()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, escaped);
    QFETCH(int, codePage);
    const QByteArray bytes = encoded(text, encoding.constData());
    const QByteArray document = header + rtfText(bytes, escaped) + "\\par}";
    QCOMPARE(rtf::undeclaredCodePage(span(document)), codePage);
    QCOMPARE(readRtf(document), (codePage ? text : decodedAs(bytes, "windows-1252")) + u'\n');
}

void TestCodePageDetect::declaredRtf_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("readAs");

    QTest::newRow("\\ansicpg1252 → 1252") << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 ")
                                          << QByteArray("windows-1252");
    QTest::newRow("\\ansicpg936 → 936") << QByteArray("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Arial;}}\\f0 ")
                                        << QByteArray("windows-936");
    QTest::newRow("\\mac → Mac Roman") << QByteArray("{\\rtf1\\mac{\\fonttbl{\\f0 Helvetica;}}\\f0 ") << QByteArray("macintosh");
    QTest::newRow("another font \\fcharset134 → 1252 here")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset134 SimSun;}}\\f0 ") << QByteArray("windows-1252");
    QTest::newRow("\\f0\\cpg950 → 950") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg950 Arial;}}\\f0 ")
                                        << QByteArray("windows-950");
}

// Big5 text under a header that names a code page is read in that page,
// wrong or not: what a document says wins over what its bytes look like.
void TestCodePageDetect::declaredRtf()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, readAs);
    const QByteArray bytes = encoded(Big5Text, "windows-950");
    const QByteArray document = header + rtfText(bytes, true) + "\\par}";
    QCOMPARE(rtf::undeclaredCodePage(span(document)), 0);
    QCOMPARE(readRtf(document), decodedAs(bytes, readAs.constData()) + u'\n');
}

// A font's name is read in the detected page like the text; a symbol font's
// bytes are glyph numbers and stay as they were.
void TestCodePageDetect::fontsOfADetectedDocument()
{
    const QByteArray document = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 " + encoded(u"新細明體"_s, "windows-950")
                                + ";}{\\f1\\fcharset2 Symbol;}}\\f0 " + rtfText(encoded(Big5Text, "windows-950"), true)
                                + "{\\f1 \\'b7}\\par}";
    RecordingSink sink;
    rtf::read(span(document), sink);
    QCOMPARE(sink.plain, Big5Text + u"·\n"_s);
    QCOMPARE(sink.fonts.size(), size_t(2));
    QCOMPARE(RecordingSink::str(sink.fonts[0].name), u"新細明體"_s);
}

// As a converter wrote it: \ansi and no \ansicpg, a \fcharset0 font with
// a Big5 name, one paragraph of raw Big5 bytes and one of \'hh escapes.
void TestCodePageDetect::loadedFile()
{
    const auto document = loadDocument(QStringLiteral(RTFSEARCH_TEST_DATA "/undeclared-big5.rtf"));
    QCOMPARE(document->toPlainText(), u"這份文件沒有宣告字碼頁，內文是轉換程式直接寫入的大五碼位元組。\n"
                                      u"第二段用跳脫序列寫成，搜尋「功能」與「許多」時應該找得到。"_s);
}

void TestCodePageDetect::plausibleAsWindows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("plausible");

    QTest::newRow("French é à ç alone → yes") << French << QByteArray("windows-1252") << true;
    QTest::newRow("German öß in twos → yes") << German << QByteArray("windows-1252") << true;
    QTest::newRow("Spanish ¿ ñ → yes") << Spanish << QByteArray("windows-1252") << true;
    QTest::newRow("Portuguese çã, ção → yes") << Portuguese << QByteArray("windows-1252") << true;
    QTest::newRow("Big5, runs broken at ASCII second bytes → no") << Big5Text << QByteArray("windows-950") << false;
    QTest::newRow("GBK → no") << GbkText << QByteArray("windows-936") << false;
    QTest::newRow("Shift-JIS → no") << ShiftJisText << QByteArray("windows-932") << false;
    QTest::newRow("EUC-KR words between blanks → no") << EucKrText << QByteArray("windows-949") << false;
}

void TestCodePageDetect::plausibleAsWindows1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, plausible);
    rtf::EightBitSample sample;
    sample.addText(encoded(text, encoding.constData()).toStdString());
    QVERIFY(sample.highBytes() >= rtf::MinDetectedBytes);
    QCOMPARE(rtf::plausibleAsWindows1252(sample.bytes()), plausible);
}

void TestCodePageDetect::readsCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<bool>("clean");

    QTest::newRow("Big5 in 950 → clean") << encoded(Big5Text, "windows-950") << 950 << true;
    QTest::newRow("Big5 cut inside its last character → clean") << QByteArray("\xA4\xA4\xA4") << 950 << true;
    QTest::newRow("GBK 们 c3c7 c8cb 人 in 950 → user-defined, not clean") << encoded(GbkText, "windows-936") << 950 << false;
    QTest::newRow("GBK that is valid Big5, in 950 → clean") << encoded(GbkValidAsBig5, "windows-936") << 950 << true;
    QTest::newRow("Shift-JIS 82a0 in 950 → user-defined, not clean") << encoded(ShiftJisText, "windows-932") << 950 << false;
    QTest::newRow("950 8140 user-defined → not clean") << QByteArray("ab\x81\x40") << 950 << false;
    QTest::newRow("950 80 → C1 control, not clean") << QByteArray("a\x80z") << 950 << false;
    QTest::newRow("950 lead + blank → invalid, not clean") << QByteArray("\xA4 z") << 950 << false;
    QTest::newRow("GBK in 936 → clean") << encoded(GbkText, "windows-936") << 936 << true;
}

void TestCodePageDetect::readsCleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(bool, clean);
    QCOMPARE(rtf::readsCleanly(bytes.toStdString(), codePage), clean);
}

void TestCodePageDetect::plainText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");

    const QByteArray gbkValidAsBig5 = encoded(GbkValidAsBig5, "windows-936");
    const QByteArray shortGbk = encoded(GbkText.left(10), "windows-936");
    QTest::newRow("Big5 → 950") << encoded(Big5Text, "windows-950") << 950 << Big5Text;
    QTest::newRow("GBK, not valid Big5 → 936") << encoded(GbkText, "windows-936") << 936 << GbkText;
    QTest::newRow("Shift-JIS → 932") << encoded(ShiftJisText, "windows-932") << 932 << ShiftJisText;
    QTest::newRow("EUC-KR → 949") << encoded(EucKrText, "windows-949") << 949 << EucKrText;
    QTest::newRow("GBK valid as Big5 → stays 950") << gbkValidAsBig5 << 950 << decodedAs(gbkValidAsBig5, "windows-950");
    QTest::newRow("GBK of 10 characters: too few → 950") << shortGbk << 950 << decodedAs(shortGbk, "windows-950");
    QTest::newRow("French 1252, not valid Big5 → 950") << encoded(French, "windows-1252") << 950
                                                        << decodedAs(encoded(French, "windows-1252"), "windows-950");
}

void TestCodePageDetect::plainText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QString, text);
    const std::span<const uchar> input(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
    QCOMPARE(detectPlainTextEncoding(input), (PlainTextEncoding{PlainTextEncoding::CodePage, codePage}));
    QString decoded;
    decodePlainText(input, [&](QStringView piece, size_t) { decoded += piece; });
    QCOMPARE(decoded, text);
}

QTEST_MAIN(TestCodePageDetect)
#include "tst_codepagedetect.moc"
