// The code-page decoder against ICU itself: the double-byte pages are decoded
// from tables, which must say exactly what ICU says.

#include <QTest>

#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "rtf/codepages.h"

using namespace Qt::StringLiterals;

namespace {

void U_CALLCONV replaceWithFffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// ICU's own reading of bytes, one call, invalid input as U+FFFD.
class IcuReference {
public:
    explicit IcuReference(const char* name)
    {
        UErrorCode err = U_ZERO_ERROR;
        m_conv = ucnv_open(name, &err);
        if (U_FAILURE(err)) {
            m_conv = nullptr;
            return;
        }
        ucnv_setToUCallBack(m_conv, replaceWithFffd, nullptr, nullptr, nullptr, &err);
    }
    ~IcuReference()
    {
        if (m_conv)
            ucnv_close(m_conv);
    }
    IcuReference(const IcuReference&) = delete;
    IcuReference& operator=(const IcuReference&) = delete;
    bool isValid() const { return m_conv != nullptr; }

    std::u16string decode(const std::string& bytes)
    {
        std::u16string out(bytes.size() * 2 + 4, u'\0');
        ucnv_reset(m_conv);
        const char* source = bytes.data();
        UChar* target = reinterpret_cast<UChar*>(out.data());
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(m_conv, &target, target + out.size(), &source, bytes.data() + bytes.size(), nullptr, true, &err);
        out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
        return out;
    }

private:
    UConverter* m_conv = nullptr;
};

QString str(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// Units as hex, so that control characters and U+FFFD show in a failure.
QString hex(const std::u16string& s)
{
    QStringList units;
    for (char16_t c : s)
        units << QString::number(c, 16);
    return units.join(' ');
}

std::u16string decoded(rtf::CodePageDecoder& decoder, const std::string& bytes, int codePage)
{
    std::u16string out = u"<";
    decoder.decode(bytes, codePage, out);
    return out.substr(1);
}

}  // namespace

class TestRtfCodePages : public QObject {
    Q_OBJECT

private slots:
    // First, while no row of a double-byte page is made yet.
    void rowsMadeByThreadsAtOnce_data();
    void rowsMadeByThreadsAtOnce();
    void known_data();
    void known();
    void doubleByteLikeIcu_data();
    void doubleByteLikeIcu();
    void aPageReadAgainStartsAfresh_data();
    void aPageReadAgainStartsAfresh();
};

void TestRtfCodePages::rowsMadeByThreadsAtOnce_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("icuName");
    QTest::newRow("932 Shift-JIS") << 932 << QByteArray("windows-932");
    QTest::newRow("936 GBK") << 936 << QByteArray("windows-936");
    QTest::newRow("949 UHC") << 949 << QByteArray("windows-949");
    QTest::newRow("950 Big5") << 950 << QByteArray("windows-950");
}

// A lead byte's row is made the first time a text has it, whichever thread
// that is; the others read it as soon as it is there.
void TestRtfCodePages::rowsMadeByThreadsAtOnce()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, icuName);
    // Each high byte in turn leading a few random bytes, on every thread: a
    // thread that comes to a lead byte just after another reads the row the
    // other is making or has just made.
    constexpr int Threads = 8;
    std::vector<std::vector<std::string>> runs(Threads);
    std::mt19937 random{static_cast<uint32_t>(codePage)};
    for (auto& thread : runs) {
        for (int lead = 0x80; lead < 0x100; ++lead) {
            for (int again = 0; again < 4; ++again) {
                std::string bytes(1, char(lead));
                for (int i = 0; i < 6; ++i)
                    bytes += char(random() & 0xFF);
                thread.push_back(bytes);
            }
        }
    }
    std::vector<std::vector<std::u16string>> mine(Threads);
    std::vector<std::thread> threads;
    std::latch ready(Threads);
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            rtf::CodePageDecoder decoder;
            ready.arrive_and_wait();
            for (const std::string& bytes : runs[size_t(t)])
                mine[size_t(t)].push_back(decoded(decoder, bytes, codePage));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    IcuReference icu(icuName.constData());
    QVERIFY(icu.isValid());
    for (size_t t = 0; t < runs.size(); ++t) {
        for (size_t i = 0; i < runs[t].size(); ++i) {
            const std::u16string theirs = icu.decode(runs[t][i]);
            if (mine[t][i] != theirs)
                QFAIL(qPrintable(u"thread %1, bytes %2: %3 vs ICU %4"_s.arg(t).arg(
                    QString::fromLatin1(QByteArray::fromStdString(runs[t][i]).toHex(' ')), hex(mine[t][i]), hex(theirs))));
        }
    }
}

