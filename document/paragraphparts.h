#pragma once
// The part of a long paragraph read before its end, which only its end
// places (documentwriter.h): kept in a temporary file (in TMPDIR), so that a
// paragraph of a gigabyte costs the text writer a few megabytes of memory. Runs come back in
// order, a long one's text in pieces of at most PieceLength characters. A
// paragraph that ends a table cell can stay in the file after its end, kept
// until its row is written: the paragraphs after it follow it there.

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <vector>

#include "document/documentparts.h"

class ParagraphParts {
public:
    static constexpr qsizetype PieceLength = 1 << 20;

    // Where the parts come back.
    class Reader {
    public:
        virtual ~Reader() = default;
        // A piece of a text run (a note's mark comes whole); the run ends with it if ends.
        virtual void text(const Run& run, QStringView piece, bool ends) = 0;
        virtual void picture(const Run& run) = 0;
    };

    // Where a kept paragraph lies in the file.
    struct Kept {
        qint64 begin = 0;
        qint64 end = 0;
    };

    ParagraphParts() = default;
    ~ParagraphParts();
    ParagraphParts(const ParagraphParts&) = delete;
    ParagraphParts& operator=(const ParagraphParts&) = delete;

    bool isEmpty() const { return m_end == m_start && m_pending.empty(); }
    // The characters held.
    qsizetype length() const { return m_length; }

    // A whole run: text, picture or a note's mark.
    void add(const Run& run);
    // A piece of a run of text, which goes on in the next unless ends.
    void addText(QStringView text, bool listText, bool ends);

    void read(Reader& reader);
    // Drops the paragraph's parts; those kept stay.
    void clear();

    // The paragraph's parts stay where they are, to be read by read(kept)
    // until releaseKept(); the next paragraph starts empty after them.
    Kept keep();
    void read(Reader& reader, const Kept& kept);
    // None of the kept paragraphs is read again: the file is the next
    // paragraph's from its start once the one held is done with.
    void releaseKept();

private:
    void put(QStringView text, bool narrow);
    void putUnits(std::initializer_list<char16_t> units);
    void putHeader(char16_t kind, char16_t flags, qsizetype length);
    void flush();
    void readAt(qint64 at, void* into, qint64 bytes);

    void readRange(Reader& reader, qint64 begin, qint64 end);
    void truncate(qint64 bytes);

    int m_file = -1;
    qint64 m_start = 0;           // where the paragraph's parts start: the kept lie before
    bool m_keeps = false;         // a kept paragraph may still be read
    qint64 m_end = 0;             // bytes written to the file
    std::vector<char> m_pending;  // bytes not yet written
    qsizetype m_length = 0;
};
