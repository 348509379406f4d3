#pragma once
// What the header of a document defines and the body refers to by number:
// fonts, colours, styles, lists. Lookups of numbers the file never defined
// give the default, never an error.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtf/controlwords.h"
#include "rtf/fontsandcolors.h"
#include "rtf/groupstate.h"
#include "rtf/sink.h"

namespace rtf {

struct StoredWord {
    Word id;
    bool hasParam;
    int32_t param;
};

struct StyleDef {
    int32_t number = 0;
    bool character = false;
    int32_t basedOn = -1;
    uint32_t wordsBegin = 0;           // range in DocumentTables::styleWords
    uint32_t wordsEnd = 0;
    std::u16string name;
    // Resolved over the \sbasedon chain once the stylesheet is complete.
    bool resolved = false;
    CharFormat chars;
    ParaState para;
};

struct ListLevelDef {
    ListStyle style = ListStyle::Decimal;
    int32_t startAt = 1;
    std::u16string_view prefix;
    std::u16string_view suffix;
    int32_t indentTwips = 0;
    int32_t font = -1;
};

struct ListDef {
    std::vector<ListLevelDef> levels;
};

// A \listoverride: the list it numbers with, and the levels whose start it
// changes (\lfolevel with \listoverridestartat), in level order.
struct ListOverrideDef {
    int32_t listId = 0;
    std::vector<int32_t> startAt;   // per level; NoStart where the list's own applies
    static constexpr int32_t NoStart = INT32_MIN;
};

// The old \pn numbering of the current paragraph.
struct PnState {
    bool active = false;
    bool bullet = false;
    int32_t level = 0;
    ListStyle style = ListStyle::Decimal;
    int32_t startAt = 1;
    int32_t indentTwips = 0;
    std::u16string before;
    std::u16string after;
};

class DocumentTables : public FontsAndColors {
public:
    int ansiCodePage = 1252;
    int32_t deffNumber = 0;
    DocumentDefaults defaults;           // as sent to the sink last

    std::unordered_map<int32_t, StyleDef> styles;
    std::vector<StoredWord> styleWords;
    std::unordered_map<int32_t, ListDef> lists;          // by \listid
    std::unordered_map<int32_t, ListOverrideDef> overrides;   // by \ls number
    PnState pn;

    void addFont(int32_t number, FontEntry entry, int ownCodePage);
    // Call when the font table is complete (or \deff / \ansicpg change).
    void fontsChanged();

    int32_t defaultFontIndex() const { return m_deffIndex; }
    // The code page text in font `index` is read in; -1 and unknown indices
    // give the default font's.
    int codePageOfFont(int32_t index) const
    {
        if (index >= 0 && static_cast<size_t>(index) < m_fontCodePages.size())
            return m_fontCodePages[static_cast<size_t>(index)];
        return m_defaultCodePage;
    }

    // Formats of style `number` resolved over its \sbasedon chain; nullptr
    // for a style the sheet does not define.
    const StyleDef* style(int32_t number);
    void resolveStyles();

    ListInfo resolveList(const ParaState& para) const;

    // Keeps a string for the rest of the read; the view stays valid.
    std::u16string_view keep(std::u16string_view s);

private:
    void resolveStyle(int32_t number);

    std::vector<int> m_fontOwnCodePages;   // 0: the document's
    std::vector<int> m_fontCodePages;      // resolved
    int32_t m_deffIndex = -1;
    int m_defaultCodePage = 1252;
    std::deque<std::u16string> m_pool;
};

}  // namespace rtf
