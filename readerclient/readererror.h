#pragma once
// The exception through which every failure of the vendor reader reaches
// Corvane: the failing HRESULT, and the reader's own account of the failure
// when it gave one.

#include "platform/com.h"
#include "platform/comptr.h"

#include <exception>
#include <memory>
#include <string>

namespace corvane {

class ReaderError : public std::exception {
public:
    // errorInfo may be null: not every failure comes with an explanation.
    explicit ReaderError(HRESULT result, ComPtr<IErrorInfo> errorInfo = {});
    // A failure found by Corvane itself in what the reader gave back: no
    // error object, just the account of what was wrong.
    ReaderError(HRESULT result, std::string description);

    HRESULT result() const noexcept { return result_; }
    // The reader's error object, counted; null when it gave none.
    const ComPtr<IErrorInfo>& errorInfo() const noexcept { return errorInfo_; }
    // The error object's description (or the one given) as UTF-8; empty when
    // there is none.
    const std::string& description() const noexcept;
    // "0x80004005" or "0x80004005: <description>".
    const std::string& message() const noexcept;
    const char* what() const noexcept override;

private:
    // errorInfo is taken by reference so that its description can be read
    // before it is moved into place.
    ReaderError(HRESULT result, ComPtr<IErrorInfo>&& errorInfo, std::string description);

    struct Texts {
        std::string description;
        std::string message;
    };

    HRESULT result_;
    ComPtr<IErrorInfo> errorInfo_;
    // Shared so that copying the exception, as throwing does, cannot fail.
    std::shared_ptr<const Texts> texts_;
};

// The failure in words for a user who knows which file it struck: the
// reader's own account less a leading "\"PATH\": " (or "cannot open
// \"PATH\": ") naming that file, or "the .RAW reader failed (0x80004005)"
// when it gave none. No bare result code leads the words.
std::string failureReason(const ReaderError& error, const std::string& path);

// Why Open refused the file (a non-zero result that is no failure code):
// the reader's account from the thread's error object, less the file's name
// as above, or a general one naming the result.
std::string openRefusalReason(HRESULT openResult, const std::string& path);

} // namespace corvane
