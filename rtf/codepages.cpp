#include "rtf/codepages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace rtf {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;    // ANSI
    case 2: return 1252;    // Symbol: the bytes are glyph numbers; Latin-1 is the closest reading
    case 77: return 10000;  // Mac Roman
    case 78: return 10001;  // Mac Japanese
    case 79: return 10003;  // Mac Korean
    case 80: return 10008;  // Mac Simplified Chinese
    case 81: return 10002;  // Mac Traditional Chinese
    case 83: return 10005;  // Mac Hebrew
    case 84: return 10004;  // Mac Arabic
    case 85: return 10006;  // Mac Greek
    case 86: return 10081;  // Mac Turkish
    case 87: return 10021;  // Mac Thai
    case 88: return 10029;  // Mac Central European
    case 89: return 10007;  // Mac Cyrillic
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Hangul
    case 130: return 1361;  // Johab
    case 134: return 936;   // GB2312 / GBK
    case 136: return 950;   // Big5
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 179: return 1256;
    case 180: return 1256;
    case 181: return 1255;
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern European
    case 254: return 437;   // PC 437
    case 255: return 850;   // OEM
    default: return 0;
    }
}

const char* icuNameForCodePage(int codePage)
{
    switch (codePage) {
    case 437: return "ibm-437";
    case 708: return "ISO-8859-6";
    case 737: return "ibm-737";
    case 775: return "ibm-775";
    case 850: return "ibm-850";
    case 852: return "ibm-852";
    case 855: return "ibm-855";
    case 857: return "ibm-857";
    case 860: return "ibm-860";
    case 861: return "ibm-861";
    case 862: return "ibm-862";
    case 863: return "ibm-863";
    case 864: return "ibm-864";
    case 865: return "ibm-865";
    case 866: return "ibm-866";
    case 869: return "ibm-869";
    case 874: return "windows-874";
    case 932: return "windows-932";
    case 936: return "windows-936";
    case 949: return "windows-949";
    case 950: return "windows-950";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 1361: return "windows-949";     // ICU has no Johab; the Hangul page is nearest
    case 10000: return "macintosh";
    case 10001: return "windows-932";    // Mac Japanese is Shift-JIS with a few more symbols
    case 10002: return "windows-950";
    case 10003: return "windows-949";
    case 10004: return "x-mac-arabic";
    case 10005: return "x-mac-hebrew";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10008: return "windows-936";
    case 10029: return "x-mac-ce";
    case 10081: return "x-mac-turkish";
    case 20127: return "US-ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 51932: return "EUC-JP";
    case 51936: return "GB2312";
    case 51949: return "EUC-KR";
    case 50220: return "ISO-2022-JP";
    case 50221: return "ISO-2022-JP";
    case 50222: return "ISO-2022-JP";
    case 52936: return "HZ";
    case 54936: return "GB18030";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 65000: return "UTF-7";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

ConverterHandle& ConverterHandle::operator=(ConverterHandle&& other) noexcept
{
    if (this != &other) {
        if (m_converter)
            ucnv_close(m_converter);
        m_converter = other.m_converter;
        other.m_converter = nullptr;
    }
    return *this;
}

ConverterHandle::~ConverterHandle()
{
    if (m_converter)
        ucnv_close(m_converter);
}

namespace {

// ICU substitutes U+001A for some single-byte pages; we want U+FFFD always.
void U_CALLCONV toUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                     UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

ConverterHandle openConverter(int codePage)
{
    const char* name = icuNameForCodePage(codePage);
    if (!name)
        return {};
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &err);
    if (U_FAILURE(err) || !c) {
        if (c)
            ucnv_close(c);
        return {};
    }
    ConverterHandle handle(c);
    ucnv_setToUCallBack(c, toUnicodeReplacement, nullptr, nullptr, nullptr, &err);
    return handle;
}

}  // namespace

struct CodePageDecoder::DoubleByteTable {
    // What ICU writes for a lead byte followed by each byte: one unit, and
    // whether it took the next byte too (2) or left it (1).
    struct Row {
        std::array<char16_t, 256> unit{};
        std::array<uint8_t, 256> length{};
    };

    // Each byte as the last of a text. A byte that is no lead byte decodes
    // so wherever it is.
    std::array<char16_t, 256> alone{};
    // A lead byte's row; nullptr for a byte that decodes alone, Unmade until
    // a text first has it as a lead byte. Making every row at once took 9 M
    // instructions a page, and a Word file whose font table names a font of
    // each of the four pages spent 36 M of its 118 M there, for a few font
    // names in ASCII.
    std::array<std::atomic<const Row*>, 256> rows{};
    std::array<std::unique_ptr<Row>, 256> made;
    std::mutex making;
    // Set once ICU has read a row in a way a row cannot say: from then on the
    // texts with that lead byte, or with any whose row is not yet made, go
    // through the converter. No such row is known in the four pages.
    std::atomic<bool> unlikeIcu{false};

    static const Row Unmade;
};

const CodePageDecoder::DoubleByteTable::Row CodePageDecoder::DoubleByteTable::Unmade{};

namespace {

using DoubleByteTable = CodePageDecoder::DoubleByteTable;

// Each byte alone, and which bytes may lead; nullptr when ICU reads a byte
// alone as anything but one unit.
// How many units ICU reads the byte alone as, put in buf; -1 on an error.
int unitsOfByteAlone(UConverter* conv, uint8_t b, UChar (&buf)[4])
{
    const char alone = static_cast<char>(b);
    const char* source = &alone;
    UChar* target = buf;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_toUnicode(conv, &target, buf + 4, &source, &alone + 1, nullptr, true, &err);
    return U_FAILURE(err) ? -1 : int(target - buf);
}

std::unique_ptr<DoubleByteTable> startDoubleByteTable(UConverter* conv)
{
    auto t = std::make_unique<DoubleByteTable>();
    // Only a lead byte ICU names can take the next byte along: any other
    // byte reads alone, whatever follows it, and has no row.
    UBool starters[256];
    UErrorCode startersError = U_ZERO_ERROR;
    ucnv_getStarters(conv, starters, &startersError);
    if (U_FAILURE(startersError))
        std::fill(std::begin(starters), std::end(starters), true);
    for (int b = 0; b < 256; ++b) {
        UChar buf[4];
        if (unitsOfByteAlone(conv, uint8_t(b), buf) != 1)
            return nullptr;
        t->alone[size_t(b)] = static_cast<char16_t>(buf[0]);
        t->rows[size_t(b)].store(starters[b] ? &DoubleByteTable::Unmade : nullptr, std::memory_order_relaxed);
    }
    return t;
}

enum class RowMade { Made, Alone, UnlikeIcu };

// The lead byte is decoded with every following byte, each pair fenced off
// by a line feed (a single byte and never a second byte in these pages); the
// offsets ICU reports tell which unit came from which byte.
RowMade makeRow(UConverter* conv, uint8_t lead, char16_t alone, DoubleByteTable::Row& row)
{
    std::array<char, 3 * 256> in{};
    std::array<UChar, 4 * 3 * 256> out{};
    std::array<int32_t, 4 * 3 * 256> offsets{};
    for (int n = 0; n < 256; ++n) {
        in[size_t(3 * n)] = static_cast<char>(lead);
        in[size_t(3 * n + 1)] = static_cast<char>(n);
        in[size_t(3 * n + 2)] = '\n';
    }
    const char* source = in.data();
    UChar* target = out.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, in.data() + in.size(), offsets.data(), true, &err);
    if (U_FAILURE(err) || source != in.data() + in.size())
        return RowMade::UnlikeIcu;
    const size_t count = static_cast<size_t>(target - out.data());
    size_t k = 0;
    for (int n = 0; n < 256; ++n) {
        const int32_t base = 3 * n;
        if (k >= count || offsets[k] != base)
            return RowMade::UnlikeIcu;
        row.unit[size_t(n)] = static_cast<char16_t>(out[k++]);
        if (k < count && offsets[k] == base)
            return RowMade::UnlikeIcu;   // more than one unit for one character
        row.length[size_t(n)] = 2;
        while (k < count && offsets[k] == base + 1) {
            row.length[size_t(n)] = 1;
            ++k;
        }
        if (k >= count || offsets[k] != base + 2 || out[k] != u'\n')
            return RowMade::UnlikeIcu;
        ++k;
    }
    for (int n = 0; n < 256; ++n)
        if (row.length[size_t(n)] != 1 || row.unit[size_t(n)] != alone)
            return RowMade::Made;
    return RowMade::Alone;
}

// The row of a lead byte that has none yet, made by conv (the reader's
// own); Unmade when ICU must read the text.
const DoubleByteTable::Row* rowOf(DoubleByteTable& t, uint8_t lead, UConverter* conv)
{
    if (!conv)
        return &DoubleByteTable::Unmade;
    const std::lock_guard lock(t.making);
    const DoubleByteTable::Row* row = t.rows[lead].load(std::memory_order_relaxed);
    if (row != &DoubleByteTable::Unmade || t.unlikeIcu.load(std::memory_order_relaxed))
        return row;
    auto made = std::make_unique<DoubleByteTable::Row>();
    switch (makeRow(conv, lead, t.alone[lead], *made)) {
    case RowMade::Made:
        row = made.get();
        t.made[lead] = std::move(made);
        break;
    case RowMade::Alone:
        row = nullptr;
        break;
    case RowMade::UnlikeIcu:
        t.unlikeIcu.store(true, std::memory_order_relaxed);
        return row;
    }
    t.rows[lead].store(row, std::memory_order_release);
    return row;
}

// False, with nothing added, when the bytes must go through ICU instead.
template <class Units>
bool decodeByTable(DoubleByteTable& t, std::string_view bytes, UConverter* conv, Units& out)
{
    const size_t start = out.size();
    out.resize(start + bytes.size());
    char16_t* dst = out.data() + start;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    // The last byte reads alone, a lead byte too, and is left to the end.
    while (p + 1 < end) {
        const DoubleByteTable::Row* row = t.rows[*p].load(std::memory_order_acquire);
        if (!row) {
            *dst++ = t.alone[*p++];
            continue;
        }
        if (row == &DoubleByteTable::Unmade) [[unlikely]] {
            row = rowOf(t, *p, conv);
            if (row == &DoubleByteTable::Unmade) {
                out.resize(start);
                return false;
            }
            if (!row) {
                *dst++ = t.alone[*p++];
                continue;
            }
        }
        *dst++ = row->unit[p[1]];
        p += row->length[p[1]];
    }
    if (p < end)
        *dst++ = t.alone[*p];
    out.resize(static_cast<size_t>(dst - out.data()));
    return true;
}

bool isWindowsDoubleByte(const char* name)
{
    for (const char* n : {"windows-932", "windows-936", "windows-949", "windows-950"})
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

std::unique_ptr<std::array<char16_t, 256>> buildSingleByteTable(UConverter* conv)
{
    auto table = std::make_unique<std::array<char16_t, 256>>();
    for (int b = 0; b < 256; ++b) {
        UChar buf[4];
        (*table)[static_cast<size_t>(b)] =
            unitsOfByteAlone(conv, uint8_t(b), buf) > 0 ? static_cast<char16_t>(buf[0]) : u'\uFFFD';
    }
    return table;
}

// What every read makes of a code page, found out once per process: the
// tables are read-only once made, but for a double-byte page's rows, each
// made under the table's lock when a text first needs it. Each page is made
// under a lock of its own.
struct PageReading {
    std::once_flag made;
    std::unique_ptr<std::array<char16_t, 256>> table;
    std::unique_ptr<CodePageDecoder::DoubleByteTable> doubleByte;
    bool converter = false;   // each read needs a converter for the page
};

// By ICU's name, which several numbers may share; "" for the numbers that
// have none.
PageReading& pageReading(int codePage)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<PageReading>, std::less<>> pages;
    const char* name = icuNameForCodePage(codePage);
    const std::lock_guard lock(mutex);
    std::unique_ptr<PageReading>& page = pages[name ? name : ""];
    if (!page)
        page = std::make_unique<PageReading>();
    return *page;
}

// The converters the reads on this thread have let go, for its next reads.
struct IdleConverters {
    static constexpr size_t Most = 8;
    std::vector<std::pair<int, ConverterHandle>> kept;

    ConverterHandle take(int codePage)
    {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->first == codePage) {
                ConverterHandle converter = std::move(it->second);
                kept.erase(it);
                return converter;
            }
        }
        return openConverter(codePage);
    }
    void keep(int codePage, ConverterHandle converter)
    {
        if (kept.size() < Most)
            kept.emplace_back(codePage, std::move(converter));
    }
};
thread_local IdleConverters idleConverters;

}  // namespace