void TestRtfCodePages::known_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("950 a4a4 a4e5 → 中文") << 950 << QByteArray("\xa4\xa4\xa4\xe5") << u"中文"_s;
    QTest::newRow("950 a5 'H' → 以") << 950 << QByteArray("\xa5H") << u"以"_s;
    QTest::newRow("950 lone lead at the end → U+FFFD") << 950 << QByteArray("a\xa4") << u"a\uFFFD"_s;
    QTest::newRow("950 lead + LF: LF kept") << 950 << QByteArray("\xa4\nb") << u"\uFFFD\nb"_s;
    QTest::newRow("932 82a0 → あ") << 932 << QByteArray("\x82\xa0") << u"あ"_s;
    QTest::newRow("932 half-width b1 → ｱ") << 932 << QByteArray("\xb1") << u"ｱ"_s;
    QTest::newRow("936 d6d0 → 中") << 936 << QByteArray("\xd6\xd0") << u"中"_s;
    QTest::newRow("949 c7d1 → 한") << 949 << QByteArray("\xc7\xd1") << u"한"_s;
    QTest::newRow("10002 (Mac Big5) a4a4 → 中") << 10002 << QByteArray("\xa4\xa4") << u"中"_s;
}

void TestRtfCodePages::known()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    rtf::CodePageDecoder decoder;
    QFETCH(QString, expected);
    QCOMPARE(str(decoded(decoder, bytes.toStdString(), codePage)), expected);
}

void TestRtfCodePages::doubleByteLikeIcu_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("icuName");
    QTest::newRow("932 Shift-JIS") << 932 << QByteArray("windows-932");
    QTest::newRow("936 GBK") << 936 << QByteArray("windows-936");
    QTest::newRow("949 UHC") << 949 << QByteArray("windows-949");
    QTest::newRow("950 Big5") << 950 << QByteArray("windows-950");
}

void TestRtfCodePages::doubleByteLikeIcu()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, icuName);
    IcuReference icu(icuName.constData());
    QVERIFY(icu.isValid());
    rtf::CodePageDecoder decoder;
    // Every byte alone, every pair, and each pair followed by a byte that a
    // broken pair hands on to the next character.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        QCOMPARE(str(decoded(decoder, one, codePage)), str(icu.decode(one)));
        for (int t = 0; t < 256; ++t) {
            for (const std::string& bytes : {std::string{char(b), char(t)}, std::string{char(b), char(t), '\xa4', 'A'}}) {
                const std::u16string mine = decoded(decoder, bytes, codePage);
                const std::u16string theirs = icu.decode(bytes);
                if (mine != theirs)
                    QFAIL(qPrintable(u"bytes %1 %2: %3 vs ICU %4"_s.arg(b, 2, 16).arg(t, 2, 16).arg(hex(mine), hex(theirs))));
            }
        }
    }
    // Runs of random bytes, weighted towards the high half where lead bytes are.
    std::mt19937 random{static_cast<uint32_t>(codePage)};
    for (int run = 0; run < 20000; ++run) {
        std::string bytes(size_t(1 + random() % 40), '\0');
        for (char& c : bytes)
            c = char(random() % 4 ? 0x80 | (random() & 0x7F) : random() & 0xFF);
        const std::u16string mine = decoded(decoder, bytes, codePage);
        const std::u16string theirs = icu.decode(bytes);
        if (mine != theirs)
            QFAIL(qPrintable(u"run %1: %2 vs ICU %3"_s.arg(QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' ')), hex(mine), hex(theirs))));
    }
}

void TestRtfCodePages::aPageReadAgainStartsAfresh_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("50220 ISO-2022-JP left in JIS X 0208, then AB → AB") << 50220 << QByteArray("\x1b$B\x30\x21");
    QTest::newRow("65000 UTF-7 left inside base64, then AB → AB") << 65000 << QByteArray("+AGE");
    QTest::newRow("52936 HZ left in GB mode, then AB → AB") << 52936 << QByteArray("~{<:");
}

// A page's converter outlives the read that opened it, for the next read on
// the thread; what the first read left it in must not carry over.
void TestRtfCodePages::aPageReadAgainStartsAfresh()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, before);
    {
        rtf::CodePageDecoder first;
        QVERIFY(!decoded(first, before.toStdString(), codePage).empty());
    }
    rtf::CodePageDecoder second;
    QCOMPARE(str(decoded(second, "AB", codePage)), u"AB"_s);
}

QTEST_APPLESS_MAIN(TestRtfCodePages)
#include "tst_rtfcodepages.moc"
