#pragma once
// How footnotes and endnotes show in a document, for the text export to read
// back: a reference mark is a run of its own, the mark's digits or letters
// raised after a zero-width space, so that the word before the mark stays a
// whole word (UAX #29 joins "word" and "1", never "word", U+200B and "1").

#include <QTextFormat>

// On a mark's run, in the body where its note is anchored and at the start
// of the note: the mark as text prints it between brackets ("1", "iv", "*").
constexpr int NoteMarkProperty = QTextFormat::UserProperty + 0x60;
// On a mark's run too: the note's place among the document's notes, which
// keeps two neighbouring marks from joining into one fragment.
constexpr int NoteOrdinalProperty = QTextFormat::UserProperty + 0x61;
// On a paragraph that holds marks: only such a paragraph's fragments are
// looked at one by one.
constexpr int HoldsNoteMarksProperty = QTextFormat::UserProperty + 0x62;
// On a note's paragraphs after the body: which of the note's paragraphs it is.
constexpr int NoteParagraphProperty = QTextFormat::UserProperty + 0x63;

enum NoteParagraph : int {
    NoteFirstParagraph = 1,   // begins with the note's mark
    NoteNextParagraph = 2,    // goes on the first one's line in text
};

// Stands before a mark's text in its run.
constexpr char16_t NoteMarkLead = u'\u200B';
