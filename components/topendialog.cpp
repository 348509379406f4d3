#include "components/topendialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSettings>

namespace {

// A typed pattern ("*.txt", "report?.*;*.doc") filters the list instead of
// being taken for a file name; any other name is accepted, existing or not.
class OpenFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() != 1) {
            QFileDialog::accept();
            return;
        }
        const QFileInfo typed(files.first());
        const QString name = typed.fileName();
        if (name.contains(u'*') || name.contains(u'?')) {
            if (QFileInfo(typed.path()).isDir())
                setDirectory(typed.path());
            if (auto* model = findChild<QFileSystemModel*>())
                model->setNameFilters(name.split(u';', Qt::SkipEmptyParts));
            return;
        }
        QFileDialog::accept();
    }
};

// Qt's file dialog reads its history, last folder and layout from the user's
// "QtProject" settings as it opens and writes them back as it goes. The
// program reads and writes no configuration, and uses no settings of its
// own: they are pointed where nothing can be read or written.
void keepSettingsOffDisk()
{
    static const bool pointedAway = [] {
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)pointedAway;
}

}  // namespace

TOpenDialog::TOpenDialog(QObject* owner)
    : QObject(owner)
{
}

QStringList nameFiltersFromFilter(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        result << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

bool TOpenDialog::Execute()
{
    QWidget* owner = nullptr;
    for (QObject* o = parent(); o && !owner; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            owner = w->window();
    keepSettingsOffDisk();
    OpenFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Where the last file was chosen in this run; the first time, the
    // working folder.
    if (!m_lastFolder.isEmpty())
        dialog.setDirectory(m_lastFolder);
    // The filter lists show the entry's name only, as given: "*.rtf".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Open, but let any name through: a missing file is reported when loading.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    const QStringList filters = nameFiltersFromFilter(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(std::clamp(FilterIndex, 1, int(filters.size())) - 1));
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    const QFileInfo chosen(files.first());
    FileName = chosen.absoluteFilePath();
    m_lastFolder = chosen.absolutePath();
    return true;
}

void TOpenDialog::loadDescription(const TControlDescription& row, double)
{
    if (row.filter)
        Filter = QString::fromUtf8(row.filter);
}

bool TOpenDialog::bindEvent(std::string_view, TNotifyEvent)
{
    return false;
}
