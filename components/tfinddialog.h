#pragma once
// The find dialog component: holds the find state (the find text and the find
// options) and opens a modeless find window that raises OnFind each time the
// user asks for the next occurrence.

#include <QObject>
#include <QPointer>
#include <QString>

#include "components/tcomponent.h"
#include "components/tset.h"

class QCheckBox;
class QDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum TFindOption {
    frDown,
    frFindNext,
    frHideMatchCase,
    frHideWholeWord,
    frHideUpDown,
    frMatchCase,
    frDisableMatchCase,
    frDisableUpDown,
    frDisableWholeWord,
    frReplace,
    frReplaceAll,
    frWholeWord,
    frShowHelp,
};
using TFindOptions = TSet<TFindOption, frDown, frShowHelp>;

class TFindDialog : public QObject, public TComponent {
    Q_OBJECT
public:
    // The longest find text, in UTF-16 units.
    static constexpr qsizetype MaxFindText = 255;

    explicit TFindDialog(QObject* owner = nullptr);
    ~TFindDialog() override;

    QString FindText() const { return m_findText; }
    // A longer text keeps its first 255 units, never half a surrogate pair.
    void setFindText(const QString& text);

    TFindOptions Options{frDown};
    TNotifyEvent OnFind;

    // Opens the find window, or brings the open one to the front; true when
    // the window is showing.
    bool Execute();
    void CloseDialog();

    // The window while it exists (it is made on the first Execute).
    QDialog* Window() const;

    void loadDescription(const TControlDescription& row, double factor) override;
    bool bindEvent(std::string_view event, TNotifyEvent handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWindow();
    void showStateInControls();
    void findNext();
    void moveOffHit();

    QString m_findText;
    QPointer<QDialog> m_window;
    QLineEdit* m_findWhat = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QGroupBox* m_direction = nullptr;
    QRadioButton* m_up = nullptr;
    QRadioButton* m_down = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_placed = false;
};
