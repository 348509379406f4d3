#pragma once
// The control words the reader acts on. Anything not listed here is ignored
// (or, after \*, skipped with its group), which is what RTF asks of a reader.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace rtf {

enum class WordKind : uint8_t {
    Flag,         // no parameter, or one that is ignored
    Toggle,       // on without a parameter or with a non-zero one, off with 0
    Value,        // takes a parameter; the default applies when it is missing
    Symbol,       // stands for a character
    Destination,  // starts a destination for the rest of its group
};

// Ordered so that the character- and paragraph-formatting words form ranges
// (see isCharFormatWord / isParaFormatWord): a stylesheet records exactly these.
// The words from \rtf on are the reader's own (see actsOnItself).
// F to Ulnone are the words that also format the class of characters named
// last (\loch, \hich, \dbch).
enum class Word : uint16_t {
    // character formatting
    Plain, F, Fs, B, I, Ul, Uld, Uldash, Uldb, Ulw, Ulwave, Ulth, Ulnone, Strike, Striked,
    Cf, Cb, Highlight, Chcbpat, Super, Sub, Nosupersub, Up, Dn, Caps, Scaps, Outl, Shad,
    Expnd, Expndtw, Loch, Hich, Dbch, Rtlch, Ltrch, Af, Afs, Ab, Ai, Aul, Auld, Auldb, Aulw,
    Aulnone, Lang, Langfe, V,
    // paragraph formatting
    Pard, Ql, Qc, Qr, Qj, Qd, Li, Ri, Fi, Sb, Sa, Sl, Slmult, Tx, Tb, Tqr, Tqc, Tqdec,
    Tldot, Tlhyph, Tlul, Tlth, Tleq, Pagebb, Rtlpar, Ltrpar, Cbpat, Keep, Keepn, Intbl,
    Itap, Ls, Ilvl, Brdrt, Brdrl, Brdrb, Brdrr, Box, Brdrs, Brdrdb, Brdrth, Brdrdot, Brdrdash,
    Brdrnone, Brdrw, Brdrcf, Brsp,
    // structure
    Par, Sect, Page, Column, Cell, Nestcell, Row, Nestrow, S, Cs, Ds, Ts, Sbasedon,
    // notes
    Chftn, Ftnalt, FootnoteNumbering, EndnoteNumbering, Ftnstart, Aftnstart,
    // table rows and cells (\trowd, which starts a row's definition, below)
    Cellx, Clmgf, Clmrg, Clvmgf, Clvmrg, Clvertalt, Clvertalc, Clvertalb, Clcbpat,
    Clbrdrt, Clbrdrl, Clbrdrb, Clbrdrr, Brdrtbl, BorderOther, Trql, Trqc, Trqr,
    Trleft, Trgaph, Trrh, Trhdr,
    // font and colour tables
    Fnil, Froman, Fswiss, Fmodern, Fscript, Fdecor, Ftech, Fbidi, Fcharset, Cpg, Fprq,
    Red, Green, Blue,
    // pictures
    Pngblip, Jpegblip, Emfblip, Wmetafile, Macpict, Dibitmap, Wbitmap, Pmmetafile,
    Picw, Pich, Picwgoal, Pichgoal, Picscalex, Picscaley,
    // lists
    Listid, Levelnfc, Levelnfcn, Levelstartat, Listoverridestartat,
    Pnlvl, Pnlvlblt, Pnlvlbody, Pnlvlcont, Pndec, Pnucrm, Pnlcrm, Pnucltr, Pnlcltr, Pnord,
    Pncard, Pnstart, Pnindent,
    // document, code pages, Unicode; \trowd, which the reader takes with
    // the words of the row's definition after it
    Rtf, Ansi, Mac, Pc, Pca, Ansicpg, Deff, Deftab, Uc, U, Bin, Trowd,
    // characters
    Tab, Line, Emdash, Endash, Bullet, Lquote, Rquote, Ldblquote, Rdblquote, Emspace,
    Enspace, Qmspace, Zwj, Zwnj, Zwbo, Ltrmark, Rtlmark,
    // destinations
    Fonttbl, Falt, Colortbl, Stylesheet, Listtable, List, Listlevel, Leveltext,
    Levelnumbers, Listname, Listoverridetable, Listoverride, Lfolevel, Pict, Shppict, Nonshppict,
    Shp, Shpinst, Shptxt, Shprslt, Sp, Sn, Sv, Object, Result, Field, Fldinst, Fldrslt,
    Upr, Ud, Listtext, Pntext, Pn, Pntxta, Pntxtb, Nesttableprops, Nonesttables, Footnote,
    SkippedDestination,
};

