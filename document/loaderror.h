#pragma once
// What a load fails with: the errors raised while a file is read and turned
// into a document, and the length past which no file is read at all.

#include <QtGlobal>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

// Raised with the exact text the program shows ("Cannot open file ...",
// "Failed to Load Stream"), UTF-8 in what(). detail() says why where the
// text does not (what a load needed and what the process could get), for a
// tool to print; the program shows only the text.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    LoadError(const std::string& message, const std::string& detail)
        : std::runtime_error(message), m_detail(std::make_shared<const std::string>(detail))
    {
    }
    const std::string& detail() const noexcept
    {
        static const std::string none;
        return m_detail ? *m_detail : none;
    }

private:
    std::shared_ptr<const std::string> m_detail;   // shared: copying an exception must not throw
};

// Raised when the progress callback asks to stop; not an error for the user.
class LoadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "load cancelled"; }
};

// The view's limit on a document's length, in characters. Every character
// takes at least one byte of its file, so a larger file fails to load.
constexpr qint64 MaxDocumentCharacters = 2147483632;
