/*
 * Guesses the code page of an RTF document that names none. undeclaredCodePage() walks the tokens,
 * gives up at the first declaration it meets, and gathers the bytes above ASCII into a sample. A
 * sample that could be Western text is left alone; otherwise detectCodePage() asks ICU, and its
 * answer counts only for a few double-byte families with a clear lead. A result of 0 means no
 * guess. readsCleanly() is a separate test of whether given bytes convert under a given code page.
 */
#include "rtf/codepagedetect.h"

#include <array>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include "rtf/codepages.h"
#include "rtf/tokenizer.h"

namespace rtf {

// Keeps high bytes and the one byte after each run of them, which may be the second half of a
// double-byte character. Other ASCII is dropped, and a space parts what was not adjacent: 83 41 62
// 83 is stored as 83 41 20 83.
void EightBitSample::addByte(uint8_t byte)
{
    if (full())
        return;
    if (byte >= 0x80) {
        if (m_apart)
            m_bytes.push_back(' ');
        m_apart = false;
        m_bytes.push_back(static_cast<char>(byte));
        ++m_highBytes;
        m_afterHigh = true;
    } else if (m_afterHigh) {
        m_bytes.push_back(static_cast<char>(byte));
        m_afterHigh = false;
        m_apart = true;
    }
}

void EightBitSample::addText(std::string_view bytes)
{
    for (const char c : bytes) {
        if (full())
            return;
        addByte(static_cast<uint8_t>(c));
    }
}

// Accented letters in Western text mostly stand alone or in pairs, while double-byte text forms
// long runs. At least half of the high bytes must be in runs of one or two: runs of 1, 2 and 3
// pass with 3 of 6, runs of 1, 1 and 4 fail with 2 of 6.
bool plausibleAsWindows1252(std::string_view sample)
{
    size_t high = 0;
    size_t alone = 0;
    size_t run = 0;
    const auto endRun = [&] {
        if (run <= 2)
            alone += run;
        run = 0;
    };
    for (const char c : sample) {
        if (static_cast<uint8_t>(c) >= 0x80) {
            ++high;
            ++run;
        } else {
            endRun();
        }
    }
    // Counts a run that reaches the end of the sample.
    endRun();
    return 2 * alone >= high;
}

namespace {

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// ICU's names for the double-byte families taken from it. GB18030 is read
// as GBK (936), which it extends: the detector cannot tell them apart, and
// a Windows converter writes GBK. EUC-JP is not taken: on a Japanese
// sentence of 98 bytes Big5 still scored 74 beside its 100.
int doubleByteCodePage(const char* name)
{
    static constexpr std::array<std::pair<const char*, int>, 4> families{{
        {"Big5", 950},
        {"GB18030", 936},
        {"Shift_JIS", 932},
        {"EUC-KR", 949},
    }};
    for (const auto& [icuName, codePage] : families)
        if (std::strcmp(name, icuName) == 0)
            return codePage;
    return 0;
}

constexpr int32_t MinConfidence = 60;
constexpr int32_t MinLead = 20;

}  // namespace

int detectCodePage(const EightBitSample& sample)
{
    if (sample.highBytes() < MinDetectedBytes)
        return 0;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&err));
    if (U_FAILURE(err))
        return 0;
    // ICU does not copy the text, so the sample has to outlive the detector's use of it. The
    // matches belong to the detector and come sorted with the best first.
    const std::string_view bytes = sample.bytes();
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &err);
    if (U_FAILURE(err) || count == 0)
        return 0;
    const int best = doubleByteCodePage(ucsdet_getName(matches[0], &err));
    const int32_t confidence = ucsdet_getConfidence(matches[0], &err);
    if (U_FAILURE(err) || best == 0 || confidence < MinConfidence)
        return 0;
    // A rival family too close behind makes the answer ambiguous: with the best at 80, another at
    // 61 rejects it and one at 60 does not. Names outside the table are no rivals.
    for (int32_t i = 1; i < count; ++i) {
        const int other = doubleByteCodePage(ucsdet_getName(matches[i], &err));
        if (other != 0 && other != best && ucsdet_getConfidence(matches[i], &err) > confidence - MinLead)
            return 0;
    }
    return U_SUCCESS(err) ? best : 0;
}