constexpr bool isCharFormatWord(Word w) { return w >= Word::Plain && w <= Word::V; }
constexpr bool isParaFormatWord(Word w) { return w >= Word::Pard && w <= Word::Brsp; }
// The words the reader acts on itself rather than hand to the destination
// of their group: the document's settings, \uc and \u, the symbols and the
// destinations. The words before them, most of any file, go straight on.
constexpr bool actsOnItself(Word w) { return w >= Word::Rtf; }
constexpr bool isSymbolWord(Word w) { return w >= Word::Tab && w <= Word::Rtlmark; }
constexpr bool isDestinationWord(Word w) { return w >= Word::Fonttbl; }
// The kind of a border's line, \brdrnone included: the paragraph's sides
// chosen last, or a cell's.
constexpr bool isBorderLineWord(Word w) { return w >= Word::Brdrs && w <= Word::Brdrnone; }

struct ControlWord {
    std::string_view name;
    WordKind kind;
    Word id;
    // For Value words without a parameter; the character for Symbol words;
    // the ListStyle of a note numbering word.
    int32_t defaultParam;
};

namespace detail {
// By a name's length, which of the eight bytes from its byte skip on are
// its own.
constexpr std::array<uint64_t, 33> nameMasks(size_t skip)
{
    std::array<uint64_t, 33> m{};
    for (size_t length = 0; length < m.size(); ++length) {
        const size_t bytes = length > skip ? std::min<size_t>(length - skip, 8) : 0;
        m[length] = bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    }
    return m;
}
}  // namespace detail

// What a lookup compares of a name: its first sixteen bytes as two numbers,
// each with its first byte lowest, the bytes past a shorter name zero. No
// letter is zero, so names of up to fifteen letters are told apart by it
// alone; longer ones also by their length and the rest of their letters.
struct WordKey {
    uint64_t head = 0;
    uint64_t tail = 0;

    // The key of a name of 1 to 32 letters from the sixteen bytes that start
    // it, read as two numbers: those past the name, whatever they are, are
    // masked off.
    static WordKey fromBytes(uint64_t first, uint64_t second, size_t length)
    {
        return {first & kHeadMask[length], second & kTailMask[length]};
    }
    // The same from the name at p, with at least eight bytes readable from
    // p and, for a name longer than eight letters, sixteen.
    static WordKey read(const char* p, size_t length)
    {
        return fromBytes(load(p), length > 8 ? load(p + 8) : 0, length);
    }
    static uint64_t load(const char* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        return v;
    }
    constexpr bool operator==(const WordKey& other) const { return ((head ^ other.head) | (tail ^ other.tail)) == 0; }

private:
    static constexpr std::array<uint64_t, 33> kHeadMask = detail::nameMasks(0);
    static constexpr std::array<uint64_t, 33> kTailMask = detail::nameMasks(8);
};

// The table's words by key: two slots in each bucket, indexes into keys and
// words, with a multiplier chosen so that no bucket has more words. A word
// goes to the first slot unless another took it, as few do.
struct WordIndex {
    static constexpr size_t BucketBits = 11;
    static constexpr size_t MaxWords = 512;
    static constexpr uint16_t Empty = MaxWords - 1;

    uint64_t multiplier = 0;
    std::array<std::array<uint16_t, 2>, size_t(1) << BucketBits> buckets{};
    std::array<WordKey, MaxWords> keys{};
    std::array<const ControlWord*, MaxWords> words{};
    const ControlWord* bin = nullptr;   // \bin, whose data the tokenizer reads

    constexpr size_t bucketOf(const WordKey& key) const
    {
        const uint64_t mixed = key.head + key.tail * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>((mixed * multiplier) >> (64 - BucketBits));
    }
    // The entry whose name is the one of length letters at name with this
    // key, or nullptr.
    const ControlWord* find(const WordKey& key, const char* name, size_t length) const
    {
        const auto& bucket = buckets[bucketOf(key)];
        uint16_t slot = bucket[0];
        if (!(keys[slot] == key)) [[unlikely]] {
            slot = bucket[1];
            if (!(keys[slot] == key))
                return nullptr;
        }
        const ControlWord* word = words[slot];
        if (length >= 16 && !sameLongName(*word, name, length)) [[unlikely]]
            return nullptr;
        return word;
    }
    static bool sameLongName(const ControlWord& word, const char* name, size_t length)
    {
        return word.name.size() == length && std::memcmp(word.name.data() + 16, name + 16, length - 16) == 0;
    }
};
extern const WordIndex kWordIndex;

// The word's entry; nullptr for a word we do not handle.
const ControlWord* findControlWord(std::string_view name);
// The same for a name in bytes that go on up to end, which are read eight
// at a time rather than letter by letter.
const ControlWord* findControlWord(std::string_view name, const char* end);

// The number of entries, for tests.
size_t controlWordCount();
const ControlWord& controlWordAt(size_t index);

}  // namespace rtf
