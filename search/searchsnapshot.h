#pragma once
// The plain text find-in-range searches: one copy of a document's raw text
// (QTextDocument::toRawText, so positions stay the document's), made on the
// first search, kept as a child of the document so that it goes with it, and
// patched from contentsChange so that typing never copies the document.
//
// QTextDocument signals contentsChange only once it has a layout (a view
// gives it one); the document's revision tells the search when a change went
// unsignalled, and the snapshot is then made again.
//
// The copy is a gap buffer: an edit moves the gap to the edit (typing moves
// it by a character or two) and fills it. A search needs its range
// contiguous, so it moves the gap just outside the range; searches start or
// end at the caret, where the typing happened, so that move is short too.

#include <QObject>
#include <QString>
#include <QStringView>

class QTextDocument;

class SearchSnapshot : public QObject {
public:
    // The document's snapshot, found among its children or made, and up to
    // date; null when the document lives in another thread (it cannot take
    // a child from here). The search cache keeps it at hand between calls.
    static SearchSnapshot* of(const QTextDocument& document);

    explicit SearchSnapshot(QTextDocument* document);
    ~SearchSnapshot() override;

    // The text's length: the document's character count less the final
    // paragraph mark, which toRawText leaves out.
    qsizetype length() const { return m_length; }
    // Makes the text the document's again when an edit went unsignalled or
    // could not be patched in.
    void update();

    // [from, to) (clipped to the text) as one contiguous view.
    QStringView contiguous(qsizetype from, qsizetype to);

    // The whole text, copied; for checking the snapshot against the document.
    QString text() const;

private:
    void rebuild();
    void drop();
    void apply(int from, int removed, int added);
    void moveGap(qsizetype to);
    void reserveGap(qsizetype units);
    bool readDocument(qsizetype from, qsizetype count, char16_t* out) const;

    QTextDocument* m_document;
    QString m_buffer; // text before the gap, the gap, text after it
    qsizetype m_length = 0;
    qsizetype m_gapStart = 0;
    qsizetype m_gapLength = 0;
    int m_revision = -1;
    int m_builds = 0;
    bool m_valid = false;
};
