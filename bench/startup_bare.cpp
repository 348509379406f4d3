// The yardstick for bench/startup.sh: a bare Qt Widgets window with the same
// controls at the same places as the main window, nothing else.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setGeometry(128, 145, 870, 640);
    auto* view = new QTextEdit(&window);
    view->setGeometry(20, 68, 833, 437);
    view->setPlainText(QStringLiteral("RichEdit1"));
    const struct {
        const char* text;
        QRect geometry;
    } buttons[] = {{"Load RTF File", {20, 36, 93, 25}},
                   {"Find and Go", {156, 36, 75, 25}},
                   {"Go to Next", {276, 36, 101, 25}},
                   {"Go to Previous", {420, 36, 101, 25}}};
    for (const auto& b : buttons)
        (new QPushButton(QString::fromLatin1(b.text), &window))->setGeometry(b.geometry);
    auto* edit = new QLineEdit(QStringLiteral("Edit1"), &window);
    edit->setGeometry(564, 36, 121, 21);
    window.show();
    return app.exec();
}
