// "Load RTF File" on the real main window with Qt's own file dialog, driven
// the way a user drives it: cancel, a typed name that does not exist, a
// pattern, a plain-text file and an RTF file.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

#include "Unit1.h"
#include "components/tapplication.h"

namespace {

// Reads and answers every modal message box, and hands the file dialog,
// once it shows, to the given steps.
class ModalDriver {
public:
    // A copy of what a message box showed, taken before the box is dismissed, so a test can check
    // it after the box is gone.
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        // Captions without their mnemonic ampersands, so that "&OK" compares equal to "OK".
        QStringList buttons;
    };

    // The driver must exist before the click that opens the dialog. The modal dialog runs its own
    // event loop inside that click, and this timer is what acts there; once the click returns, the
    // test reads the counts and boxes collected meanwhile.
    explicit ModalDriver(std::function<void(QFileDialog*)> onFileDialog)
        : m_onFileDialog(std::move(onFileDialog))
    {
        // Each tick deals with at most one modal widget, the active one. The visibility checks
        // pass over a widget that is not on screen yet or is already closed; a later tick looks
        // again.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                QStringList buttons;
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text().remove(u'&');
                // Recorded before the click on OK, which closes the box.
                boxes.append({box->windowTitle(), box->text(), box->icon(), buttons});
                // Every box a test provokes has to offer OK: QMessageBox::button gives null for a
                // button the box does not have.
                box->button(QMessageBox::Ok)->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()
                                                                             && dialog != m_lastDialog) {
                // Remembered before the steps run, so that later ticks see the same dialog as
                // already handled and count polls instead of typing into it again.
                m_lastDialog = dialog;
                m_polls = 0;
                ++fileDialogs;
                m_onFileDialog(dialog);
            } else if (dialog && dialog->isVisible() && ++m_polls == 400) {
                // Only so that a dialog the steps failed to close cannot hang
                // the run; the test then sees it in stuckDialogs.
                ++stuckDialogs;
                // The count is compared with equality, so one dialog is rejected and counted at
                // most once.
                dialog->reject();
            }
        });
        // At 5 ms a tick, the 400 polls allow a dialog that stays open after its steps about two
        // seconds (400 × 5 ms) before it is rejected.
        m_timer.start(5);
    }

    QList<Box> boxes;
    int fileDialogs = 0;
    // Anything but 0 means the steps left a dialog open and the driver had to reject it.
    int stuckDialogs = 0;

private:
    int m_polls = 0;
    std::function<void(QFileDialog*)> m_onFileDialog;
    // Used for comparison and never dereferenced, since the dialog it points to may have been
    // destroyed by then.
    QFileDialog* m_lastDialog = nullptr;
    // Declared last and so destroyed first: the timer's callback uses the members above, and no
    // tick can reach them once they are gone.
    QTimer m_timer;
};

// Looks the box up by the object name it has in Qt's widget-based dialog. A native dialog has no
// such child and the result would be null, which typeAndOpen does not expect; dialogSettings
// checks that the widget dialog is in use.
QLineEdit* fileNameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Enters a name and presses Return, leaving the outcome to the dialog: a file name may close it,
// while a pattern such as "*.txt" keeps it open with a new filter. Whoever calls this has to check
// which of the two happened.
void typeAndOpen(QFileDialog* dialog, const QString& name)
{
    // As a user sees it: the dialog active, its name box holding the focus.
    dialog->activateWindow();
    (void)QTest::qWaitForWindowActive(dialog);
    QLineEdit* edit = fileNameEdit(dialog);
    edit->setFocus(Qt::OtherFocusReason);
    // With everything selected, the new name replaces what is in the box. typedPatternFilters
    // needs this, as it calls twice on one dialog and "notes.txt" must not be added to "*.txt".
    edit->selectAll();
    if (name.startsWith(u'/')) {
        // A whole path arrives as a paste does.
        edit->insert(name);
    } else {
        // Key by key, so the dialog's completer reacts as it does to a user.
        QTest::keyClicks(edit, name);
    }
    // The completer's list of names, if it popped up while typing, takes
    // the first Return; a user closes it with Escape first.
    if (edit->completer() && edit->completer()->popup()->isVisible())
        QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The names the dialog lists in its current folder.
QStringList listedNames(QFileDialog* dialog)
{
    QStringList names;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model)
        return names;
    // The folder's index is the parent whose rows are counted. The model fills in the background
    // and applies its name filter, so the rows are what has arrived and passed so far; callers
    // poll with QTRY_VERIFY until the list has settled.
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    // Sorted so that a comparison with a fixed list does not depend on the model's order.
    names.sort();
    return names;
}

}  // namespace