// Converts strictly and reports whether all of it worked. A code page ICU has no name for here
// counts as a failure.
bool readsCleanly(std::string_view bytes, int codePage)
{
    const char* name = icuNameForCodePage(codePage);
    if (!name)
        return false;
    UErrorCode err = U_ZERO_ERROR;
    const ConverterHandle converter(ucnv_open(name, &err));
    if (U_FAILURE(err) || !converter)
        return false;
    // Without this ICU would replace malformed input with a substitute character and report
    // success.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err))
        return false;
    std::array<UChar, 1024> buffer;
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    for (;;) {
        UChar* target = buffer.data();
        // ICU calls do nothing when entered with an error set, so the overflow of the previous
        // round must be cleared.
        err = U_ZERO_ERROR;
        // source advances with each round, so a full buffer only means another round. Flush is
        // false, so a character cut off at the end of bytes is not an error.
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, end, nullptr, false, &err);
        // Private-use characters and C1 controls count as a misreading even where the converter
        // accepts the bytes.
        for (const UChar* c = buffer.data(); c < target; ++c)
            if ((*c >= 0xE000 && *c <= 0xF8FF) || (*c >= 0x80 && *c <= 0x9F))
                return false;
        if (err == U_BUFFER_OVERFLOW_ERROR)
            continue;
        return U_SUCCESS(err);
    }
}

namespace {

bool isWord(const Token& t, std::string_view name) { return t.text == name; }

// Whether a control word names the code page of the document or of a font.
bool declaresCodePage(const Token& t)
{
    // \ansicpg counts with any positive number, 1252 included, whereas \fcharset and \cpg do not
    // count when they lead to 1252.
    if (isWord(t, "ansicpg"))
        return t.hasParam && t.param > 0;
    if (isWord(t, "mac") || isWord(t, "pc") || isWord(t, "pca"))
        return true;
    if (isWord(t, "fcharset")) {
        const int codePage = codePageForCharset(t.param);
        return codePage != 0 && codePage != 1252;
    }
    if (isWord(t, "cpg"))
        return t.hasParam && t.param > 0 && t.param != 1252;
    return false;
}

}  // namespace

int undeclaredCodePage(std::span<const uint8_t> document)
{
    // Only the first MaxScannedBytes are read, and the walk also stops once the sample is full, so
    // a declaration beyond either point is not seen.
    Tokenizer tokens(document.first(std::min(document.size(), MaxScannedBytes)));
    EightBitSample sample;
    while (!sample.full()) {
        const Token t = tokens.next();
        switch (t.type) {
        case TokenType::End:
            // Leaves only the switch; the break after it then ends the loop, which the other cases
            // avoid with continue.
            break;
        case TokenType::Text:
            // Escapes and the plain text around them are one run, as the
            // reader decodes them; of ASCII text only a first byte can
            // count, as the second byte of a character before it.
            if (!t.ascii)
                sample.addText(t.text);
            else if (!t.text.empty())
                sample.addByte(static_cast<uint8_t>(t.text.front()));
            continue;
        case TokenType::HexByte:
            // NUL is no text to the reader either.
            if (t.byte != 0)
                sample.addByte(t.byte);
            continue;
        case TokenType::ControlSymbol:
            // These escapes stand for literal characters, and each may be the second byte of a
            // double-byte character. Any other symbol interrupts the text.
            if (t.byte == '\\' || t.byte == '{' || t.byte == '}')
                sample.addByte(t.byte);
            else
                sample.endRun();
            continue;
        case TokenType::ControlWord:
            if (declaresCodePage(t))
                return 0;
            sample.endRun();
            continue;
        case TokenType::GroupStart:
        case TokenType::GroupEnd:
        case TokenType::Binary:
            sample.endRun();
            continue;
        }
        break;
    }
    if (sample.highBytes() < MinDetectedBytes || plausibleAsWindows1252(sample.bytes()))
        return 0;
    return detectCodePage(sample);
}

}  // namespace rtf