CodePageDecoder::CodePageDecoder() = default;

CodePageDecoder::~CodePageDecoder()
{
    for (auto& [codePage, e] : m_entries)
        if (e.converter)
            idleConverters.keep(codePage, std::move(e.converter));
}

CodePageDecoder::Entry CodePageDecoder::open(int codePage)
{
    Entry e;
    PageReading& page = pageReading(codePage);
    std::call_once(page.made, [&] {
        ConverterHandle conv = idleConverters.take(codePage);
        if (!conv && codePage != 1252)
            conv = openConverter(1252);
        if (!conv)
            return;  // no ICU data at all: the table fallback reads Latin-1
        if (ucnv_getMaxCharSize(conv.get()) == 1 && ucnv_getType(conv.get()) != UCNV_UTF8) {
            page.table = buildSingleByteTable(conv.get());
            return;
        }
        const char* name = icuNameForCodePage(codePage);
        if (name && isWindowsDoubleByte(name))
            page.doubleByte = startDoubleByteTable(conv.get());
        page.converter = true;
        e.converter = std::move(conv);
    });
    e.table = page.table.get();
    e.doubleByte = page.doubleByte.get();
    if (page.converter && !e.converter)
        e.converter = idleConverters.take(codePage);
    return e;
}

CodePageDecoder::Entry& CodePageDecoder::entry(int codePage)
{
    if (codePage == m_lastCodePage && m_last)
        return *m_last;
    auto it = m_entries.find(codePage);
    if (it == m_entries.end())
        it = m_entries.emplace(codePage, open(codePage)).first;
    m_lastCodePage = codePage;
    m_last = &it->second;
    return it->second;
}