// The application object and the folders last for the whole run, while init and cleanup give each
// test, and each data row, a form of its own. Files written by one test therefore stay visible to
// the tests declared after it.
class TestOpenHandler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogSettings();
    void cancelChangesNothing();
    void missingFileIsAcceptedThenReported_data();
    void missingFileIsAcceptedThenReported();
    void typedPatternFilters();
    void loadsAnRtfFile();
    void loadsOtherFilesAsPlainText();
    void fileBeyondMemoryIsRefused();
    void dialogOpensWhereAFileWasLastChosen();
    void dialogKeepsNothingOnDisk();
    void unnamedFontIsTheViewsOwn_data();
    void unnamedFontIsTheViewsOwn();

private:
    void setUpState();
    void verifyStateUnchanged();
    void writeFile(const QString& name, const QByteArray& bytes);

    // Declared before the form, so that it outlives it if both are still there at destruction.
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    QTemporaryDir m_other;   // a folder beside the scratch one
    QString m_qtSettings;   // where Qt's own settings would be, before any dialog ran
};

void TestOpenHandler::initTestCase()
{
    // A configuration folder of the test's own, before anything asks for it.
    QVERIFY(m_config.isValid());
    // QSettings works out its default folders once per process, so the variable has to be set
    // before the first QSettings is made, which is on the next line.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The temporary object is asked for its path and nothing else; with no value set it writes no
    // file. dialogKeepsNothingOnDisk later puts its own file at this path.
    m_qtSettings = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    m_application = std::make_unique<TApplication>();
    QVERIFY(m_dir.isValid());
    QVERIFY(m_other.isValid());
    QFile elsewhere(m_other.filePath(QStringLiteral("elsewhere.rtf")));
    QVERIFY(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("{\\rtf1\\ansi elsewhere\\par}");
    // Two paragraphs with a bold word in the first. As plain text they read "Dear reader," and
    // "the end", which is what the loading tests expect.
    writeFile(QStringLiteral("letter.rtf"), QByteArrayLiteral("{\\rtf1\\ansi Dear {\\b reader},\\par the end\\par}"));
    writeFile(QStringLiteral("notes.txt"), QByteArrayLiteral("plain notes, not RTF"));
}

// Opening with WriteOnly truncates, so a name can be written again with new contents, as
// unnamedFontIsTheViewsOwn does for each row. The file is closed on return, before any dialog
// reads it. A failed check returns from this helper alone; the caller goes on, with the failure
// recorded.
void TestOpenHandler::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(m_dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestOpenHandler::init()
{
    // Built anew each time, so the document, the find settings and the chosen file name of one
    // test do not carry over into the next.
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestOpenHandler::cleanup()
{
    // Does nothing when the test has already destroyed the form, as dialogKeepsNothingOnDisk does.
    m_form.reset();
}

// Gives the form a state worth losing: a text, a selection and find settings. verifyStateUnchanged
// repeats the same values, so the two must be changed together.
void TestOpenHandler::setUpState()
{
    m_form->RichEdit1->setPlainText(QStringLiteral("the old document stays"));
    // Start 4 and length 3 select "old" in "the old document stays". The text is set first,
    // because replacing it would drop the selection.
    m_form->RichEdit1->setSelStart(4);
    m_form->RichEdit1->setSelLength(3);
    m_form->FindDialog1->setFindText(QStringLiteral("stays"));
    m_form->FindDialog1->Options = {frMatchCase, frWholeWord};
}

void TestOpenHandler::verifyStateUnchanged()
{
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("the old document stays"));
    QCOMPARE(m_form->RichEdit1->SelStart(), 4);
    QCOMPARE(m_form->RichEdit1->SelLength(), 3);
    QCOMPARE(m_form->FindDialog1->FindText(), QStringLiteral("stays"));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(m_form->FindDialog1->Options, (TFindOptions{frMatchCase, frWholeWord}));
}

void TestOpenHandler::dialogSettings()
{
    QStringList shownFilters;
    bool anyFile = false, opens = false, ownWidgets = false, grip = false, modal = false;
    QString acceptLabel;
    // The properties are copied into locals while the dialog is open and checked after the click.
    // A check that failed inside the steps would return before the reject at their end.
    ModalDriver driver([&](QFileDialog* dialog) {
        for (QComboBox* c : dialog->findChildren<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < c->count(); ++i)
                shownFilters << c->itemText(i);
        anyFile = dialog->fileMode() == QFileDialog::AnyFile;
        opens = dialog->acceptMode() == QFileDialog::AcceptOpen;
        ownWidgets = dialog->testOption(QFileDialog::DontUseNativeDialog);
        grip = dialog->isSizeGripEnabled();
        modal = dialog->isModal();
        if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            acceptLabel = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)->text() : QString();
        dialog->reject();
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.fileDialogs, 1);
    // One entry in the whole list, so no "all files" choice stands beside it.
    QCOMPARE(shownFilters, QStringList{"*.rtf"});
    QVERIFY(anyFile);
    QVERIFY(opens);
    QVERIFY(ownWidgets);
    QVERIFY(grip);
    QVERIFY(modal);
    QCOMPARE(acceptLabel.remove(u'&'), QStringLiteral("Open"));
}

void TestOpenHandler::cancelChangesNothing()
{
    setUpState();
    ModalDriver driver([](QFileDialog* dialog) {
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // Presses the real Cancel button instead of calling reject, so the button's own wiring is
        // tested too.
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.boxes.size(), 0);
    verifyStateUnchanged();
    // Still empty, because the form is new in this test and no file has been accepted.
    QCOMPARE(m_form->OpenDialog1->FileName, QString());
}

void TestOpenHandler::missingFileIsAcceptedThenReported_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute, pasted: /tmp/…/missing.rtf") << false;
    QTest::newRow("relative: missing.rtf, reported absolute") << true;
}

void TestOpenHandler::missingFileIsAcceptedThenReported()
{
    QFETCH(bool, relative);
    setUpState();
    // Both rows expect this absolute path. In the relative row only "missing.rtf" is typed, and
    // the dialog has to resolve it against the folder set in the steps.
    const QString path = m_dir.filePath(QStringLiteral("missing.rtf"));
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, relative ? QStringLiteral("missing.rtf") : path);
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.stuckDialogs, 0);
    QCOMPARE(m_form->OpenDialog1->FileName, path);
    // The dialog lets the missing name through and the complaint comes afterwards, in exactly one
    // box.
    QCOMPARE(driver.boxes.size(), 1);
    const ModalDriver::Box box = driver.boxes.first();
    QCOMPARE(box.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(path));
    QCOMPARE(box.title, m_application->Title);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{"OK"});
    verifyStateUnchanged();
}

