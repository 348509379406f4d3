#pragma once
// The part of a long paragraph read before its end, which only its end
// places (documentwriter.h): kept in a temporary file (in TMPDIR), so that a
// paragraph of a gigabyte costs the text writer a few megabytes of memory. Runs come back in
// order, a long one's text in pieces of at most PieceLength characters.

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

    ParagraphParts() = default;
    ~ParagraphParts();
    ParagraphParts(const ParagraphParts&) = delete;
    ParagraphParts& operator=(const ParagraphParts&) = delete;

    bool isEmpty() const { return m_end == 0 && m_pending.empty(); }
    // The characters held.
    qsizetype length() const { return m_length; }

    // A whole run: text, picture or a note's mark.
    void add(const Run& run);
    // A piece of a run of text, which goes on in the next unless ends.
    void addText(QStringView text, bool listText, bool ends);

    void read(Reader& reader);
    // The runs, whole, in memory: for a paragraph that sits in a table cell.
    std::vector<Run> takeRuns();
    void clear();

private:
    void put(QStringView text, bool narrow);
    void putUnits(std::initializer_list<char16_t> units);
    void putHeader(char16_t kind, char16_t flags, qsizetype length);
    void flush();
    void readAt(qint64 at, void* into, qint64 bytes);

    int m_file = -1;
    qint64 m_end = 0;             // bytes written to the file
    std::vector<char> m_pending;  // bytes not yet written
    qsizetype m_length = 0;
};
