#pragma once
// What a load fails with: the errors raised while a file is read and turned
// into a document, and the length past which no file is read at all.

#include <QtGlobal>
#include <exception>
#include <stdexcept>

// Raised with the exact text the program shows ("Cannot open file ...",
// "Failed to Load Stream"), UTF-8 in what().
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when the progress callback asks to stop; not an error for the user.
class LoadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "load cancelled"; }
};

// The view's limit on a document's length, in characters. Every character
// takes at least one byte of its file, so a larger file fails to load.
constexpr qint64 MaxDocumentCharacters = 2147483632;
