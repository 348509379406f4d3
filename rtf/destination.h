#pragma once
// A destination receives the words and text of the groups it owns. The reader
// core tokenizes, keeps the group stack and decodes text; it hands each
// destination what it needs through a Context, so destinations never see the
// reader itself.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtf/controlwords.h"
#include "rtf/groupstate.h"

namespace rtf {

class DocumentTables;
class Emitter;
class Sink;

// A \field being read: its instruction, and whether its result is a link.
struct Field {
    size_t depth = 0;                 // the group index of the \field group
    std::u16string instruction;
    std::u16string target;
    bool link = false;
    bool resultOpen = false;          // linkStart sent, linkEnd owed
};

struct Context {
    GroupState* state = nullptr;      // the innermost group's state
    DocumentTables* tables = nullptr;
    Emitter* out = nullptr;
    Sink* sink = nullptr;
    std::vector<Field>* fields = nullptr;
};

class Destination {
public:
    virtual ~Destination() = default;

    // The group that names the destination has started it / is closing.
    virtual void begin(Context& ctx) { (void)ctx; }
    virtual void end(Context& ctx) { (void)ctx; }
    // A group inside the destination that did not change it is closing.
    virtual void groupEnd(Context& ctx) { (void)ctx; }

    virtual void word(Context& ctx, const ControlWord& word, bool hasParam, int32_t param)
    {
        (void)ctx; (void)word; (void)hasParam; (void)param;
    }
    // Decoded text (a run: possibly many tokens at once). Picture data alone
    // comes undecoded, through rawText.
    virtual void text(Context& ctx, std::u16string_view text) { (void)ctx; (void)text; }
    virtual void rawText(Context& ctx, std::string_view bytes) { (void)ctx; (void)bytes; }
    // \binN data.
    virtual void binary(Context& ctx, std::string_view bytes) { (void)ctx; (void)bytes; }
};

}  // namespace rtf
