#pragma once
// Which code page 8-bit text is in, when its file does not say: an RTF
// document without \ansicpg whose converter wrote Big5 or another East Asian
// code page as its raw bytes, a plain text file that is not Unicode. ICU's
// charset detector decides; only the East Asian double-byte families are
// taken from it, as only they stand out clearly on a few sentences: they
// scored 100 from 24 bytes on, a Russian sentence of 102 bytes in 1251 got 54.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rtf {

// The 8-bit stretches of a text as the detector is given them: each run of
// bytes >= 0x80 with the byte after it (the second byte of a double-byte
// character may be ASCII), runs apart from each other by one blank. What is
// not text (a control word, a group) ends a run; the caller says so.
class EightBitSample {
public:
    // The detector takes about half a millisecond per kilobyte (3.8 ms for
    // 8 KB of Big5); 4 KB hold well over a thousand double-byte characters,
    // where a few dozen already score 100.
    static constexpr size_t Capacity = 4096;

    void addText(std::string_view bytes);
    void addByte(uint8_t byte);
    void endRun()
    {
        m_afterHigh = false;
        m_apart = !m_bytes.empty();
    }

    bool full() const { return m_bytes.size() >= Capacity; }
    size_t highBytes() const { return m_highBytes; }
    std::string_view bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    size_t m_highBytes = 0;
    bool m_afterHigh = false;   // the last byte kept was >= 0x80
    bool m_apart = false;       // a blank goes before the next byte >= 0x80
};

// Fewer 8-bit bytes than this are never detected: ICU gives a double-byte
// family no more than 10 of 100 until it has seen eleven of its characters.
// It scored Big5, GBK and Shift-JIS sentences 100 from their first 24 bytes
// on, but found nothing in the first 24 of a Korean one (blanks between its
// words), and EUC-KR at 100 from 32.
constexpr size_t MinDetectedBytes = 32;

// Whether 8-bit text reads as Windows-1252 would have it. Accented Latin
// letters and typographic marks stand alone or in twos between ASCII letters
// and blanks ("été", "Größe", "ação", "…”"); the text of a double-byte page
// comes as long runs of 8-bit bytes, broken only where a second byte is
// ASCII. Plausible when at least half of the sample's 8-bit bytes are in
// runs of one or two (French, German, Spanish, Portuguese sentences: all of
// them; Big5, GBK, Shift-JIS, EUC-KR ones: an eighth or less).
bool plausibleAsWindows1252(std::string_view sample);

// The code page (932, 936, 949, 950) ICU's detector is confident the
// sample is in, or 0: when it has fewer than MinDetectedBytes 8-bit bytes,
// when the detector's best guess is no double-byte family or below 60 of 100,
// or when another double-byte family comes within 20 of it.
int detectCodePage(const EightBitSample& sample);

// Whether every character of bytes is one that codePage assigns to a real
// character: no invalid or unassigned sequence, and none that it maps to the
// private use area (user-defined characters) or to a C1 control. A character
// cut off at the end does not count against the text.
bool readsCleanly(std::string_view bytes, int codePage);

// For an RTF document that names no code page (no \ansicpg, \mac, \pc, \pca;
// no \fcharset or \cpg of a font other than a Latin one) and whose 8-bit
// text is not plausible as Windows-1252: the code page detectCodePage finds
// in that text. 0 for every other document. Only the first MaxScannedBytes of
// the document are looked at, and no more once the sample is full.
int undeclaredCodePage(std::span<const uint8_t> document);

// Scanning all 4 MB of a document without 8-bit text took 2.5 ms (mostly
// pictures) to 3 ms (text), against some 13 ms to read them; a document with
// too little 8-bit text in its first 4 MB is read as Windows-1252, as before.
constexpr size_t MaxScannedBytes = size_t(4) << 20;

}  // namespace rtf
