#include "rtf/controlwords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "rtf/sink.h"

namespace rtf {
namespace {

using K = WordKind;
using W = Word;

constexpr ControlWord kUnsorted[] = {
    // character formatting
    {"plain", K::Flag, W::Plain, 0},
    {"f", K::Value, W::F, 0},
    {"fs", K::Value, W::Fs, 24},
    {"b", K::Toggle, W::B, 1},
    {"i", K::Toggle, W::I, 1},
    {"ul", K::Toggle, W::Ul, 1},
    {"uld", K::Toggle, W::Uld, 1},
    {"uldash", K::Toggle, W::Uldash, 1},
    {"uldashd", K::Toggle, W::Uldash, 1},
    {"uldashdd", K::Toggle, W::Uldash, 1},
    {"ulldash", K::Toggle, W::Uldash, 1},
    {"uldb", K::Toggle, W::Uldb, 1},
    {"ulw", K::Toggle, W::Ulw, 1},
    {"ulwave", K::Toggle, W::Ulwave, 1},
    {"ulhwave", K::Toggle, W::Ulwave, 1},
    {"ululdbwave", K::Toggle, W::Ulwave, 1},
    {"ulth", K::Toggle, W::Ulth, 1},
    {"ulthd", K::Toggle, W::Ulth, 1},
    {"ulthdash", K::Toggle, W::Ulth, 1},
    {"ulthdashd", K::Toggle, W::Ulth, 1},
    {"ulthdashdd", K::Toggle, W::Ulth, 1},
    {"ulthldash", K::Toggle, W::Ulth, 1},
    {"ulnone", K::Flag, W::Ulnone, 0},
    {"strike", K::Toggle, W::Strike, 1},
    {"striked", K::Toggle, W::Striked, 1},
    {"cf", K::Value, W::Cf, 0},
    {"cb", K::Value, W::Cb, 0},
    {"highlight", K::Value, W::Highlight, 0},
    {"chcbpat", K::Value, W::Chcbpat, 0},
    {"super", K::Flag, W::Super, 0},
    {"sub", K::Flag, W::Sub, 0},
    {"nosupersub", K::Flag, W::Nosupersub, 0},
    {"up", K::Value, W::Up, 6},
    {"dn", K::Value, W::Dn, 6},
    {"caps", K::Toggle, W::Caps, 1},
    {"scaps", K::Toggle, W::Scaps, 1},
    {"outl", K::Toggle, W::Outl, 1},
    {"shad", K::Toggle, W::Shad, 1},
    {"expnd", K::Value, W::Expnd, 0},
    {"expndtw", K::Value, W::Expndtw, 0},
    {"loch", K::Flag, W::Loch, 0},
    {"hich", K::Flag, W::Hich, 0},
    {"dbch", K::Flag, W::Dbch, 0},
    {"rtlch", K::Flag, W::Rtlch, 0},
    {"ltrch", K::Flag, W::Ltrch, 0},
    {"af", K::Value, W::Af, 0},
    {"afs", K::Value, W::Afs, 24},
    {"ab", K::Toggle, W::Ab, 1},
    {"ai", K::Toggle, W::Ai, 1},
    {"aul", K::Toggle, W::Aul, 1},
    {"auld", K::Toggle, W::Auld, 1},
    {"auldb", K::Toggle, W::Auldb, 1},
    {"aulw", K::Toggle, W::Aulw, 1},
    {"aulnone", K::Flag, W::Aulnone, 0},
    {"lang", K::Value, W::Lang, 0},
    {"langfe", K::Value, W::Langfe, 0},
    {"v", K::Toggle, W::V, 1},
    // paragraph formatting
    {"pard", K::Flag, W::Pard, 0},
    {"ql", K::Flag, W::Ql, 0},
    {"qc", K::Flag, W::Qc, 0},
    {"qr", K::Flag, W::Qr, 0},
    {"qj", K::Flag, W::Qj, 0},
    {"qd", K::Flag, W::Qd, 0},
    {"li", K::Value, W::Li, 0},
    {"lin", K::Value, W::Li, 0},
    {"ri", K::Value, W::Ri, 0},
    {"rin", K::Value, W::Ri, 0},
    {"fi", K::Value, W::Fi, 0},
    {"sb", K::Value, W::Sb, 0},
    {"sa", K::Value, W::Sa, 0},
    {"sl", K::Value, W::Sl, 0},
    {"slmult", K::Toggle, W::Slmult, 0},
    {"tx", K::Value, W::Tx, 0},
    {"tb", K::Value, W::Tb, 0},
    {"tqr", K::Flag, W::Tqr, 0},
    {"tqc", K::Flag, W::Tqc, 0},
    {"tqdec", K::Flag, W::Tqdec, 0},
    {"tldot", K::Flag, W::Tldot, 0},
    {"tlmdot", K::Flag, W::Tldot, 0},
    {"tlhyph", K::Flag, W::Tlhyph, 0},
    {"tlul", K::Flag, W::Tlul, 0},
    {"tlth", K::Flag, W::Tlth, 0},
    {"tleq", K::Flag, W::Tleq, 0},
    {"pagebb", K::Toggle, W::Pagebb, 1},
    {"rtlpar", K::Flag, W::Rtlpar, 0},
    {"ltrpar", K::Flag, W::Ltrpar, 0},
    {"cbpat", K::Value, W::Cbpat, 0},
    {"keep", K::Toggle, W::Keep, 1},
    {"keepn", K::Toggle, W::Keepn, 1},
    {"intbl", K::Flag, W::Intbl, 0},
    {"itap", K::Value, W::Itap, 1},
    {"ls", K::Value, W::Ls, 0},
    {"ilvl", K::Value, W::Ilvl, 0},
    {"brdrt", K::Flag, W::Brdrt, 0},
    {"brdrl", K::Flag, W::Brdrl, 0},
    {"brdrb", K::Flag, W::Brdrb, 0},
    {"brdrr", K::Flag, W::Brdrr, 0},
    {"box", K::Flag, W::Box, 0},
    {"brdrs", K::Flag, W::Brdrs, 0},
    {"brdrhair", K::Flag, W::Brdrs, 0},
    {"brdrdb", K::Flag, W::Brdrdb, 0},
    {"brdrtriple", K::Flag, W::Brdrdb, 0},
    {"brdrth", K::Flag, W::Brdrth, 0},
    {"brdrdot", K::Flag, W::Brdrdot, 0},
    {"brdrdash", K::Flag, W::Brdrdash, 0},
    {"brdrdashsm", K::Flag, W::Brdrdash, 0},
    {"brdrdashd", K::Flag, W::Brdrdash, 0},
    {"brdrdashdd", K::Flag, W::Brdrdash, 0},
    {"brdrdashdotstr", K::Flag, W::Brdrdash, 0},
    // The lines Qt cannot draw as they are: the nearest it can.
    {"brdrwavy", K::Flag, W::Brdrs, 0},
    {"brdrwavydb", K::Flag, W::Brdrdb, 0},
    {"brdremboss", K::Flag, W::Brdrs, 0},
    {"brdrengrave", K::Flag, W::Brdrs, 0},
    {"brdroutset", K::Flag, W::Brdrs, 0},
    {"brdrinset", K::Flag, W::Brdrs, 0},
    {"brdrframe", K::Flag, W::Brdrs, 0},
    {"brdrthtnsg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthsg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthtnsg", K::Flag, W::Brdrdb, 0},
    {"brdrthtnmg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthmg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthtnmg", K::Flag, W::Brdrdb, 0},
    {"brdrthtnlg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthlg", K::Flag, W::Brdrdb, 0},
    {"brdrtnthtnlg", K::Flag, W::Brdrdb, 0},
    {"brdrnone", K::Flag, W::Brdrnone, 0},
    {"brdrnil", K::Flag, W::Brdrnone, 0},
    {"brdrw", K::Value, W::Brdrw, 0},
    {"brdrcf", K::Value, W::Brdrcf, 0},
    {"brsp", K::Value, W::Brsp, 0},
    // structure
    {"par", K::Flag, W::Par, 0},
    {"sect", K::Flag, W::Sect, 0},
    {"page", K::Flag, W::Page, 0},
    {"column", K::Flag, W::Column, 0},
    {"cell", K::Flag, W::Cell, 0},
    {"nestcell", K::Flag, W::Nestcell, 0},
    {"row", K::Flag, W::Row, 0},
    {"nestrow", K::Flag, W::Nestrow, 0},
    {"s", K::Value, W::S, 0},
    {"cs", K::Value, W::Cs, 0},
    {"ds", K::Value, W::Ds, 0},
    {"ts", K::Value, W::Ts, 0},
    {"sbasedon", K::Value, W::Sbasedon, 222},
    // notes
    {"chftn", K::Flag, W::Chftn, 0},
    {"ftnalt", K::Flag, W::Ftnalt, 0},
    {"ftnnar", K::Flag, W::FootnoteNumbering, int(ListStyle::Decimal)},
    {"ftnnalc", K::Flag, W::FootnoteNumbering, int(ListStyle::LowerAlpha)},
    {"ftnnauc", K::Flag, W::FootnoteNumbering, int(ListStyle::UpperAlpha)},
    {"ftnnrlc", K::Flag, W::FootnoteNumbering, int(ListStyle::LowerRoman)},
    {"ftnnruc", K::Flag, W::FootnoteNumbering, int(ListStyle::UpperRoman)},
    {"aftnnar", K::Flag, W::EndnoteNumbering, int(ListStyle::Decimal)},
    {"aftnnalc", K::Flag, W::EndnoteNumbering, int(ListStyle::LowerAlpha)},
    {"aftnnauc", K::Flag, W::EndnoteNumbering, int(ListStyle::UpperAlpha)},
    {"aftnnrlc", K::Flag, W::EndnoteNumbering, int(ListStyle::LowerRoman)},
    {"aftnnruc", K::Flag, W::EndnoteNumbering, int(ListStyle::UpperRoman)},
    {"ftnstart", K::Value, W::Ftnstart, 1},
    {"aftnstart", K::Value, W::Aftnstart, 1},
    // table rows and cells
    {"trowd", K::Flag, W::Trowd, 0},
    {"cellx", K::Value, W::Cellx, 0},
    {"clmgf", K::Flag, W::Clmgf, 0},
    {"clmrg", K::Flag, W::Clmrg, 0},
    {"clvmgf", K::Flag, W::Clvmgf, 0},
    {"clvmrg", K::Flag, W::Clvmrg, 0},
    {"clvertalt", K::Flag, W::Clvertalt, 0},
    {"clvertalc", K::Flag, W::Clvertalc, 0},
    {"clvertalb", K::Flag, W::Clvertalb, 0},
    {"clcbpat", K::Value, W::Clcbpat, 0},
    {"clbrdrt", K::Flag, W::Clbrdrt, 0},
    {"clbrdrl", K::Flag, W::Clbrdrl, 0},
    {"clbrdrb", K::Flag, W::Clbrdrb, 0},
    {"clbrdrr", K::Flag, W::Clbrdrr, 0},
    {"brdrtbl", K::Flag, W::Brdrtbl, 0},
    {"trbrdrt", K::Flag, W::BorderOther, 0},
    {"trbrdrb", K::Flag, W::BorderOther, 0},
    {"trbrdrl", K::Flag, W::BorderOther, 0},
    {"trbrdrr", K::Flag, W::BorderOther, 0},
    {"trbrdrh", K::Flag, W::BorderOther, 0},
    {"trbrdrv", K::Flag, W::BorderOther, 0},
    {"trql", K::Flag, W::Trql, 0},
    {"trqc", K::Flag, W::Trqc, 0},
    {"trqr", K::Flag, W::Trqr, 0},
    {"trleft", K::Value, W::Trleft, 0},
    {"trgaph", K::Value, W::Trgaph, 0},
    {"trrh", K::Value, W::Trrh, 0},
    {"trhdr", K::Flag, W::Trhdr, 0},
    // document, code pages, Unicode
    {"rtf", K::Value, W::Rtf, 1},
    {"ansi", K::Flag, W::Ansi, 0},
    {"mac", K::Flag, W::Mac, 0},
    {"pc", K::Flag, W::Pc, 0},
    {"pca", K::Flag, W::Pca, 0},
    {"ansicpg", K::Value, W::Ansicpg, 1252},
    {"deff", K::Value, W::Deff, 0},
    {"deftab", K::Value, W::Deftab, 720},
    {"uc", K::Value, W::Uc, 1},
    {"u", K::Value, W::U, 0},
    {"bin", K::Value, W::Bin, 0},
    // font and colour tables
    {"fnil", K::Flag, W::Fnil, 0},
    {"froman", K::Flag, W::Froman, 0},
    {"fswiss", K::Flag, W::Fswiss, 0},
    {"fmodern", K::Flag, W::Fmodern, 0},
    {"fscript", K::Flag, W::Fscript, 0},
    {"fdecor", K::Flag, W::Fdecor, 0},
    {"ftech", K::Flag, W::Ftech, 0},
    {"fbidi", K::Flag, W::Fbidi, 0},
    {"fcharset", K::Value, W::Fcharset, 0},
    {"cpg", K::Value, W::Cpg, 0},
    {"fprq", K::Value, W::Fprq, 0},
    {"red", K::Value, W::Red, 0},
    {"green", K::Value, W::Green, 0},
    {"blue", K::Value, W::Blue, 0},
    // pictures
    {"pngblip", K::Flag, W::Pngblip, 0},
    {"jpegblip", K::Flag, W::Jpegblip, 0},
    {"emfblip", K::Flag, W::Emfblip, 0},
    {"wmetafile", K::Value, W::Wmetafile, 1},
    {"macpict", K::Flag, W::Macpict, 0},
    {"dibitmap", K::Value, W::Dibitmap, 0},
    {"wbitmap", K::Value, W::Wbitmap, 0},
    {"pmmetafile", K::Value, W::Pmmetafile, 0},
    {"picw", K::Value, W::Picw, 0},
    {"pich", K::Value, W::Pich, 0},
    {"picwgoal", K::Value, W::Picwgoal, 0},
    {"pichgoal", K::Value, W::Pichgoal, 0},
    {"picscalex", K::Value, W::Picscalex, 100},
    {"picscaley", K::Value, W::Picscaley, 100},
    // lists
    {"listid", K::Value, W::Listid, 0},
    {"levelnfc", K::Value, W::Levelnfc, 0},
    {"levelnfcn", K::Value, W::Levelnfcn, 0},
    {"levelstartat", K::Value, W::Levelstartat, 1},
    {"listoverridestartat", K::Flag, W::Listoverridestartat, 0},
    {"pnlvl", K::Value, W::Pnlvl, 1},
    {"pnlvlblt", K::Flag, W::Pnlvlblt, 0},
    {"pnlvlbody", K::Flag, W::Pnlvlbody, 0},
    {"pnlvlcont", K::Flag, W::Pnlvlcont, 0},
    {"pndec", K::Flag, W::Pndec, 0},
    {"pnucrm", K::Flag, W::Pnucrm, 0},
    {"pnlcrm", K::Flag, W::Pnlcrm, 0},
    {"pnucltr", K::Flag, W::Pnucltr, 0},
    {"pnlcltr", K::Flag, W::Pnlcltr, 0},
    {"pnord", K::Flag, W::Pnord, 0},
    {"pncard", K::Flag, W::Pncard, 0},
    {"pnstart", K::Value, W::Pnstart, 1},
    {"pnindent", K::Value, W::Pnindent, 0},
    // characters
    {"tab", K::Symbol, W::Tab, 0x0009},
    {"line", K::Symbol, W::Line, 0x2028},
    {"emdash", K::Symbol, W::Emdash, 0x2014},
    {"endash", K::Symbol, W::Endash, 0x2013},
    {"bullet", K::Symbol, W::Bullet, 0x2022},
    {"lquote", K::Symbol, W::Lquote, 0x2018},
    {"rquote", K::Symbol, W::Rquote, 0x2019},
    {"ldblquote", K::Symbol, W::Ldblquote, 0x201C},
    {"rdblquote", K::Symbol, W::Rdblquote, 0x201D},
    {"emspace", K::Symbol, W::Emspace, 0x2003},
    {"enspace", K::Symbol, W::Enspace, 0x2002},
    {"qmspace", K::Symbol, W::Qmspace, 0x2005},
    {"zwj", K::Symbol, W::Zwj, 0x200D},
    {"zwnj", K::Symbol, W::Zwnj, 0x200C},
    {"zwbo", K::Symbol, W::Zwbo, 0x200B},
    {"ltrmark", K::Symbol, W::Ltrmark, 0x200E},
    {"rtlmark", K::Symbol, W::Rtlmark, 0x200F},
    // destinations we read
    {"fonttbl", K::Destination, W::Fonttbl, 0},
    {"falt", K::Destination, W::Falt, 0},
    {"colortbl", K::Destination, W::Colortbl, 0},
    {"stylesheet", K::Destination, W::Stylesheet, 0},
    {"listtable", K::Destination, W::Listtable, 0},
    {"list", K::Destination, W::List, 0},
    {"listlevel", K::Destination, W::Listlevel, 0},
    {"leveltext", K::Destination, W::Leveltext, 0},
    {"levelnumbers", K::Destination, W::Levelnumbers, 0},
    {"listname", K::Destination, W::Listname, 0},
    {"listoverridetable", K::Destination, W::Listoverridetable, 0},
    {"listoverride", K::Destination, W::Listoverride, 0},
    {"pict", K::Destination, W::Pict, 0},
    {"shppict", K::Destination, W::Shppict, 0},
    {"nonshppict", K::Destination, W::Nonshppict, 0},
    {"shp", K::Destination, W::Shp, 0},
    {"shpinst", K::Destination, W::Shpinst, 0},
    {"shptxt", K::Destination, W::Shptxt, 0},
    {"shprslt", K::Destination, W::Shprslt, 0},
    {"sp", K::Destination, W::Sp, 0},
    {"sn", K::Destination, W::Sn, 0},
    {"sv", K::Destination, W::Sv, 0},
    {"object", K::Destination, W::Object, 0},
    {"result", K::Destination, W::Result, 0},
    {"field", K::Destination, W::Field, 0},
    {"fldinst", K::Destination, W::Fldinst, 0},
    {"fldrslt", K::Destination, W::Fldrslt, 0},
    {"upr", K::Destination, W::Upr, 0},
    {"ud", K::Destination, W::Ud, 0},
    {"listtext", K::Destination, W::Listtext, 0},
    {"pntext", K::Destination, W::Pntext, 0},
    {"pn", K::Destination, W::Pn, 0},
    {"pntxta", K::Destination, W::Pntxta, 0},
    {"pntxtb", K::Destination, W::Pntxtb, 0},
    {"nesttableprops", K::Destination, W::Nesttableprops, 0},
    {"nonesttables", K::Destination, W::Nonesttables, 0},
    {"footnote", K::Destination, W::Footnote, 0},
    // destinations whose content is not part of the document's text; the
    // ones usually written with \* are skipped anyway, those here are written
    // without it by some writers
    {"info", K::Destination, W::SkippedDestination, 0},
    {"header", K::Destination, W::SkippedDestination, 0},
    {"headerl", K::Destination, W::SkippedDestination, 0},
    {"headerr", K::Destination, W::SkippedDestination, 0},
    {"headerf", K::Destination, W::SkippedDestination, 0},
    {"footer", K::Destination, W::SkippedDestination, 0},
    {"footerl", K::Destination, W::SkippedDestination, 0},
    {"footerr", K::Destination, W::SkippedDestination, 0},
    {"footerf", K::Destination, W::SkippedDestination, 0},
    {"annotation", K::Destination, W::SkippedDestination, 0},
    {"atnid", K::Destination, W::SkippedDestination, 0},
    {"atnauthor", K::Destination, W::SkippedDestination, 0},
    {"atndate", K::Destination, W::SkippedDestination, 0},
    {"atnref", K::Destination, W::SkippedDestination, 0},
    {"atntime", K::Destination, W::SkippedDestination, 0},
    {"atnicn", K::Destination, W::SkippedDestination, 0},
    {"author", K::Destination, W::SkippedDestination, 0},
    {"buptim", K::Destination, W::SkippedDestination, 0},
    {"comment", K::Destination, W::SkippedDestination, 0},
    {"creatim", K::Destination, W::SkippedDestination, 0},
    {"doccomm", K::Destination, W::SkippedDestination, 0},
    {"docvar", K::Destination, W::SkippedDestination, 0},
    {"keywords", K::Destination, W::SkippedDestination, 0},
    {"operator", K::Destination, W::SkippedDestination, 0},
    {"printim", K::Destination, W::SkippedDestination, 0},
    {"revtim", K::Destination, W::SkippedDestination, 0},
    {"subject", K::Destination, W::SkippedDestination, 0},
    {"title", K::Destination, W::SkippedDestination, 0},
    {"company", K::Destination, W::SkippedDestination, 0},
    {"category", K::Destination, W::SkippedDestination, 0},
    {"manager", K::Destination, W::SkippedDestination, 0},
    {"hlinkbase", K::Destination, W::SkippedDestination, 0},
    {"userprops", K::Destination, W::SkippedDestination, 0},
    {"template", K::Destination, W::SkippedDestination, 0},
    {"nextfile", K::Destination, W::SkippedDestination, 0},
    {"revtbl", K::Destination, W::SkippedDestination, 0},
    {"filetbl", K::Destination, W::SkippedDestination, 0},
    {"rsidtbl", K::Destination, W::SkippedDestination, 0},
    {"xmlnstbl", K::Destination, W::SkippedDestination, 0},
    {"pgdsctbl", K::Destination, W::SkippedDestination, 0},
    {"ftnsep", K::Destination, W::SkippedDestination, 0},
    {"ftnsepc", K::Destination, W::SkippedDestination, 0},
    {"ftncn", K::Destination, W::SkippedDestination, 0},
    {"aftnsep", K::Destination, W::SkippedDestination, 0},
    {"aftnsepc", K::Destination, W::SkippedDestination, 0},
    {"aftncn", K::Destination, W::SkippedDestination, 0},
    {"pnseclvl", K::Destination, W::SkippedDestination, 0},
    {"background", K::Destination, W::SkippedDestination, 0},
    {"do", K::Destination, W::SkippedDestination, 0},
    {"xe", K::Destination, W::SkippedDestination, 0},
    {"tc", K::Destination, W::SkippedDestination, 0},
    {"tcn", K::Destination, W::SkippedDestination, 0},
    {"txe", K::Destination, W::SkippedDestination, 0},
    {"rxe", K::Destination, W::SkippedDestination, 0},
    {"bkmkstart", K::Destination, W::SkippedDestination, 0},
    {"bkmkend", K::Destination, W::SkippedDestination, 0},
    {"objdata", K::Destination, W::SkippedDestination, 0},
    {"objclass", K::Destination, W::SkippedDestination, 0},
    {"objname", K::Destination, W::SkippedDestination, 0},
    {"objalias", K::Destination, W::SkippedDestination, 0},
    {"objsect", K::Destination, W::SkippedDestination, 0},
    {"objitem", K::Destination, W::SkippedDestination, 0},
    {"objtopic", K::Destination, W::SkippedDestination, 0},
    {"fldtype", K::Destination, W::SkippedDestination, 0},
    {"datafield", K::Destination, W::SkippedDestination, 0},
    {"formfield", K::Destination, W::SkippedDestination, 0},
    {"themedata", K::Destination, W::SkippedDestination, 0},
    {"colorschememapping", K::Destination, W::SkippedDestination, 0},
    {"datastore", K::Destination, W::SkippedDestination, 0},
    {"latentstyles", K::Destination, W::SkippedDestination, 0},
    {"listpicture", K::Destination, W::SkippedDestination, 0},
    {"generator", K::Destination, W::SkippedDestination, 0},
    {"picprop", K::Destination, W::SkippedDestination, 0},
    {"blipuid", K::Destination, W::SkippedDestination, 0},
    {"panose", K::Destination, W::SkippedDestination, 0},
    {"fname", K::Destination, W::SkippedDestination, 0},
    {"mmathPr", K::Destination, W::SkippedDestination, 0},
    {"htmltag", K::Destination, W::SkippedDestination, 0},
    {"mhtmltag", K::Destination, W::SkippedDestination, 0},
    {"lfolevel", K::Destination, W::Lfolevel, 0},
};

constexpr size_t kCount = std::size(kUnsorted);

constexpr std::array<ControlWord, kCount> sortedTable()
{
    std::array<ControlWord, kCount> table{};
    for (size_t i = 0; i < kCount; ++i)
        table[i] = kUnsorted[i];
    std::sort(table.begin(), table.end(),
              [](const ControlWord& a, const ControlWord& b) { return a.name < b.name; });
    return table;
}

constexpr std::array<ControlWord, kCount> kTable = sortedTable();

constexpr bool namesUnique()
{
    for (size_t i = 1; i < kCount; ++i)
        if (!(kTable[i - 1].name < kTable[i].name))
            return false;
    return true;
}
static_assert(namesUnique(), "a control word is listed twice");

// The reader tells symbols and destinations from the rest by their place in
// the order of words: their kinds must say the same.
constexpr bool kindsInPlace()
{
    for (const ControlWord& w : kTable)
        if ((w.kind == K::Symbol) != isSymbolWord(w.id) || (w.kind == K::Destination) != isDestinationWord(w.id)
            || (isSymbolWord(w.id) && !actsOnItself(w.id)) || (isDestinationWord(w.id) && !actsOnItself(w.id)))
            return false;
    return true;
}
static_assert(kindsInPlace(), "a symbol or destination is out of its range of words");

constexpr uint64_t littleEndian(std::string_view bytes)
{
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | static_cast<uint8_t>(bytes[i]);
    return v;
}

constexpr WordKey keyOf(std::string_view name)
{
    return {littleEndian(name.substr(0, 8)), name.size() > 8 ? littleEndian(name.substr(8, 8)) : 0};
}

// The multipliers tried, one after another, until one leaves no bucket
// with more words than it holds.
constexpr uint64_t candidateMultiplier(uint64_t& state)
{
    state += 0x9E3779B97F4A7C15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return (z ^ (z >> 31)) | 1;
}

// Two words with one key would hide one of them. Names that share their
// first sixteen letters are neighbours in the sorted table.
constexpr bool keysUnique()
{
    for (size_t i = 1; i < kCount; ++i)
        if (keyOf(kTable[i - 1].name) == keyOf(kTable[i].name))
            return false;
    return true;
}
static_assert(keysUnique(), "two words share their first sixteen letters");

constexpr WordIndex makeIndex()
{
    static_assert(kCount < WordIndex::MaxWords, "the word index holds fewer words than the table has");
    WordIndex index{};
    for (size_t i = 0; i < kCount; ++i) {
        index.keys[i] = keyOf(kTable[i].name);
        index.words[i] = &kTable[i];
        if (kTable[i].id == Word::Bin)
            index.bin = &kTable[i];
    }
    // Empty slots lead to a key no name has: no name is empty.
    index.keys[WordIndex::Empty] = WordKey{};
    index.words[WordIndex::Empty] = nullptr;
    uint64_t state = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        index.multiplier = candidateMultiplier(state);
        for (auto& bucket : index.buckets)
            bucket = {WordIndex::Empty, WordIndex::Empty};
        bool fits = true;
        for (size_t i = 0; i < kCount && fits; ++i) {
            auto& bucket = index.buckets[index.bucketOf(index.keys[i])];
            if (bucket[0] == WordIndex::Empty)
                bucket[0] = static_cast<uint16_t>(i);
            else if (bucket[1] == WordIndex::Empty)
                bucket[1] = static_cast<uint16_t>(i);
            else
                fits = false;
        }
        if (fits)
            return index;
    }
    index.multiplier = 0;
    return index;
}

}  // namespace

// Each word is in one of the two slots of the bucket its key hashes to,
// nine in ten in the first, so a lookup compares a key or two: a bisection
// of the sorted names mispredicted a branch at nearly every step, and
// probing open slots one after another cost a sixth of reading a file of
// table rows, where nearly every token is a control word.
constexpr WordIndex kWordIndex = makeIndex();
static_assert(kWordIndex.multiplier != 0, "no multiplier tried puts at most two words in each bucket");

const ControlWord* findControlWord(std::string_view name)
{
    const size_t length = name.size();
    if (length == 0 || length > 32)
        return nullptr;
    return kWordIndex.find(keyOf(name), name.data(), length);
}

const ControlWord* findControlWord(std::string_view name, const char* end)
{
    const size_t length = name.size();
    if (length == 0 || length > 32)
        return nullptr;
    if (end - name.data() < (length > 8 ? 16 : 8))
        return findControlWord(name);
    return kWordIndex.find(WordKey::read(name.data(), length), name.data(), length);
}

size_t controlWordCount() { return kCount; }
const ControlWord& controlWordAt(size_t index) { return kTable[index]; }

}  // namespace rtf
