#include "rtf/reader.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtf/bounds.h"
#include "rtf/codepagedetect.h"
#include "rtf/codepages.h"
#include "rtf/controlwords.h"
#include "rtf/destinations.h"
#include "rtf/documenttables.h"
#include "rtf/emitter.h"
#include "rtf/groupstate.h"
#include "rtf/paragraphopeningmemo.h"
#include "rtf/rowdefinitionmemo.h"
#include "rtf/tokenizer.h"
#include "rtf/runbuffer.h"

namespace rtf {

namespace {

bool isBlankByte(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t rtfStart(std::span<const uint8_t> input)
{
    size_t i = 0;
    while (i < input.size() && isBlankByte(input[i]))
        ++i;
    static constexpr std::string_view magic = "{\\rtf";
    if (input.size() - i < magic.size())
        return SIZE_MAX;
    for (size_t k = 0; k < magic.size(); ++k)
        if (input[i + k] != static_cast<uint8_t>(magic[k]))
            return SIZE_MAX;
    return i;
}

constexpr size_t kProgressStep = size_t(1) << 20;

// Only picture data is read raw, and skipped groups not at all.
constexpr bool decodes(DestKind d) { return d != DestKind::Skip && d != DestKind::Pict; }

// The first paragraph break (as isBreak) in [p, end), or end: looked for
// eight units at a time, as decoded text rarely has one.
char16_t* findBreak(char16_t* p, char16_t* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i separator = _mm_set1_epi16(static_cast<short>(u'\u2029'));
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_cmpeq_epi16(v, separator));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    while (p < end && *p != u'\n' && *p != u'\r' && *p != u'\u2029')
        ++p;
    return p;
}

class Reader {
public:
    Reader(std::span<const uint8_t> input, Sink& sink, const ReadOptions& options)
        : m_input(input),
          m_tokens(input),
          m_sink(sink),
          m_options(options),
          m_out(sink, m_tables),
          m_fieldResult(m_body),
          m_note(m_body)
    {
        m_stack.reserve(64);
        m_stack.emplace_back();
        m_ctx.state = &m_stack.back();
        m_ctx.tables = &m_tables;
        m_ctx.out = &m_out;
        m_ctx.sink = &m_sink;
        m_ctx.fields = &m_fields;
        m_tables.fontsChanged();

        m_dests[size_t(DestKind::Body)] = &m_body;
        m_dests[size_t(DestKind::FieldResult)] = &m_fieldResult;
        m_dests[size_t(DestKind::Note)] = &m_note;
        m_dests[size_t(DestKind::Skip)] = &m_skip;
        m_dests[size_t(DestKind::Container)] = &m_container;
        m_dests[size_t(DestKind::PictHolder)] = &m_container;
        m_dests[size_t(DestKind::ShapeName)] = &m_container;
        m_dests[size_t(DestKind::FontTable)] = &m_fontTable;
        m_dests[size_t(DestKind::FontAlt)] = &m_fontTable;
        m_dests[size_t(DestKind::ColorTable)] = &m_colorTable;
        m_dests[size_t(DestKind::StyleSheet)] = &m_styleSheet;
        m_dests[size_t(DestKind::ListTable)] = &m_listTable;
        m_dests[size_t(DestKind::List)] = &m_listTable;
        m_dests[size_t(DestKind::ListLevel)] = &m_listTable;
        m_dests[size_t(DestKind::LevelText)] = &m_listTable;
        m_dests[size_t(DestKind::ListOverrideTable)] = &m_listTable;
        m_dests[size_t(DestKind::ListOverride)] = &m_listTable;
        m_dests[size_t(DestKind::ListOverrideLevel)] = &m_listTable;
        m_dests[size_t(DestKind::Pict)] = &m_picture;
        m_dests[size_t(DestKind::FieldInst)] = &m_fieldInstruction;
        m_dests[size_t(DestKind::Pn)] = &m_pn;
        m_dests[size_t(DestKind::PnTextBefore)] = &m_pn;
        m_dests[size_t(DestKind::PnTextAfter)] = &m_pn;
    }

    Result run(size_t start);

private:
    GroupState& top() { return m_stack.back(); }
    Destination& dest() { return *m_dests[size_t(m_stack.back().dest)]; }

    void warn(Warning w, size_t offset)
    {
        uint8_t& count = m_warningCounts[size_t(w)];
        if (count < bounds::WarningsPerKind) {
            ++count;
            m_result.warnings.push_back({w, offset});
        }
    }

