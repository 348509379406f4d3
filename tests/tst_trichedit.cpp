// The view puts a loaded document on screen doing each paragraph's layout
// once: the paragraphs painted first are laid out at the width they are
// shown at and at no other, whatever the view showed before and whether the
// scroll bar comes or goes with the new document.

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <map>

#include "components/trichedit.h"
#include "layout/lazydocumentlayout.h"

class TestTRichEdit : public QObject {
    Q_OBJECT
private slots:
    void paragraphsShownAreLaidOutOnce_data();
    void paragraphsShownAreLaidOutOnce();

private:
    QString writeFile(const QString& name, int firstParagraph, int paragraphs);
    QTemporaryDir m_dir;
};

// A first paragraph of about `firstParagraph` characters, then `paragraphs`
// paragraphs of a line or two.
QString TestTRichEdit::writeFile(const QString& name, int firstParagraph, int paragraphs)
{
    const QString path = m_dir.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("{\\rtf1\\ansi ");
    const QByteArray words("words of a long first paragraph, {\\b some bold} ");
    QByteArray first;
    while (first.size() < firstParagraph)
        first += words;
    file.write(first + "\\par\n");
    for (int i = 0; i < paragraphs; ++i)
        file.write("Paragraph " + QByteArray::number(i) + " says a little in a line or two of plain text.\\par\n");
    file.write("}");
    return path;
}

namespace {

struct Painted {
    LazyDocumentLayout::Statistics stats;
    int firstLines = 0;
    qreal pageWidth = 0;
    int viewportWidth = 0;
};

// What each new document's layout had done by the end of its first paint.
class FirstPaints : public QObject {
public:
    explicit FirstPaints(TRichEdit& view) : m_view(view), m_before(view.document())
    {
        view.viewport()->installEventFilter(this);
    }
    std::vector<Painted> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QTextDocument* doc = m_view.document();
        if (event->type() != QEvent::Paint || m_painting || doc == m_before || m_seen.count(doc))
            return false;
        m_seen[doc] = true;
        // Through the scroll area's own filter, which paints.
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        Painted p;
        if (auto* layout = qobject_cast<LazyDocumentLayout*>(doc->documentLayout()))
            p.stats = layout->statistics();
        p.firstLines = doc->firstBlock().layout()->lineCount();
        p.pageWidth = doc->pageSize().width();
        p.viewportWidth = m_view.viewport()->width();
        painted.push_back(p);
        return true;
    }

private:
    TRichEdit& m_view;
    const QTextDocument* m_before;
    std::map<const QTextDocument*, bool> m_seen;
    bool m_painting = false;
};

}  // namespace

void TestTRichEdit::paragraphsShownAreLaidOutOnce_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("longFirst");
    QTest::addColumn<int>("documents"); // painted: a first part, then the whole
    QTest::addColumn<bool>("scrollBar"); // shown with the new document

    const QString longFirst = writeFile(QStringLiteral("longfirst.rtf"), 100'000, 300);
    // Long enough to build that its first part shows well before the whole.
    const QString large = writeFile(QStringLiteral("large.rtf"), 100'000, 60'000);
    const QString lines = writeFile(QStringLiteral("lines.rtf"), 40, 400);
    const QString shortFile = writeFile(QStringLiteral("short.rtf"), 40, 2);
    QTest::newRow("empty view → [100,000 characters]¶ + 300¶") << QString() << longFirst << true << 1 << true;
    QTest::newRow("3¶, no scroll bar → [100,000 characters]¶ + 300¶") << shortFile << longFirst << true << 1 << true;
    QTest::newRow("400¶, scroll bar → [100,000 characters]¶ + 300¶") << lines << longFirst << true << 1 << true;
    QTest::newRow("empty view → first part, whole of [100,000 characters]¶ + 60,000¶")
        << QString() << large << true << 2 << true;
    QTest::newRow("empty view → 3¶, no scroll bar") << QString() << shortFile << false << 1 << false;
    QTest::newRow("empty view → 400¶, scroll bar") << QString() << lines << false << 1 << true;
    QTest::newRow("400¶, scroll bar → 3¶, none") << lines << shortFile << false << 1 << false;
}

void TestTRichEdit::paragraphsShownAreLaidOutOnce()
{
    QFETCH(QString, before);
    QFETCH(QString, file);
    QFETCH(bool, longFirst);
    QFETCH(int, documents);
    QFETCH(bool, scrollBar);

    TRichEdit view;
    view.resize(833, 437);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (!before.isEmpty()) {
        view.LoadFromFile(before);
        QApplication::processEvents();
    }
    FirstPaints paints(view);
    view.LoadFromFile(file, FirstPartSizes{1 << 20, 64 << 10});
    view.viewport()->repaint();

    QCOMPARE(int(paints.painted.size()), documents);
    for (const Painted& p : paints.painted) {
        // Each paragraph laid out is still exact: none was laid out twice,
        // and none at a width that changed before the paint.
        QVERIFY(p.firstLines > 0);
        QCOMPARE(p.stats.paragraphLayouts, qint64(p.stats.exactItems));
        QCOMPARE(p.pageWidth, qreal(p.viewportWidth));
        if (longFirst)
            QVERIFY2(p.firstLines > 100, qPrintable(QString::number(p.firstLines)));
    }
    // The width the whole was painted at is the one it stays at.
    QCOMPARE(view.verticalScrollBar()->isVisibleTo(&view), scrollBar);
    QCOMPARE(view.document()->pageSize().width(), qreal(view.viewport()->width()));
}

QTEST_MAIN(TestTRichEdit)
#include "tst_trichedit.moc"
