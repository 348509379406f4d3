#include <algorithm>

#include "rtf/destinations.h"
#include "rtf/emitter.h"

namespace rtf {

void NoteDestination::begin(Context& ctx)
{
    GroupState& s = *ctx.state;
    s.inNote = true;
    s.listText = false;
    ctx.out->noteBegin(s.chars);
    m_atStart = true;
}

void NoteDestination::end(Context& ctx)
{
    ctx.out->noteEnd(m_body.paragraphFormat(ctx, ctx.state->para));
}

void NoteDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    switch (cw.id) {
    case Word::Ftnalt:
        ctx.out->noteKind(NoteKind::Endnote);
        break;
    case Word::Chftn:
        // The note's own copy of its number: the note shows its mark once,
        // before its text.
        break;
    default:
        m_body.word(ctx, cw, hasParam, param);
        break;
    }
}

void NoteDestination::text(Context& ctx, std::u16string_view text)
{
    if (m_atStart) {
        const size_t first = text.find_first_not_of(u" \t");
        if (first == std::u16string_view::npos) {
            m_body.text(ctx, text);
            return;
        }
        m_atStart = false;
        // A mark of the file's own is repeated, raised, at the start of the
        // note's text, where a numbered note has its \chftn.
        const std::u16string_view mark = ctx.out->noteMark();
        const CharFormat& chars = ctx.state->chars;
        const bool raised = chars.vertical == VerticalAlign::Superscript || chars.raiseHalfPoints > 0;
        if (!mark.empty() && raised && text.substr(first).starts_with(mark))
            text.remove_prefix(first + mark.size());
    }
    m_body.text(ctx, text);
}

}  // namespace rtf