void TestOpenHandler::typedPatternFilters()
{
    bool stayedOpen = false;
    bool listedRtf = false;
    QStringList listed;
    // A QTRY_VERIFY that fails in here returns from the steps with the dialog still open. The
    // driver then rejects it, and stuckDialogs shows it below.
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        // At first the list shows what the "*.rtf" filter lets through.
        QTRY_VERIFY(listedNames(dialog).contains("letter.rtf"));
        listedRtf = !listedNames(dialog).contains("notes.txt");
        typeAndOpen(dialog, QStringLiteral("*.txt"));
        stayedOpen = dialog->isVisible();
        // The model filters again some time after Return, so the list is read only once
        // "letter.rtf" has gone from it.
        QTRY_VERIFY(!listedNames(dialog).contains("letter.rtf"));
        listed = listedNames(dialog);
        // And then a file the new pattern shows is opened by its name.
        typeAndOpen(dialog, QStringLiteral("notes.txt"));
    });
    setUpState();
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.stuckDialogs, 0);
    QVERIFY(listedRtf);
    QVERIFY2(stayedOpen, "a typed pattern closed the dialog");
    // Exact because "notes.txt" is the one .txt file in the folder at this point.
    // unnamedFontIsTheViewsOwn adds "font.txt" but is declared, and so runs, later.
    QCOMPARE(listed, QStringList{"notes.txt"});
    QCOMPARE(driver.boxes.size(), 0);
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("plain notes, not RTF"));
}

