#pragma once
// What a "{" saves and a "}" restores: everything RTF scopes by group. Kept
// by value so that a pop is a plain copy back, with no allocation.

#include <cstdint>

#include "rtf/sink.h"

namespace rtf {

// Which destination a group's text and words go to.
enum class DestKind : uint8_t {
    Body,              // the document's text
    FieldResult,       // \fldrslt: body text, between linkStart/linkEnd for links
    Note,              // \footnote: body text of a note of its own, between noteStart/noteEnd
    Skip,              // unknown \* groups and text that is not the document's
    Container,         // \shp, \object, \upr: no text of its own, some sub-destinations
    PictHolder,        // \sv of a picture property: a \pict inside is shown
    ShapeName,         // \sn
    FontTable,
    FontAlt,
    ColorTable,
    StyleSheet,
    ListTable,
    List,
    ListLevel,
    LevelText,
    ListOverrideTable,
    ListOverride,
    ListOverrideLevel, // \lfolevel: one level of an override
    Pict,
    FieldInst,
    Pn,
    PnTextBefore,
    PnTextAfter,
    Count
};

constexpr bool isBodyLike(DestKind d)
{
    return d == DestKind::Body || d == DestKind::FieldResult || d == DestKind::Note;
}

// Paragraph formatting plus what it is resolved from at the paragraph's end.
struct ParaState {
    ParaFormat format;
    int32_t listOverride = 0;          // \lsN
    int32_t listLevel = 0;             // \ilvlN
    TabKind nextTabKind = TabKind::Left;      // \tqr etc. apply to the next \tx
    TabLeader nextTabLeader = TabLeader::None;
    uint8_t borderSides = 0;           // the sides \brdrt, \box... chose, by 1 << BorderSide
};

struct GroupState {
    CharFormat chars;
    ParaState para;
    int32_t unicodeSkip = 1;           // \ucN
    int32_t codePageOverride = 0;      // a font table entry's own \fcharset / \cpg while its name is read
    DestKind dest = DestKind::Body;
    DestKind outerDest = DestKind::Body;   // where \shptxt, \result and \ud lead back to
    bool destOwner = false;            // this group started dest: its "}" ends it
    bool hidden = false;               // \v
    bool listText = false;             // inside \listtext / \pntext
    bool nestTableProps = false;       // inside \nesttableprops: \trowd is a nested row's
    bool noPictures = false;           // in the text of a shape that shows its own picture
    bool inNote = false;               // inside a \footnote group: no note nests in it
};

}  // namespace rtf
