/*
 * Collects field instructions and turns HYPERLINK fields into links around their results. The
 * instruction's text may arrive in pieces, so it is parsed only when its destination ends; the
 * result's begin and end then send linkStart and linkEnd from what was stored in the last entry of
 * ctx.fields. The instruction therefore has to end before the result begins. With no field on the
 * stack, these handlers do nothing.
 */
#include <algorithm>

#include "rtf/destinations.h"
#include "rtf/emitter.h"

namespace rtf {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x2028 || c == 0xA0; }

// Splits an instruction into its arguments: quoted strings or blank-separated words.
std::vector<std::u16string> arguments(std::u16string_view s)
{
    std::vector<std::u16string> args;
    size_t i = 0;
    // At most 64 arguments are read; the rest of the instruction is ignored.
    while (i < s.size() && args.size() < 64) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size())
            break;
        std::u16string arg;
        if (s[i] == u'"' || s[i] == 0x201C) {
            ++i;
            // Either closing character ends the string, whichever one opened it. An unclosed
            // string runs to the end of the instruction, and "" gives an empty argument.
            while (i < s.size() && s[i] != u'"' && s[i] != 0x201D)
                arg.push_back(s[i++]);
            if (i < s.size())
                ++i;
        } else {
            while (i < s.size() && !isBlank(s[i]))
                arg.push_back(s[i++]);
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool equalsAsciiNoCase(std::u16string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
        char d = b[i];
        if (d >= 'a' && d <= 'z')
            d = static_cast<char>(d - 32);
        if (c != static_cast<char16_t>(d))
            return false;
    }
    return true;
}

}  // namespace

bool parseHyperlink(std::u16string_view instruction, std::u16string& target)
{
    const std::vector<std::u16string> args = arguments(instruction);
    if (args.empty() || !equalsAsciiNoCase(args[0], "HYPERLINK"))
        return false;
    std::u16string url;
    std::u16string anchor;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        // A lone backslash and letter is a switch. Those that take a value consume the next
        // argument, so it is not mistaken for the address; others, or one with nothing after it,
        // are skipped.
        if (a.size() == 2 && a[0] == u'\\') {
            const char16_t sw = a[1];
            if ((sw == u'l' || sw == u'L') && i + 1 < args.size())
                anchor = args[++i];
            else if ((sw == u'o' || sw == u'O' || sw == u't' || sw == u'T') && i + 1 < args.size())
                ++i;   // tooltip, target frame
            continue;
        }
        // The first non-empty plain argument is the address; later ones are ignored.
        if (url.empty())
            url = a;
    }
    // HYPERLINK "a.htm" \l "top" gives a.htm#top, and with \l "top" alone the target is #top.
    if (!anchor.empty())
        url += u'#' + anchor;
    target = std::move(url);
    return true;
}

void FieldInstructionDestination::text(Context& ctx, std::u16string_view text)
{
    if (ctx.fields->empty())
        return;
    std::u16string& instruction = ctx.fields->back().instruction;
    // The size is checked before appending, so the limit is soft: 65535 units plus a piece of
    // 65536 can reach 131071.
    if (instruction.size() < 65536)
        instruction.append(text.substr(0, 65536));
}

void FieldInstructionDestination::end(Context& ctx)
{
    if (ctx.fields->empty())
        return;
    Field& field = ctx.fields->back();
    field.link = parseHyperlink(field.instruction, field.target);
}

void FieldResultDestination::begin(Context& ctx)
{
    if (ctx.fields->empty())
        return;
    Field& field = ctx.fields->back();
    // resultOpen records that linkStart was sent, so end() closes only a link that was opened here
    // and a repeated begin does not open a second.
    if (field.link && !field.resultOpen) {
        ctx.out->linkStart(field.target);
        field.resultOpen = true;
    }
}

void FieldResultDestination::end(Context& ctx)
{
    if (ctx.fields->empty())
        return;
    Field& field = ctx.fields->back();
    if (field.resultOpen) {
        ctx.out->linkEnd();
        field.resultOpen = false;
    }
}

void ContainerDestination::begin(Context& ctx)
{
    if (ctx.state->dest == DestKind::ShapeName)
        m_name.clear();
}

void ContainerDestination::text(Context& ctx, std::u16string_view text)
{
    // Only a shape's name is kept; text of other containers is dropped. The name can reach 511
    // units, 255 plus a piece of 256.
    if (ctx.state->dest == DestKind::ShapeName && m_name.size() < 256)
        m_name.append(text.substr(0, 256));
}

}  // namespace rtf
