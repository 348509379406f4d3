#pragma once
// The control words the reader acts on. Anything not listed here is ignored
// (or, after \*, skipped with its group), which is what RTF asks of a reader.

#include <cstdint>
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
    // table rows and cells
    Trowd, Cellx, Clmgf, Clmrg, Clvmgf, Clvmrg, Clvertalt, Clvertalc, Clvertalb, Clcbpat,
    Clbrdrt, Clbrdrl, Clbrdrb, Clbrdrr, Brdrtbl, BorderOther, Trql, Trqc, Trqr,
    Trleft, Trgaph, Trrh, Trhdr,
    // document, code pages, Unicode
    Rtf, Ansi, Mac, Pc, Pca, Ansicpg, Deff, Deftab, Uc, U, Bin,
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

// The word's entry, found by a hash of its first letters and length;
// nullptr for a word we do not handle.
const ControlWord* findControlWord(std::string_view name);
// The same for a name in bytes that go on up to end, which are read eight
// at a time rather than letter by letter.
const ControlWord* findControlWord(std::string_view name, const char* end);

// The number of entries, for tests.
size_t controlWordCount();
const ControlWord& controlWordAt(size_t index);

}  // namespace rtf
