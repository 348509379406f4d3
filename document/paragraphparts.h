#pragma once
// The part of a long paragraph read before its end, which only its end
// places (documentwriter.h): kept in a temporary file, so that a paragraph
// of a gigabyte costs the text writer a few megabytes. Runs come back in
// order, a long one's text in pieces of at most PieceLength characters.

#include <QString>
#include <QStringView>
#include <cstdio>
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
    void put(QStringView text);
    void putHeader(char16_t kind, char16_t flags, qsizetype length);
    void flush();
    void readAt(qint64 at, char16_t* into, qsizetype units);

    std::FILE* m_file = nullptr;
    qint64 m_end = 0;                 // units written to the file
    std::vector<char16_t> m_pending;  // units not yet written
    qsizetype m_length = 0;
};
