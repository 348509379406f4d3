/*
 * Turns the callbacks of an RTF read into values a test can compare: a trace of content events,
 * the running text with the notes kept apart, and copies of formats, tables and pictures.
 * readRtf() hands the bytes to rtf::read(), which drives the overrides. Text and paragraph marks
 * go through out(), which follows the count of open notes kept by noteStart() and noteEnd(). Marks
 * and switches are plain members, so they must be set before the read. Trace, text and runs only
 * grow, so a second document needs a fresh sink.
 */
#pragma once
// A sink for reader tests: renders what the reader reports as a one-line
// trace, and keeps the last formats for closer checks.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "rtf/reader.h"

class RecordingSink : public rtf::Sink {
public:
    // Text conventions for whole-document comparisons.
    QString paragraphMark = QStringLiteral("\n");
    QString cellMark = QStringLiteral("\t");
    QString rowMark = QStringLiteral("\n");
    QString nestedRowMark = QStringLiteral("\n");
    bool dropListText = false;
    bool appendLinkTargets = false;   // striprtf's text("url") convention

    QString plain;                    // text with the marks above, notes left out
    QString notes;                    // the notes' text with the same marks
    QStringList trace;                // one entry per event
    std::vector<rtf::ParaFormat> paragraphs;   // list prefix/suffix views are not valid after the call:
    QStringList listPrefixes, listSuffixes;     // their text, per paragraph
    std::vector<rtf::RowFormat> rows;
    std::vector<rtf::CharFormat> runs;
    std::vector<rtf::FontEntry> fonts;
    std::vector<rtf::Color> colors;
    std::vector<std::pair<int, QString>> styles;
    struct Pic { rtf::Picture picture; std::vector<uint8_t> bytes; };
    std::vector<Pic> pictures;
    int defaultTabTwips = -1;         // from documentDefaults, -1 if never sent
    rtf::DocumentDefaults defaults;   // the last sent
    int openLinks = 0;
    bool balanced = true;             // linkEnd never without linkStart, noteEnd never without noteStart
    int openNotes = 0;

    // The length is passed along because a view need not end in a NUL; the QString owns its copy.
    static QString str(std::u16string_view s)
    {
        return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
    }

    // Lists only what departs from the defaults, in a fixed order: bold at 24 half-points in font
    // 0 gives "[b]", bold at 28 in font 2 gives "[b,fs28,f2]", and plain text gives nothing.
    static QString flags(const rtf::CharFormat& f)
    {
        QStringList parts;
        if (f.bold) parts << "b";
        if (f.italic) parts << "i";
        if (f.underline != rtf::Underline::None) parts << QStringLiteral("ul%1").arg(int(f.underline));
        if (f.strike) parts << "s";
        if (f.doubleStrike) parts << "ss";
        if (f.caps) parts << "caps";
        if (f.smallCaps) parts << "scaps";
        if (f.vertical == rtf::VerticalAlign::Superscript) parts << "sup";
        if (f.vertical == rtf::VerticalAlign::Subscript) parts << "sub";
        if (f.halfPoints != 24) parts << QStringLiteral("fs%1").arg(f.halfPoints);
        if (f.font > 0) parts << QStringLiteral("f%1").arg(f.font);
        // Padded to six hex digits, so 0xff shows as "cf#0000ff".
        if (!f.foreground.isAutomatic()) parts << QStringLiteral("cf#%1").arg(f.foreground.rgb, 6, 16, QChar('0'));
        if (!f.background.isAutomatic()) parts << QStringLiteral("cb#%1").arg(f.background.rgb, 6, 16, QChar('0'));
        if (f.listText) parts << "lt";
        return parts.isEmpty() ? QString() : "[" + parts.join(',') + "]";
    }

    void fontTable(std::span<const rtf::FontEntry> f) override { fonts.assign(f.begin(), f.end()); }
    void colorTable(std::span<const rtf::Color> c) override { colors.assign(c.begin(), c.end()); }
    void styleName(int32_t style, std::u16string_view name) override { styles.emplace_back(style, str(name)); }
    void documentDefaults(const rtf::DocumentDefaults& d) override
    {
        defaultTabTwips = d.defaultTabTwips;
        defaults = d;
    }

