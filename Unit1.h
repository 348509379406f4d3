#pragma once
// The main window: its eight components and its five handlers.

#include "components/tbutton.h"
#include "components/tedit.h"
#include "components/tfinddialog.h"
#include "components/tform.h"
#include "components/topendialog.h"
#include "components/trichedit.h"

class TForm1 : public TForm {
    Q_OBJECT
public:
    TRichEdit* RichEdit1;
    TButton* Button1;
    TOpenDialog* OpenDialog1;
    TButton* Button2;
    TFindDialog* FindDialog1;
    TButton* btn_Next;
    TButton* Button4;
    TEdit* Edit1;

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void FindDialog1Find(TObject* Sender);
    void btn_NextClick(TObject* Sender);
    void Button4Click(TObject* Sender);

    explicit TForm1(QWidget* parent = nullptr);
};

extern TForm1* Form1;
