#include "Unit1.h"

#include "components/tapplication.h"

TForm1* Form1 = nullptr;

namespace {

// The form description: every place, size, text and setting the window is
// made with, at 96 pixels per inch.
constexpr TFontDescription RichEdit1Font{"MS Sans Serif", -11, TFontCharset::CHINESEBIG5_CHARSET,
                                         TColor::clWindowText};

constexpr TControlDescription Form1Controls[] = {
    {.name = "RichEdit1", .left = 20, .top = 68, .width = 833, .height = 437, .tabOrder = 0,
     .text = "RichEdit1", .font = &RichEdit1Font},
    {.name = "Button1", .left = 20, .top = 36, .width = 93, .height = 25, .tabOrder = 1,
     .text = "Load RTF File"},
    {.name = "Button2", .left = 156, .top = 36, .width = 75, .height = 25, .tabOrder = 2,
     .text = "Find and Go"},
    {.name = "btn_Next", .left = 276, .top = 36, .width = 101, .height = 25, .tabOrder = 3,
     .text = "Go to Next"},
    {.name = "Button4", .left = 420, .top = 36, .width = 101, .height = 25, .tabOrder = 4,
     .text = "Go to Previous"},
    {.name = "Edit1", .left = 564, .top = 36, .width = 121, .height = 21, .tabOrder = 5, .text = "Edit1"},
    {.name = "OpenDialog1", .filter = "*.rtf|*.rtf"},
    {.name = "FindDialog1"},
};

// What a screen reader announces for each control.
constexpr TAccessibleDescription Form1Accessible[] = {
    {"RichEdit1", "Document", "The open document; the searches select what they find in it"},
    {"Button1", "Load RTF File", "Chooses a file to show in the document"},
    {"Button2", "Find and Go", "Opens the find window"},
    {"btn_Next", "Go to Next", "Finds the quick search text after the selection"},
    {"Button4", "Go to Previous", "Finds the quick search text before the selection"},
    {"Edit1", "Quick search text", "The text Go to Next and Go to Previous look for"},
};

constexpr TFormDescription Form1Description{
    .name = "Form1",
    .left = 128,
    .top = 145,
    .width = 870,
    .height = 640,
    .caption = "Form1",
    .color = TColor::clBtnFace,
    .font = {"MS Sans Serif", -11, TFontCharset::DEFAULT_CHARSET, TColor::clWindowText},
    .pixelsPerInch = 96,
    .textHeight = 13,
    .controls = Form1Controls,
    .accessible = Form1Accessible,
};

constexpr TEventBinding<TForm1> Form1Events[] = {
    {"Button1", "OnClick", &TForm1::Button1Click},
    {"Button2", "OnClick", &TForm1::Button2Click},
    {"btn_Next", "OnClick", &TForm1::btn_NextClick},
    {"Button4", "OnClick", &TForm1::Button4Click},
    {"FindDialog1", "OnFind", &TForm1::FindDialog1Find},
};

template <typename Component, typename Parent>
Component* make(Parent* parent, const char* name)
{
    auto* c = new Component(parent);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : TForm(parent)
    , RichEdit1(make<TRichEdit>(ClientArea(), "RichEdit1"))
    , Button1(make<TButton>(ClientArea(), "Button1"))
    , OpenDialog1(make<TOpenDialog>(this, "OpenDialog1"))
    , Button2(make<TButton>(ClientArea(), "Button2"))
    , FindDialog1(make<TFindDialog>(this, "FindDialog1"))
    , btn_Next(make<TButton>(ClientArea(), "btn_Next"))
    , Button4(make<TButton>(ClientArea(), "Button4"))
    , Edit1(make<TEdit>(ClientArea(), "Edit1"))
{
    loadDescription(Form1Description);
    bindEvents<TForm1>(this, Form1Events);
}

void TForm1::Button1Click(TObject*)
{
    if (!OpenDialog1->Execute())
        return;
    RichEdit1->LoadFromFile(OpenDialog1->FileName);
}

void TForm1::Button2Click(TObject*)
{
    FindDialog1->Execute();
}

void TForm1::FindDialog1Find(TObject*)
{
    TSearchTypes flags;
    if (FindDialog1->Options.Contains(frMatchCase))
        flags << stMatchCase;
    if (FindDialog1->Options.Contains(frWholeWord))
        flags << stWholeWord;

    const int startPos = RichEdit1->SelLength() >= 1 ? RichEdit1->SelStart() + RichEdit1->SelLength() : 0;
    const int toEnd = RichEdit1->TextLength() - startPos;

    int foundAt;
    if (FindDialog1->Options.Contains(frDown)) {
        foundAt = RichEdit1->FindText(FindDialog1->FindText(), startPos, toEnd, flags);
    } else {
        // Backwards is a repeated forward scan: each pass starts after the
        // previous hit and ends at the selection's start, so the last hit
        // found is the one closest before the selection.
        int candidate = -1;
        do {
            foundAt = candidate;
            candidate = RichEdit1->FindText(FindDialog1->FindText(), candidate + 1,
                                            RichEdit1->SelStart() - candidate - 1, flags);
        } while (candidate >= 0);
    }

    if (foundAt != -1) {
        RichEdit1->SetFocus();
        RichEdit1->setSelStart(foundAt);
        RichEdit1->setSelLength(int(FindDialog1->FindText().size()));
        RichEdit1->ScrollCaret();
    } else {
        ShowMessage(QStringLiteral("找不到") + FindDialog1->FindText() + QStringLiteral("字串!"));
    }
}

void TForm1::btn_NextClick(TObject*)
{
    FindDialog1->setFindText(Edit1->Text());
    FindDialog1->Options << frDown;
    FindDialog1Find(nullptr);
}

void TForm1::Button4Click(TObject*)
{
    FindDialog1->setFindText(Edit1->Text());
    FindDialog1->Options >> frDown;
    FindDialog1Find(nullptr);
}