template <class Units>
void CodePageDecoder::decodeInto(std::string_view bytes, int codePage, Units& out)
{
    if (bytes.empty())
        return;
    Entry& e = entry(codePage);
    const size_t start = out.size();
    if (e.table) {
        out.resize(start + bytes.size());
        char16_t* dst = out.data() + start;
        const auto& table = *e.table;
        for (size_t i = 0; i < bytes.size(); ++i)
            dst[i] = table[static_cast<uint8_t>(bytes[i])];
        return;
    }
    if (e.doubleByte && decodeByTable(*e.doubleByte, bytes, e.converter.get(), out))
        return;
    if (!e.converter) {
        out.resize(start + bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            out[start + i] = static_cast<uint8_t>(bytes[i]);
        return;
    }
    UConverter* conv = e.converter.get();
    ucnv_reset(conv);
    const char* source = bytes.data();
    const char* sourceEnd = bytes.data() + bytes.size();
    // Every code page here yields at most one UTF-16 unit per input byte,
    // except GB18030 and UTF-7, which the loop below grows for.
    size_t capacity = bytes.size() + 16;
    size_t written = 0;
    for (;;) {
        out.resize(start + capacity);
        UChar* targetStart = reinterpret_cast<UChar*>(out.data() + start);
        UChar* target = targetStart + written;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(conv, &target, targetStart + capacity, &source, sourceEnd, nullptr, true, &err);
        written = static_cast<size_t>(target - targetStart);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            capacity *= 2;
            continue;
        }
        if (U_FAILURE(err) && source < sourceEnd) {
            out.resize(start + written);
            out.append(static_cast<size_t>(sourceEnd - source), u'\uFFFD');
            return;
        }
        break;
    }
    out.resize(start + written);
    // Text must be valid UTF-16, which a converter need not give: UTF-7 can
    // spell a lone surrogate. Those become U+FFFD like other invalid input.
    for (size_t i = start; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF)
            ++i;
        else
            out[i] = u'\uFFFD';
    }
}

void CodePageDecoder::decode(std::string_view bytes, int codePage, std::u16string& out)
{
    decodeInto(bytes, codePage, out);
}

void CodePageDecoder::decode(std::string_view bytes, int codePage, UnitBuffer& out)
{
    decodeInto(bytes, codePage, out);
}

}  // namespace rtf
