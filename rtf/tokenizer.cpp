#include "rtf/tokenizer.h"


namespace rtf {


namespace {
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

Token Tokenizer::escape(const char* start)
{
    const char* p = start + 1;
    Token t;
    t.offset = static_cast<size_t>(start - m_begin);
    if (p >= m_end) {
        m_pos = p;
        m_problem = TokenProblem::TruncatedEscape;
        t.type = TokenType::End;
        return t;
    }
    if (isLetter(*p))
        return controlWord(start);
    if (*p == '\'') {
        ++p;
        const int high = p < m_end ? hexValue(*p) : -1;
        if (high < 0) {
            // "\'" without a hex digit: nothing to decode; go on after the quote.
            m_problem = p < m_end ? TokenProblem::InvalidHex : TokenProblem::TruncatedEscape;
            m_pos = p;
            t.type = TokenType::ControlSymbol;
            t.byte = '\'';
            return t;
        }
        ++p;
        const int low = p < m_end ? hexValue(*p) : -1;
        if (low < 0) {
            // Half an escape is no byte: it is dropped and reading goes on after it.
            m_problem = p < m_end ? TokenProblem::InvalidHex : TokenProblem::TruncatedEscape;
            m_pos = p;
            t.type = TokenType::ControlSymbol;
            t.byte = '\'';
            return t;
        }
        m_pos = p + 1;
        t.type = TokenType::HexByte;
        t.byte = static_cast<uint8_t>(high * 16 + low);
        return t;
    }
    // A backslash before a line end is a paragraph mark (written by TextEdit);
    // CR LF counts as one.
    if (*p == '\r' && p + 1 < m_end && p[1] == '\n') {
        m_pos = p + 2;
        t.type = TokenType::ControlSymbol;
        t.byte = '\n';
        return t;
    }
    m_pos = p + 1;
    t.type = TokenType::ControlSymbol;
    t.byte = static_cast<uint8_t>(*p == '\r' ? '\n' : *p);
    return t;
}

Token Tokenizer::controlWord(const char* start)
{
    const char* p = start + 1;
    const char* nameStart = p;
    while (p < m_end && isLetter(*p))
        ++p;
    Token t;
    t.offset = static_cast<size_t>(start - m_begin);
    t.type = TokenType::ControlWord;
    size_t length = static_cast<size_t>(p - nameStart);
    // Longer names are no word we know; keep them distinguishable from any
    // real word by their length, which no table entry has.
    if (length > MaxWordLength)
        length = MaxWordLength + 1;
    t.text = std::string_view(nameStart, length);

    bool negative = false;
    if (p < m_end && *p == '-' && p + 1 < m_end && isDigit(p[1])) {
        negative = true;
        ++p;
    }
    if (p < m_end && isDigit(*p)) {
        int64_t value = 0;
        while (p < m_end && isDigit(*p)) {
            if (value <= int64_t(1) << 32)
                value = value * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            value = -value;
        if (value > INT32_MAX)
            value = INT32_MAX;
        if (value < INT32_MIN)
            value = INT32_MIN;
        t.param = static_cast<int32_t>(value);
        t.hasParam = true;
    }
    if (p < m_end && *p == ' ')
        ++p;
    else if (p >= m_end && length == 0)
        m_problem = TokenProblem::TruncatedEscape;

    if (t.text == "bin") {
        // The data is raw bytes: braces and backslashes in it are not syntax.
        const size_t left = static_cast<size_t>(m_end - p);
        size_t count = t.param > 0 ? static_cast<size_t>(t.param) : 0;
        if (count > left) {
            count = left;
            m_problem = TokenProblem::TruncatedBinary;
        }
        t.type = TokenType::Binary;
        t.text = std::string_view(p, count);
        m_pos = p + count;
        return t;
    }
    m_pos = p;
    return t;
}

}  // namespace rtf