void TestOpenHandler::loadsAnRtfFile()
{
    setUpState();
    // A long old document scrolled to its end, the caret there too.
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("old line %1").arg(i);
    m_form->RichEdit1->setPlainText(lines.join(u'\n'));
    m_form->RichEdit1->moveCursor(QTextCursor::End);
    m_form->RichEdit1->ensureCursorVisible();
    // Makes sure the view is really scrolled; otherwise the check for 0 after loading would pass
    // without proving anything.
    QVERIFY(m_form->RichEdit1->verticalScrollBar()->value() > 0);
    const QString path = m_dir.filePath(QStringLiteral("letter.rtf"));
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, QStringLiteral("letter.rtf"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.boxes.size(), 0);
    QCOMPARE(m_form->OpenDialog1->FileName, path);
    // Trimmed because the last \par may leave a line break at the end.
    QCOMPARE(m_form->RichEdit1->toPlainText().trimmed(), QStringLiteral("Dear reader,\nthe end"));
    // The caret at the start, nothing selected, the view at the top; the
    // find state untouched.
    QCOMPARE(m_form->RichEdit1->SelStart(), 0);
    QCOMPARE(m_form->RichEdit1->SelLength(), 0);
    QCOMPARE(m_form->RichEdit1->verticalScrollBar()->value(), 0);
    QCOMPARE(m_form->FindDialog1->FindText(), QStringLiteral("stays"));
    QCOMPARE(m_form->FindDialog1->Options, (TFindOptions{frMatchCase, frWholeWord}));

    // A forward search with nothing selected starts at the new beginning.
    m_form->FindDialog1->Options = {frDown};
    m_form->Edit1->setText(QStringLiteral("e"));
    // In "Dear reader," the first "e" is at index 1, right after the "D". The options now leave
    // out frWholeWord, which would not accept a letter inside a word.
    QTest::mouseClick(m_form->btn_Next, Qt::LeftButton);
    QCOMPARE(m_form->RichEdit1->SelStart(), 1);
}