    void push();
    bool pop();
    void wordToken(const WordToken& t, size_t limit);
    // \uN, read with the escapes that follow it, or any other word.
    void controlWord(const WordToken& t, size_t limit)
    {
        // Formatting and structure, most words of any file, go to the group's
        // destination without the reader's own checks when nothing is pending.
        const ControlWord* cw = t.word;
        if (cw && !actsOnItself(cw->id) && m_unicodeSkip == 0 && !m_star && top().dest != DestKind::Skip) [[likely]] {
            flushText();
            const int32_t param = t.hasParam ? t.param : cw->defaultParam;
            if (top().dest == DestKind::Body) {
                if (cw->id == Word::Pard) [[unlikely]]
                    paragraphOpening(*cw, t.hasParam, param, limit);
                else
                    m_body.word(m_ctx, *cw, t.hasParam, param);
            } else {
                dest().word(m_ctx, *cw, t.hasParam, param);
            }
            return;
        }
        if (t.hasParam && t.word && t.word->id == Word::U && m_unicodeSkip == 0 && decodes(top().dest)) {
            m_star = false;
            unicodeRun(t.param, limit);
            return;
        }
        wordToken(t, limit);
    }
    // A body's \trowd, just read, and the words of its row's definition
    // after it: taken as a whole when they repeat a definition remembered,
    // else read and remembered.
    [[gnu::noinline]] void rowDefinition(const ControlWord& trowd, bool hasParam, int32_t param, size_t limit);
    // A body's \pard, just read, and the formatting words after it that
    // open its paragraph, a table cell's mostly: taken as a whole when they
    // repeat an opening remembered, else read and remembered.
    [[gnu::noinline]] void paragraphOpening(const ControlWord& pard, bool hasParam, int32_t param, size_t limit);
    void symbolToken(const Token& t);
    void enterDestination(const ControlWord& cw);
    void switchTo(DestKind next);

    int codePage()
    {
        const GroupState& s = m_stack.back();
        const int page = s.codePageOverride > 0 ? s.codePageOverride : m_tables.codePageOfFont(s.chars.font);
        return page == 1252 && m_undeclaredCodePage != 0 ? latinOrUndeclared(s) : page;
    }
    // Windows-1252 is what a document gets that names no code page; its
    // 8-bit text may show another, which is then read in every font but a
    // symbol font. Looked for once, at the first 8-bit byte read as 1252.
    [[gnu::noinline]] int latinOrUndeclared(const GroupState& s)
    {
        if (m_undeclaredCodePage < 0) {
            const std::string_view bytes = m_bytes.view();
            if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
                return 1252;
            m_undeclaredCodePage = undeclaredCodePage(m_input);
        }
        if (m_undeclaredCodePage == 0 || (s.codePageOverride == 0 && inSymbolFont(s.chars.font)))
            return 1252;
        return m_undeclaredCodePage;
    }
    bool inSymbolFont(int32_t font) const
    {
        if (static_cast<size_t>(font) >= m_tables.fonts.size())
            font = m_tables.defaultFontIndex();
        return font >= 0 && m_tables.fonts[static_cast<size_t>(font)].charset == 2;
    }

