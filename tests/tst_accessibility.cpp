// What a screen reader announces for the main window's controls and the find
// window's, read through Qt's accessibility interfaces as assistive
// technology reads them.

#include <QAccessible>
#include <QDialog>
#include <QTest>

#include "Unit1.h"
#include "components/tapplication.h"

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void announced_data();
    void announced();
    void everyFocusableControlHasAName_data();
    void everyFocusableControlHasAName();

private:
    QWidget* window(const QString& which) const;

    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> m_form;
};

void TestAccessibility::initTestCase()
{
    m_application = std::make_unique<TApplication>();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    QVERIFY(m_form->FindDialog1->Window() && m_form->FindDialog1->Window()->isVisible());
}

void TestAccessibility::cleanupTestCase()
{
    m_form.reset();
}

QWidget* TestAccessibility::window(const QString& which) const
{
    return which == QLatin1String("find") ? static_cast<QWidget*>(m_form->FindDialog1->Window()) : m_form.get();
}

void TestAccessibility::announced_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::newRow("RichEdit1 → Document, editable text")
        << "main" << "RichEdit1" << "Document" << QAccessible::EditableText;
    QTest::newRow("Edit1 → Quick search text, editable text")
        << "main" << "Edit1" << "Quick search text" << QAccessible::EditableText;
    QTest::newRow("Button1 → Load RTF File, button") << "main" << "Button1" << "Load RTF File" << QAccessible::Button;
    QTest::newRow("Button2 → Find and Go, button") << "main" << "Button2" << "Find and Go" << QAccessible::Button;
    QTest::newRow("btn_Next → Go to Next, button") << "main" << "btn_Next" << "Go to Next" << QAccessible::Button;
    QTest::newRow("Button4 → Go to Previous, button")
        << "main" << "Button4" << "Go to Previous" << QAccessible::Button;
    QTest::newRow("find window → Find, dialog") << "find" << "" << "Find" << QAccessible::Dialog;
    QTest::newRow("find: findWhat → Find what, editable text")
        << "find" << "findWhat" << "Find what" << QAccessible::EditableText;
    QTest::newRow("find: wholeWord → Match whole word only, check box")
        << "find" << "wholeWord" << "Match whole word only" << QAccessible::CheckBox;
    QTest::newRow("find: matchCase → Match case, check box")
        << "find" << "matchCase" << "Match case" << QAccessible::CheckBox;
    QTest::newRow("find: direction → Direction, grouping")
        << "find" << "direction" << "Direction" << QAccessible::Grouping;
    QTest::newRow("find: up → Up, radio button") << "find" << "up" << "Up" << QAccessible::RadioButton;
    QTest::newRow("find: down → Down, radio button") << "find" << "down" << "Down" << QAccessible::RadioButton;
    QTest::newRow("find: findNext → Find Next, button") << "find" << "findNext" << "Find Next" << QAccessible::Button;
    QTest::newRow("find: cancel → Cancel, button") << "find" << "cancel" << "Cancel" << QAccessible::Button;
}

void TestAccessibility::announced()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QWidget* w = control.isEmpty() ? this->window(window) : this->window(window)->findChild<QWidget*>(control);
    QVERIFY(w);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->role(), role);
    QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), "no description of what the control is for");
}

void TestAccessibility::everyFocusableControlHasAName_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "main";
    QTest::newRow("find window") << "find";
}

// A control added later without a name would be announced by its role alone.
void TestAccessibility::everyFocusableControlHasAName()
{
    QFETCH(QString, window);
    QWidget* top = this->window(window);
    int controls = 0;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->window() != top || w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(top))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        ++controls;
    }
    QCOMPARE(controls, window == QLatin1String("main") ? 6 : 7);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
