#pragma once
// Code pages by number, decoded through ICU. Single-byte code pages are
// turned into a 256-entry table, so their text never goes through ICU per
// run, and so are the Windows double-byte pages (932, 936, 949, 950): a table
// per lead byte, each made the first time a text has that lead byte. Each
// table is read from ICU once per process and shared. A page that still needs
// a converter of its own gets one per read, kept by the thread for its next
// read: opening one takes ICU's lock, which the threads reading many small
// files at once queued for.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rtf/runbuffer.h"

struct UConverter;

namespace rtf {

// The code page RTF's \fcharsetN stands for; 0 when the charset says "the
// document's own" (DEFAULT_CHARSET) or is unknown.
int codePageForCharset(int charset);

// ICU's name for a Windows / Mac code page number, or nullptr when we have none.
const char* icuNameForCodePage(int codePage);

class ConverterHandle {
public:
    ConverterHandle() = default;
    explicit ConverterHandle(UConverter* c) : m_converter(c) {}
    ConverterHandle(ConverterHandle&& other) noexcept : m_converter(other.m_converter) { other.m_converter = nullptr; }
    ConverterHandle& operator=(ConverterHandle&& other) noexcept;
    ConverterHandle(const ConverterHandle&) = delete;
    ConverterHandle& operator=(const ConverterHandle&) = delete;
    ~ConverterHandle();
    UConverter* get() const { return m_converter; }
    explicit operator bool() const { return m_converter != nullptr; }

private:
    UConverter* m_converter = nullptr;
};

class CodePageDecoder {
public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Appends the UTF-16 of bytes in codePage to out. Bytes that do not
    // decode become U+FFFD; an unknown code page is read as windows-1252.
    void decode(std::string_view bytes, int codePage, std::u16string& out);
    void decode(std::string_view bytes, int codePage, UnitBuffer& out);

    // What ICU makes of every byte and every two-byte sequence of a
    // double-byte page: decoding by it gives what ICU gives.
    struct DoubleByteTable;

private:
    struct Entry {
        ConverterHandle converter;               // null for a single-byte page
        const std::array<char16_t, 256>* table = nullptr;
        DoubleByteTable* doubleByte = nullptr;
    };
    template <class Units>
    void decodeInto(std::string_view bytes, int codePage, Units& out);
    Entry& entry(int codePage);
    Entry open(int codePage);

    std::unordered_map<int, Entry> m_entries;
    int m_lastCodePage = -1;
    Entry* m_last = nullptr;
};

}  // namespace rtf