    // Text of a run collects here until something other than text comes:
    // raw bytes wait in m_bytes so that both bytes of a double-byte character
    // reach the converter together; m_text holds what is decoded. Plain
    // ASCII that comes first stays bytes, in m_ascii, until something else
    // is decoded after it: m_ascii holds text only while m_text holds none.
    void widenAscii()
    {
        if (!m_ascii.empty()) {
            m_text.appendAscii(m_ascii.view());
            m_ascii.clear();
        }
    }
    void resolveHighSurrogate()
    {
        if (m_highSurrogate) {
            widenAscii();
            m_text.push_back(u'\uFFFD');
            m_highSurrogate = 0;
        }
    }
    // The sink is promised text without paragraph breaks. A break that comes
    // as a character (\'0d, \u10, \u8233) rather than as \par is dropped, as
    // the file's own line ends are.
    static bool isBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029'; }
    void dropBreaks(size_t from)
    {
        char16_t* p = m_text.data() + from;
        char16_t* const end = m_text.data() + m_text.size();
        p = findBreak(p, end);
        if (p == end)
            return;
        char16_t* out = p;
        for (; p < end; ++p) {
            *out = *p;
            out += isBreak(*p) ? 0 : 1;
        }
        m_text.resize(static_cast<size_t>(out - m_text.data()));
    }
    void decodeBytes()
    {
        if (!m_bytes.empty()) {
            widenAscii();
            const size_t old = m_text.size();
            m_codePages.decode(m_bytes, codePage(), m_text);
            m_bytes.clear();
            dropBreaks(old);
        }
    }
    void addText(std::string_view bytes, bool ascii)
    {
        resolveHighSurrogate();
        if (ascii && m_bytes.empty()) {
            // After text written into the emitter's run, more goes there.
            if (!m_text.empty())
                m_text.appendAscii(bytes);
            else if (m_asciiInRun)
                m_runBytes->append(bytes);
            else
                m_ascii.append(bytes);
        } else {
            m_bytes.append(bytes);
        }
    }
    void addByte(uint8_t b)
    {
        resolveHighSurrogate();
        m_bytes.push_back(static_cast<char>(b));
    }
    void addChar(char16_t c)
    {
        decodeBytes();
        resolveHighSurrogate();
        widenAscii();
        m_text.push_back(c);
    }
    // \uN is a signed 16-bit value; larger numbers wrap the same way.
    static char16_t unicodeUnit(int32_t value) { return static_cast<char16_t>(static_cast<uint32_t>(value) & 0xFFFFu); }
    void addUnicode(int32_t value);
    void addUnit(char16_t unit);
    // Not inlined into the token loop: on its own its loop keeps what it
    // needs in registers, which measured faster.
    [[gnu::noinline]] void unicodeRun(int32_t value, size_t limit);
    ByteBuffer* asciiRun() { return top().dest == DestKind::Body ? m_body.asciiRun(m_ctx) : nullptr; }
    void flushText()
    {
        decodeBytes();
        resolveHighSurrogate();
        if (m_asciiInRun) {
            m_asciiInRun = false;
            // Text decoded after it joins the run, which then ends.
            if (m_text.empty()) {
                m_out.endAsciiRun();
                return;
            }
        }
        if (!m_ascii.empty()) {
            if (top().dest == DestKind::Body) {
                m_body.takeAscii(m_ctx, m_ascii);
                m_ascii.clear();
                return;
            }
            widenAscii();
        }
        if (!m_text.empty()) {
            // Body text, the most of any file, may leave its units with the
            // emitter rather than be copied there.
            if (top().dest == DestKind::Body)
                m_body.takeText(m_ctx, m_text);
            else
                dest().text(m_ctx, m_text);
            m_text.clear();
        }
    }

    std::span<const uint8_t> m_input;
    Tokenizer m_tokens;
    Sink& m_sink;
    const ReadOptions& m_options;
    DocumentTables m_tables;
    Emitter m_out;
    CodePageDecoder m_codePages;
    int m_undeclaredCodePage = -1;   // undeclaredCodePage(), once asked; 0: read as 1252
    std::vector<GroupState> m_stack;
    size_t m_overflow = 0;
    std::vector<Field> m_fields;
    // The open \shp groups: a shape that shows a picture of its own shows no
    // picture from its \shptxt, which repeats it for readers that know
    // objects but not shapes.
    struct Shape {
        size_t depth = 0;
        bool hasPicture = false;
    };
    std::vector<Shape> m_shapes;
    Context m_ctx;
    RowDefinitionMemo m_rowDefinitions;
    ParagraphOpeningMemo m_paragraphOpenings;

    ByteBuffer m_bytes;
    ByteBuffer m_ascii;
    // ASCII body text went straight into the emitter's run since the last
    // flushText(): whatever came after it is in m_bytes or m_text, or in
    // the run too, and m_ascii holds none.
    bool m_asciiInRun = false;
    ByteBuffer* m_runBytes = nullptr;
    UnitBuffer m_text;
    char16_t m_highSurrogate = 0;
    int32_t m_unicodeSkip = 0;
    bool m_star = false;
    bool m_haveFinalPara = false;
    ParaState m_finalPara;

    Result m_result;
    std::array<uint8_t, 16> m_warningCounts{};