void TestOpenHandler::loadsOtherFilesAsPlainText()
{
    setUpState();
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, QStringLiteral("notes.txt"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.boxes.size(), 0);
    // Without the "{\rtf" opening, the bytes appear in the view exactly as they stand in the file.
    QCOMPARE(m_form->RichEdit1->toPlainText(), QStringLiteral("plain notes, not RTF"));

    // A second load replaces the first completely.
    ModalDriver again([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, QStringLiteral("letter.rtf"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(!m_form->RichEdit1->toPlainText().contains(QStringLiteral("notes")));
    QVERIFY(m_form->RichEdit1->toPlainText().startsWith(QStringLiteral("Dear reader,")));
}

void TestOpenHandler::fileBeyondMemoryIsRefused()
{
    // A file this process has no room for, with the address space limited
    // to a little more than it maps: refused before a byte is read, the
    // view left as it was.
    const QString path = m_dir.filePath(QStringLiteral("huge.rtf"));
    {
        // Gives the file a length of 1 GiB (1 << 30 bytes) without writing its contents. The
        // braces close it before the dialog looks at it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(1LL << 30));
    }
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 mapped = -1;
    // The line reads like "VmSize:  204800 kB". Skipping the 7 characters of the label and
    // trimming leaves "204800 kB", whose first word times 1024 gives 209715200 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            mapped = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    QVERIFY(mapped > 0);
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
    struct rlimit lowered = saved;
    // 512 MiB above what is mapped now: enough for the dialog to work, but less than the 1 GiB the
    // file would need.
    lowered.rlim_cur = rlim_t(mapped + (512LL << 20));
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur)
        QSKIP("the address space is already limited below the test's figure");

    setUpState();
    // The limit covers the whole process, so it is lowered only once the dialog is up and put back
    // as soon as the click returns. The checks come after that, so one that fails cannot leave
    // later tests short of memory.
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        ::setrlimit(RLIMIT_AS, &lowered);
        typeAndOpen(dialog, QStringLiteral("huge.rtf"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    ::setrlimit(RLIMIT_AS, &saved);
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.boxes.size(), 1);
    // A different message from the one for a missing file: this file exists and its size is what
    // stops it.
    QCOMPARE(driver.boxes.first().text, QStringLiteral("Failed to Load Stream."));
    QCOMPARE(driver.boxes.first().icon, QMessageBox::Critical);
    verifyStateUnchanged();
}

void TestOpenHandler::dialogOpensWhereAFileWasLastChosen()
{
    // The first dialog shows the scratch folder; the file is chosen by its
    // whole path in another one, and the next dialog opens there.
    const QString other = m_other.path();
    ModalDriver first([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, m_other.filePath(QStringLiteral("elsewhere.rtf")));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(first.fileDialogs, 1);
    QCOMPARE(m_form->RichEdit1->toPlainText().trimmed(), QStringLiteral("elsewhere"));

    QString shown;
    ModalDriver second([&](QFileDialog* dialog) {
        // Read first of all, before anything in the steps could move the dialog elsewhere.
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(second.fileDialogs, 1);
    QCOMPARE(shown, other);
}

void TestOpenHandler::dialogKeepsNothingOnDisk()
{
    if (!m_qtSettings.startsWith(m_config.path()))
        QSKIP("Qt's settings were placed before the test could give them a folder of its own");
    // What Qt's file dialog keeps between runs: the folder it last showed
    // and its history, here a folder no dialog of this run has shown. A
    // dialog that read them would open there.
    QTemporaryDir former;
    QVERIFY(former.isValid());
    const QString other = former.path();
    QFile settings(m_qtSettings);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Written by hand in the INI layout QSettings uses, and kept as bytes so the file can later be
    // compared exactly.
    const QByteArray kept = "[FileDialog]\nhistory=" + QUrl::fromLocalFile(other).toEncoded() + "\nlastVisited="
        + QUrl::fromLocalFile(other).toEncoded() + "\nviewMode=List\n";
    settings.write(kept);
    settings.close();
    // The time is compared as well as the bytes, so that rewriting the same contents would also be
    // noticed.
    const QDateTime written = QFileInfo(m_qtSettings).lastModified();

    QString shown;
    ModalDriver driver([&](QFileDialog* dialog) {
        shown = dialog->directory().absolutePath();
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, QStringLiteral("letter.rtf"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.fileDialogs, 1);
    // The form goes before the file is examined, so that anything saved on its destruction is
    // caught too.
    m_form.reset();
    QVERIFY2(shown != other, "the dialog opened where a former run left it");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), kept);
    QCOMPARE(QFileInfo(m_qtSettings).lastModified(), written);
    QCOMPARE(QDir(m_config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"QtProject.conf"});
}

void TestOpenHandler::unnamedFontIsTheViewsOwn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("viewsFamilies");
    QTest::addColumn<qreal>("pointSize");   // 0: the view's own size

    QTest::newRow("plain text: the view's font, whole") << QByteArray("plain notes") << true << 0.0;
    // RTF counts font sizes in half points and starts from 24, so a text without \fs is 12 pt;
    // \fs20 in the next row makes 10 pt.
    QTest::newRow("RTF without a font table: the view's families at 12 pt")
        << QByteArray("{\\rtf1\\ansi notes\\par}") << true << 12.0;
    QTest::newRow("RTF naming Arial: Arial")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 notes\\par}") << false << 10.0;
}

void TestOpenHandler::unnamedFontIsTheViewsOwn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, viewsFamilies);
    QFETCH(qreal, pointSize);
    // The RTF rows use the .txt name as well, so RTF has to be recognised by its contents and not
    // by its suffix.
    writeFile(QStringLiteral("font.txt"), bytes);
    ModalDriver driver([&](QFileDialog* dialog) {
        dialog->setDirectory(m_dir.path());
        typeAndOpen(dialog, QStringLiteral("font.txt"));
    });
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(driver.boxes.size(), 0);
    TRichEdit* view = m_form->RichEdit1;
    QVERIFY(view->toPlainText().contains(QStringLiteral("notes")));

    // The font the second character is laid out in, as the initial text is.
    QTextCursor at(view->document());
    // QTextCursor::charFormat describes the character before the cursor, so position 2 gives the
    // format of the second one.
    at.setPosition(2);
    // The character format may name only some attributes; resolve takes the others from the
    // document's default font.
    const QFont shown = at.charFormat().font().resolve(view->document()->defaultFont());
    const QFont own = view->font();
    QCOMPARE(own.families().value(0), QStringLiteral("MS Sans Serif"));
    if (viewsFamilies)
        QCOMPARE(shown.families(), own.families());
    else
        QCOMPARE(shown.families().value(0), QStringLiteral("Arial"));
    // The view's font is sized in pixels, as the next check confirms, and such a font reports no
    // point size. That is why this row compares pixels and the others points.
    if (pointSize == 0) {
        QVERIFY(own.pixelSize() > 0);
        QCOMPARE(shown.pixelSize(), own.pixelSize());
    } else {
        QCOMPARE(shown.pointSizeF(), pointSize);
    }
}

QTEST_MAIN(TestOpenHandler)
#include "tst_openhandler.moc"