    void text(std::u16string_view t, const rtf::CharFormat& f) override
    {
        runs.push_back(f);
        trace << "T\"" + str(t) + "\"" + flags(f);
        // Only the running text leaves list text out; the run and the trace entry above are
        // recorded either way.
        if (!(dropListText && f.listText))
            out() += str(t);
    }
    // Shared by paragraph and cell ends, so one index finds the same entry in paragraphs,
    // listPrefixes and listSuffixes. The views are emptied in the copy so that no check can read
    // through them later.
    void keepParagraph(const rtf::ParaFormat& f)
    {
        paragraphs.push_back(f);
        listPrefixes << str(f.list.prefix);
        listSuffixes << str(f.list.suffix);
        paragraphs.back().list.prefix = {};
        paragraphs.back().list.suffix = {};
    }
    void paragraphEnd(const rtf::ParaFormat& f) override
    {
        keepParagraph(f);
        trace << "P";
        out() += paragraphMark;
    }
    void cellEnd(const rtf::ParaFormat& f) override
    {
        keepParagraph(f);
        trace << (f.tableLevel > 1 ? QStringLiteral("C%1").arg(f.tableLevel) : QStringLiteral("C"));
        plain += cellMark;
    }
    void rowEnd(const rtf::RowFormat& r) override
    {
        rows.push_back(r);
        // A row of three cells is "R(3)" at the outermost level and "R2(3)" at level 2.
        trace << (r.level > 1 ? QStringLiteral("R%1(%2)").arg(r.level).arg(r.cells.size())
                              : QStringLiteral("R(%1)").arg(r.cells.size()));
        plain += r.level > 1 ? nestedRowMark : rowMark;
    }
    void sectionEnd() override { trace << "S"; }
    void picture(const rtf::Picture& p, const rtf::CharFormat&) override
    {
        // The bytes get a vector of their own, so checks need not rely on p.data after the call.
        pictures.push_back({p, std::vector<uint8_t>(p.data.begin(), p.data.end())});
        trace << QStringLiteral("I%1(%2)").arg(int(p.kind)).arg(p.data.size());
    }
    // linkEnd() is given no target, so the last one started is kept here for it.
    QString m_target;
    void linkStart(std::u16string_view target) override
    {
        ++openLinks;
        m_target = str(target);
        trace << "L<" + m_target + ">";
    }
    void linkEnd() override
    {
        // Tested before the count drops. Once cleared, balanced stays false for the rest of the
        // read.
        if (openLinks == 0)
            balanced = false;
        --openLinks;
        trace << "/L";
        if (appendLinkTargets)
            plain += "(\"" + m_target + "\")";
    }

    // "{F" a footnote, "{E" an endnote, each with the file's own mark if it
    // has one and the mark's format; "}" its end.
    void noteStart(rtf::NoteKind kind, std::u16string_view mark, const rtf::CharFormat& f) override
    {
        // A note that starts inside another one clears balanced too.
        if (openNotes > 0)
            balanced = false;
        ++openNotes;
        trace << (kind == rtf::NoteKind::Endnote ? QStringLiteral("{E") : QStringLiteral("{F")) + str(mark) + flags(f);
    }
    void noteEnd() override
    {
        if (openNotes == 0)
            balanced = false;
        --openNotes;
        trace << "}";
        // Closes each note's text, so notes reading "a" and "b" without paragraph marks give
        // "a|b|".
        notes += u'|';
    }

    QString& out() { return openNotes > 0 ? notes : plain; }
    QString line() const { return trace.join(' '); }
};

// The result of the read is returned and the events are left in sink, so a test can check either.
inline rtf::Result readRtf(const QByteArray& bytes, RecordingSink& sink, const rtf::ReadOptions& options = {})
{
    return rtf::read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              static_cast<size_t>(bytes.size())),
                     sink, options);
}