    BodyDestination m_body;
    FieldResultDestination m_fieldResult;
    NoteDestination m_note;
    SkipDestination m_skip;
    ContainerDestination m_container;
    FontTableDestination m_fontTable;
    ColorTableDestination m_colorTable;
    StyleSheetDestination m_styleSheet;
    ListTableDestination m_listTable;
    PictureDestination m_picture;
    FieldInstructionDestination m_fieldInstruction;
    PnDestination m_pn;
    std::array<Destination*, size_t(DestKind::Count)> m_dests{};
};

void Reader::push()
{
    if (m_stack.size() > bounds::MaxGroupDepth) {
        if (m_overflow == 0)
            warn(Warning::TooDeep, m_tokens.offset());
        ++m_overflow;
        return;
    }
    m_stack.push_back(m_stack.back());
    m_stack.back().destOwner = false;
    m_ctx.state = &m_stack.back();
}

bool Reader::pop()
{
    if (m_overflow > 0) {
        --m_overflow;
        return false;
    }
    if (m_stack.size() <= 1)
        return true;
    if (m_stack.size() == 2 && !m_haveFinalPara) {
        // The document's last paragraph may lack its \par; it keeps the
        // format it had inside the document group.
        m_finalPara = top().para;
        m_haveFinalPara = true;
    }
    if (top().destOwner)
        dest().end(m_ctx);
    else
        dest().groupEnd(m_ctx);
    m_stack.pop_back();
    m_ctx.state = &m_stack.back();
    const size_t depth = m_stack.size() - 1;
    while (!m_fields.empty() && m_fields.back().depth > depth) {
        if (m_fields.back().resultOpen)
            m_out.linkEnd();
        m_fields.pop_back();
    }
    while (!m_shapes.empty() && m_shapes.back().depth > depth)
        m_shapes.pop_back();
    return m_stack.size() == 1;
}

void Reader::addUnicode(int32_t value)
{
    decodeBytes();
    addUnit(unicodeUnit(value));
}

void Reader::addUnit(char16_t unit)
{
    widenAscii();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        resolveHighSurrogate();
        m_highSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (m_highSurrogate) {
            m_text.push_back(m_highSurrogate);
            m_text.push_back(unit);
            m_highSurrogate = 0;
        } else {
            m_text.push_back(u'\uFFFD');
        }
        return;
    }
    resolveHighSurrogate();
    if (unit != 0 && !isBreak(unit))
        m_text.push_back(unit);
}

// Text written as \uN escapes is mostly nothing else, each escape followed
// by its fallback: such a run is read here without a trip through the token
// loop per escape, until something else comes. The fallback is skipped by
// the token loop's rule (a text byte or \'hh escape counts one); whatever
// this loop does not take (a fallback of control words, a group end inside
// it, a new \ucN) is left to the token loop with the count still to skip.
// No token is taken that starts at or after limit, so progress is reported
// where the token loop reports it.
void Reader::unicodeRun(int32_t value, size_t limit)
{
    decodeBytes();
    widenAscii();
    const int32_t skip = top().unicodeSkip;
    // Characters that need no pairing and are not dropped, the commonest
    // kind, are gathered here and appended a batch at a time.
    std::array<char16_t, 256> batch;
    size_t count = 0;
    const auto flush = [&] {
        widenAscii();   // a fallback's text may have left some
        m_text.append(batch.data(), count);
        count = 0;
    };
    for (;;) {
        const char16_t unit = unicodeUnit(value);
        if (m_highSurrogate == 0 && (unit < 0xD800 || unit > 0xDFFF) && unit != 0 && !isBreak(unit)) {
            batch[count++] = unit;
            if (count == batch.size())
                flush();
        } else {
            flush();
            addUnit(unit);
        }

        // The commonest fallback, one plain byte before the next escape:
        // such escapes are read a batch at a time.
        if (skip == 1 && m_highSurrogate == 0) {
            bool special = false;
            for (;;) {
                count += m_tokens.unicodeEscapesAfterBytes(batch.data() + count, batch.size() - count, limit, value, special);
                if (count < batch.size() || special)
                    break;
                flush();
            }
            if (special)
                continue;
        }
        if (skip == 1 && m_tokens.offset() + 1 < limit && m_tokens.unicodeEscapeAfterByte(value))
            continue;
        int32_t left = skip;
        while (left > 0) {
            m_tokens.skipLineEnds();
            const size_t at = m_tokens.offset();
            if (at >= limit)
                break;
            if (const size_t n = m_tokens.skipText(static_cast<size_t>(left))) {
                left -= static_cast<int32_t>(n);
                if (left == 0 && m_tokens.atText()) {
                    // The fallback ends inside a text, which goes on as text.
                    m_tokens.seek(at);
                    const Token t = m_tokens.next();
                    flush();
                    addText(t.text.substr(n), t.ascii);
                }
                continue;
            }
            if (m_tokens.next().type == TokenType::HexByte) {
                --left;
                continue;
            }
            m_tokens.seek(at);
            break;
        }
        if (left > 0) {
            m_unicodeSkip = left;
            break;
        }
        m_tokens.skipLineEnds();
        if (m_tokens.offset() >= limit || !m_tokens.unicodeEscape(value))
            break;
        if (!m_bytes.empty())
            decodeBytes();
    }
    flush();
}

// Only words before limit are taken, as the token loop takes them, so that
// progress is reported where it would be.
void Reader::rowDefinition(const ControlWord& trowd, bool hasParam, int32_t param, size_t limit)
{
    // The word starts at its backslash, the only one in it.
    size_t start = m_tokens.offset();
    while (start > 0 && m_input[--start] != '\\') {
    }
    const int32_t level = BodyDestination::rowLevelFor(top());
    size_t length = 0;
    if (const RowDefinitionMemo::Definition* d = m_rowDefinitions.recall(m_input, start, level, m_tables, length);
        d && start + length <= limit) {
        m_body.restoreRowProgress(d->progress);
        m_out.rowDefinition(level) = d->row;
        m_tokens.seek(start + length);
        return;
    }
    m_body.word(m_ctx, trowd, hasParam, param);
    RowDefinitionMemo::Definition& d = m_rowDefinitions.record(start, level);
    size_t end = m_tokens.offset();
    const auto remember = [&] {
        d.progress = m_body.rowProgress();
        d.row = m_out.rowDefinition(level);
        d.length = end - start;
    };
    for (;;) {
        m_tokens.skipLineEnds();
        const size_t at = m_tokens.offset();
        // A definition cut short by the step of progress is not remembered:
        // it would stand for the whole one, as the rows after it repeat.
        if (at >= limit)
            return;
        WordToken word;
        if (!m_tokens.takeWord(word))
            break;
        if (!RowDefinitionMemo::repeats(word.word)) {
            remember();
            controlWord(word, limit);
            return;
        }
        if (const ControlWord* cw = word.word) {
            const int32_t value = word.hasParam ? word.param : cw->defaultParam;
            if (cw->id == Word::Clcbpat)
                d.shadings.emplace_back(value, m_tables.color(value));
            m_body.word(m_ctx, *cw, word.hasParam, value);
        }
        end = m_tokens.offset();
    }
    remember();
}

// As rowDefinition, only words before limit are taken. The word that ends
// the opening is left to the token loop unless the body takes it as it is:
// read from here, a \trowd would come back here through its row's \pard.
void Reader::paragraphOpening(const ControlWord& pard, bool hasParam, int32_t param, size_t limit)
{
    // A \pard of no parameter is the five bytes before, or six with its
    // space; after a parameter its backslash is looked for as rowDefinition
    // looks for \trowd's.
    size_t start = m_tokens.offset();
    if (!hasParam && start >= 6) {
        start -= m_input[start - 1] == ' ' ? 6 : 5;
    } else {
        while (start > 0 && m_input[--start] != '\\') {
        }
    }
    if (const ParagraphOpeningMemo::Opening* o = m_paragraphOpenings.recall(m_input, start, top(), m_tables);
        o && start + o->length <= limit) {
        m_body.restoreParagraphOpening(m_ctx, o->para, o->chars, o->hidden);
        m_tokens.seek(start + o->length);
        return;
    }
    ParagraphOpeningMemo::Opening& o = m_paragraphOpenings.record(start, top(), m_tables);
    m_body.word(m_ctx, pard, hasParam, param);
    size_t end = m_tokens.offset();
    const auto remember = [&] {
        const GroupState& s = top();
        o.para = s.para;
        o.chars = s.chars;
        o.hidden = s.hidden;
        o.length = end - start;
    };
    for (;;) {
        m_tokens.skipLineEnds();
        const size_t at = m_tokens.offset();
        if (at >= limit)
            return;
        WordToken word;
        if (!m_tokens.takeWord(word))
            break;
        const ControlWord* cw = word.word;
        if (!ParagraphOpeningMemo::repeats(cw)) {
            remember();
            if (actsOnItself(cw->id)) {
                m_tokens.seek(at);
            } else {
                m_body.word(m_ctx, *cw, word.hasParam, word.hasParam ? word.param : cw->defaultParam);
            }
            return;
        }
        if (cw) {
            const int32_t value = word.hasParam ? word.param : cw->defaultParam;
            if (ParagraphOpeningMemo::namesFont(cw->id))
                o.fonts.emplace_back(value, m_tables.fontIndex(value));
            else if (ParagraphOpeningMemo::namesColor(cw->id))
                o.colors.emplace_back(value, m_tables.color(value));
            m_body.word(m_ctx, *cw, word.hasParam, value);
        }
        end = m_tokens.offset();
    }
    remember();
}

void Reader::switchTo(DestKind next)
{
    GroupState& s = top();
    if (s.destOwner)
        dest().end(m_ctx);
    s.dest = next;
    s.destOwner = true;
    dest().begin(m_ctx);
}

void Reader::enterDestination(const ControlWord& cw)
{
    GroupState& s = top();
    const DestKind cur = s.dest;
    const bool body = isBodyLike(cur);
    DestKind next = DestKind::Skip;
    switch (cw.id) {
    case Word::Fonttbl: next = DestKind::FontTable; break;
    case Word::Falt: next = cur == DestKind::FontTable ? DestKind::FontAlt : DestKind::Skip; break;
    case Word::Colortbl: next = DestKind::ColorTable; break;
    case Word::Stylesheet: next = DestKind::StyleSheet; break;
    case Word::Listtable: next = DestKind::ListTable; break;
    case Word::List: next = cur == DestKind::ListTable ? DestKind::List : DestKind::Skip; break;
    case Word::Listlevel: next = cur == DestKind::List ? DestKind::ListLevel : DestKind::Skip; break;
    case Word::Leveltext: next = cur == DestKind::ListLevel ? DestKind::LevelText : DestKind::Skip; break;
    case Word::Listoverridetable: next = DestKind::ListOverrideTable; break;
    case Word::Listoverride:
        next = cur == DestKind::ListOverrideTable ? DestKind::ListOverride : DestKind::Skip;
        break;
    case Word::Lfolevel: next = cur == DestKind::ListOverride ? DestKind::ListOverrideLevel : DestKind::Skip; break;
    case Word::Pict:
        next = ((body && !s.noPictures) || cur == DestKind::PictHolder) ? DestKind::Pict : DestKind::Skip;
        if (cur == DestKind::PictHolder && !m_shapes.empty())
            m_shapes.back().hasPicture = true;
        break;
    case Word::Shppict:
        // The picture a shape-aware reader shows; its \nonshppict twin is the
        // copy for older readers and is skipped.
        if (body)
            return;
        break;
    case Word::Shp:
    case Word::Object:
    case Word::Upr:
        if (body || cur == DestKind::FontTable) {
            s.outerDest = cur;
            next = DestKind::Container;
        } else if (cur == DestKind::Container) {
            return;
        }
        if (cw.id == Word::Shp && next == DestKind::Container && m_shapes.size() < 256)
            m_shapes.push_back({m_stack.size() - 1, false});
        break;
    case Word::Shpinst:
    case Word::Sp:
        if (cur == DestKind::Container)
            return;
        break;
    case Word::Sn: next = cur == DestKind::Container ? DestKind::ShapeName : DestKind::Skip; break;
    case Word::Sv:
        if (cur == DestKind::Container && m_container.propertyName() == u"pib")
            next = DestKind::PictHolder;
        break;
    case Word::Shptxt:
        if (cur == DestKind::Container) {
            next = s.outerDest;
            if (!m_shapes.empty() && m_shapes.back().hasPicture)
                s.noPictures = true;
        }
        break;
    case Word::Result:
    case Word::Ud:
        if (cur == DestKind::Container)
            next = s.outerDest;
        break;
    case Word::Field:
        if (body) {
            if (m_fields.size() < 256) {
                Field field;
                field.depth = m_stack.size() - 1;
                m_fields.push_back(std::move(field));
            }
            return;
        }
        break;
    case Word::Fldinst:
        if (body && !m_fields.empty())
            next = DestKind::FieldInst;
        break;
    case Word::Fldrslt:
        if (body) {
            if (m_fields.empty())
                return;
            next = DestKind::FieldResult;
        }
        break;
    case Word::Listtext:
    case Word::Pntext:
        if (body) {
            s.listText = true;
            return;
        }
        break;
    case Word::Pn: next = body ? DestKind::Pn : DestKind::Skip; break;
    case Word::Footnote: next = body && !s.inNote && !s.hidden ? DestKind::Note : DestKind::Skip; break;
    case Word::Pntxta: next = cur == DestKind::Pn ? DestKind::PnTextAfter : DestKind::Skip; break;
    case Word::Pntxtb: next = cur == DestKind::Pn ? DestKind::PnTextBefore : DestKind::Skip; break;
    case Word::Nesttableprops:
        if (body) {
            s.nestTableProps = true;
            return;
        }
        break;
    default:
        break;
    }
    switchTo(next);
}

void Reader::symbolToken(const Token& t)
{
    if (m_unicodeSkip > 0) {
        --m_unicodeSkip;
        return;
    }
    if (top().dest == DestKind::Skip)
        return;
    const bool decoding = decodes(top().dest);
    switch (t.byte) {
    case '*':
        m_star = true;
        return;
    case '{':
    case '}':
    case '\\':
        // As bytes, not characters: in a double-byte code page they may be
        // the second byte of a character.
        if (decoding)
            addByte(t.byte);
        return;
    case '~':
        if (decoding)
            addChar(u'\u00A0');
        return;
    case '-':
        if (decoding)
            addChar(u'\u00AD');
        return;
    case '_':
        if (decoding)
            addChar(u'\u2011');
        return;
    case '\n': {
        static const ControlWord* const par = findControlWord("par");
        flushText();
        dest().word(m_ctx, *par, false, 0);
        return;
    }
    default:
        return;
    }
}

void Reader::wordToken(const WordToken& t, size_t limit)
{
    const bool star = m_star;
    m_star = false;
    if (m_unicodeSkip > 0) {
        // A control word in \uN's fallback counts as one character.
        --m_unicodeSkip;
        return;
    }
    if (top().dest == DestKind::Skip)
        return;
    const ControlWord* cw = t.word;
    if (!cw) {
        if (star) {
            flushText();
            switchTo(DestKind::Skip);
        }
        return;
    }
    const int32_t param = t.hasParam ? t.param : cw->defaultParam;
    switch (cw->kind) {
    case WordKind::Symbol:
        if (decodes(top().dest))
            addChar(static_cast<char16_t>(cw->defaultParam));
        return;
    case WordKind::Destination:
        flushText();
        enterDestination(*cw);
        return;
    default:
        break;
    }
    switch (cw->id) {
    case Word::U:
        if (decodes(top().dest))
            addUnicode(t.param);
        m_unicodeSkip = top().unicodeSkip;
        return;
    case Word::Uc:
        top().unicodeSkip = std::clamp(param, 0, bounds::MaxUnicodeSkip);
        return;
    case Word::Rtf:
        return;
    case Word::Trowd:
        flushText();
        if (top().dest == DestKind::Body && top().para.borderSides == 0)
            rowDefinition(*cw, t.hasParam, param, limit);
        else
            dest().word(m_ctx, *cw, t.hasParam, param);
        return;
    case Word::Deftab:
        // Word ignores a tab distance of zero or less; a huge one is clamped to the widest page.
        if (param > 0) {
            flushText();
            m_tables.defaults.defaultTabTwips = std::min(param, bounds::MaxTwips);
            m_sink.documentDefaults(m_tables.defaults);
        }
        return;
    case Word::Ansi:
    case Word::Mac:
    case Word::Pc:
    case Word::Pca:
    case Word::Ansicpg:
    case Word::Deff:
        flushText();
        if (cw->id == Word::Ansi)
            m_tables.ansiCodePage = 1252;
        else if (cw->id == Word::Mac)
            m_tables.ansiCodePage = 10000;
        else if (cw->id == Word::Pc)
            m_tables.ansiCodePage = 437;
        else if (cw->id == Word::Pca)
            m_tables.ansiCodePage = 850;
        else if (cw->id == Word::Ansicpg) {
            if (param > 0)
                m_tables.ansiCodePage = param;
        } else
            m_tables.deffNumber = param;
        m_tables.fontsChanged();
        return;
    default:
        break;
    }
    flushText();
    if (top().dest == DestKind::Body)
        m_body.word(m_ctx, *cw, t.hasParam, param);
    else
        dest().word(m_ctx, *cw, t.hasParam, param);
}

Result Reader::run(size_t start)
{
    m_tokens.seek(start);
    size_t nextProgress = kProgressStep;
    bool closed = false;
    for (;;) {
        // Plain ASCII body text, the most of most files, is widened as it is
        // read, without a token. What it needs is what the Text case below
        // would find: nothing to skip, no \* pending, nothing waiting to be
        // decoded or paired.
        m_tokens.skipLineEnds();
        if (m_tokens.atText() && m_unicodeSkip == 0 && !m_star && m_bytes.empty() && m_highSurrogate == 0
            && decodes(top().dest) && m_tokens.offset() < nextProgress) {
            if (m_text.empty()) {
                // Visible body text, the most of any file, is written where
                // the emitter keeps its run; else it waits as bytes.
                if (ByteBuffer* run = m_asciiInRun ? m_runBytes : m_ascii.empty() ? asciiRun() : nullptr) {
                    if (m_tokens.takeAsciiText(*run)) {
                        m_runBytes = run;
                        m_asciiInRun = true;
                        continue;
                    }
                } else if (m_tokens.takeAsciiText(m_ascii)) {
                    continue;
                }
            } else if (m_tokens.takeAsciiText(m_text)) {
                continue;
            }
        }
        // Control words, the most of files of tables, are read without a
        // Token too: they raise no problem, and progress is reported where
        // the token loop reports it.
        if (m_tokens.offset() < nextProgress) {
            WordToken word;
            if (m_tokens.takeWord(word)) {
                controlWord(word, nextProgress);
                continue;
            }
        }
        const Token t = m_tokens.next();
        if (m_tokens.problem() != TokenProblem::None) {
            switch (m_tokens.problem()) {
            case TokenProblem::TruncatedEscape: warn(Warning::TruncatedEscape, t.offset); break;
            case TokenProblem::InvalidHex: warn(Warning::InvalidHex, t.offset); break;
            case TokenProblem::TruncatedBinary: warn(Warning::TruncatedBinary, t.offset); break;
            case TokenProblem::None: break;
            }
        }
        if (t.offset >= nextProgress) {
            nextProgress = t.offset + kProgressStep;
            if (m_options.progress && !m_options.progress(t.offset)) {
                m_result.error = Error::Cancelled;
                m_result.errorOffset = t.offset;
                return std::move(m_result);
            }
        }
        switch (t.type) {
        case TokenType::End:
            break;
        case TokenType::GroupStart:
            m_unicodeSkip = 0;
            m_star = false;
            flushText();
            push();
            continue;
        case TokenType::GroupEnd:
            m_unicodeSkip = 0;
            m_star = false;
            flushText();
            if (pop()) {
                closed = true;
                break;
            }
            continue;
        case TokenType::Text: {
            std::string_view bytes = t.text;
            if (m_unicodeSkip > 0) {
                const size_t n = std::min(static_cast<size_t>(m_unicodeSkip), bytes.size());
                bytes.remove_prefix(n);
                m_unicodeSkip -= static_cast<int32_t>(n);
                if (bytes.empty())
                    continue;
            }
            if (m_star) {
                // Blanks between \* and its word do not cancel it.
                if (bytes.find_first_not_of(' ') != std::string_view::npos)
                    m_star = false;
            }
            const DestKind d = top().dest;
            if (d == DestKind::Skip)
                continue;
            if (!decodes(d)) {
                m_dests[size_t(d)]->rawText(m_ctx, bytes);
                continue;
            }
            addText(bytes, t.ascii);
            continue;
        }
        case TokenType::HexByte: {
            m_star = false;
            if (m_unicodeSkip > 0) {
                --m_unicodeSkip;
                continue;
            }
            const DestKind d = top().dest;
            if (!decodes(d))
                continue;
            // NUL is no text; list level text alone uses it, for level numbers.
            const bool keepNul = d == DestKind::LevelText;
            if (t.byte != 0 || keepNul)
                addByte(t.byte);
            // The rest of a run of escapes (a double-byte text) in one go.
            m_tokens.appendEscapedRun(m_bytes, keepNul);
            continue;
        }
        case TokenType::Binary:
            m_star = false;
            if (m_unicodeSkip > 0) {
                --m_unicodeSkip;
                continue;
            }
            if (top().dest == DestKind::Skip)
                continue;
            flushText();
            dest().binary(m_ctx, t.text);
            continue;
        case TokenType::ControlSymbol:
            if (t.byte != '*')
                m_star = false;
            symbolToken(t);
            continue;
        case TokenType::ControlWord:
            controlWord(WordToken{t.word, t.param, t.hasParam}, nextProgress);
            continue;
        }
        break;
    }

    flushText();
    if (!closed) {
        warn(Warning::UnbalancedGroups, m_tokens.offset());
        if (m_stack.size() > 1 && isBodyLike(top().dest) && !top().inNote) {
            m_finalPara = top().para;
            m_haveFinalPara = true;
        }
        m_overflow = 0;
        while (!pop()) {
        }
    } else {
        // Whatever follows the document's last "}" is not part of it.
        for (size_t i = m_tokens.offset(); i < m_input.size(); ++i) {
            if (!isBlankByte(m_input[i]) && m_input[i] != 0) {
                warn(Warning::TrailingData, i);
                break;
            }
        }
    }
    m_out.finish(m_haveFinalPara ? m_body.paragraphFormat(m_ctx, m_finalPara)
                                 : m_body.paragraphFormat(m_ctx, top().para));
    return std::move(m_result);
}

}  // namespace

bool looksLikeRtf(std::span<const uint8_t> input)
{
    return rtfStart(input) != SIZE_MAX;
}

Result read(std::span<const uint8_t> input, Sink& sink, const ReadOptions& options)
{
    const size_t start = rtfStart(input);
    if (start == SIZE_MAX) {
        Result r;
        r.error = Error::NotRtf;
        return r;
    }
    Reader reader(input, sink, options);
    return reader.run(start);
}

}  // namespace rtf
