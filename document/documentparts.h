#pragma once
// The pieces the builder hands its writer, finished and self-contained: a
// writer needs nothing else (no reader state, no document to read back) to
// write them out.

#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <memory>
#include <vector>

#include "rtf/sink.h"

struct Run {
    QString text;
    QTextCharFormat format;   // an image format for a picture
    bool listText = false;    // the number or bullet the writer of the file rendered
};

struct ListTexts {
    QString prefix;
    QString suffix;
    QStringList bulletFamilies;   // the level's font, in which its bullet (the prefix) is a glyph
};

struct ListMembership {
    int32_t id = 0;           // 0: not in a list
    int32_t level = 0;
    rtf::ListStyle style = rtf::ListStyle::None;
    int32_t startAt = 1;
    // Kept apart, and shared by a list's paragraphs: most paragraphs are in
    // none, and a long table held until its end has one in every cell.
    std::shared_ptr<const ListTexts> texts;

    const QString& prefix() const { return texts ? texts->prefix : noTexts().prefix; }
    const QString& suffix() const { return texts ? texts->suffix : noTexts().suffix; }
    const QStringList& bulletFamilies() const { return texts ? texts->bulletFamilies : noTexts().bulletFamilies; }

private:
    static const ListTexts& noTexts()
    {
        static const ListTexts none;
        return none;
    }
};

struct Paragraph {
    std::vector<Run> runs;
    QTextBlockFormat format;
    ListMembership list;
    QTextCharFormat mark;     // the paragraph mark's: sizes an empty line, styles a list marker
};

struct Table;

// A cell holds paragraphs and nested tables, in order.
struct CellItem {
    Paragraph paragraph;
    std::unique_ptr<Table> table;   // set for a nested table, whose item has no paragraph
};

struct Cell {
    std::vector<CellItem> items;
};

struct Row {
    std::vector<Cell> cells;        // at least one; may be more or fewer than format defines
    rtf::RowFormat format;
};

struct Table {
    std::vector<Row> rows;
};

// A footnote or endnote, shown after the body. Its first paragraph begins
// with the mark's run (NoteMarkProperty in its format, document/notemarks.h)
// and a space; a writer of text prints that run as "[" + mark + "]".
struct Note {
    rtf::NoteKind kind = rtf::NoteKind::Footnote;
    QString mark;                       // as text prints it: "1", "iv", or the file's own "*"
    std::vector<Paragraph> paragraphs;  // at least one, none of them empty nor in a list
};
