#pragma once
// The file-open dialog: Qt's own widget-based file dialog, the same on every
// desktop. Any typed name is accepted (it need not exist), a typed pattern
// filters the list, the dialog is resizable and has no read-only box. It
// opens where a file was last chosen in this run and keeps nothing on disk.

#include <QObject>
#include <QString>

#include "components/tcomponent.h"

class TOpenDialog : public QObject, public TComponent {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner = nullptr);

    // "name|pattern|name|pattern...", each pattern a ";"-separated list.
    QString Filter;
    int FilterIndex = 1;
    // After a successful Execute: the chosen file's absolute path.
    QString FileName;

    // Runs the modal dialog; true when the user chose a file.
    bool Execute();

    void loadDescription(const TControlDescription& row, double factor) override;
    bool bindEvent(std::string_view event, TNotifyEvent handler) override;

private:
    QString m_lastFolder;
};

// Qt name filters for a "name|pattern|..." filter: "name (patterns)" each,
// shown by name only.
QStringList nameFiltersFromFilter(const QString& filter);
