/*
 * Builds the texts of a ReaderError from an HRESULT and an optional COM error object, and puts a
 * failure into words for a user. Both public constructors pass through the private one, which
 * formats the code as eight hex digits and keeps the description and the message together in one
 * shared block. failureReason and openRefusalReason strip a leading mention of the file's path
 * from the reader's description, and fall back to a general sentence naming the result when there
 * is no description.
 */
#include "readerclient/readererror.h"

#include "platform/bstr.h"

#include <cstdint>
#include <cstdio>

namespace corvane {
namespace {

// A missing object, or one whose GetDescription fails, gives an empty description, and messageFor
// then writes the code alone.
std::string descriptionOf(IErrorInfo* info)
{
    if (!info)
        return {};
    ScopedBstr text;
    if (FAILED(info->GetDescription(text.put())))
        return {};
    // The component writes the bytes of a file name that is not UTF-8 as
    // escapes (ScopedBstr::fromBytes): turned back, the message names the
    // file as the user named it.
    std::string description;
    if (SUCCEEDED(bytesFromOleChars(text.get(), text.length(), description)))
        return description;
    return utf8FromBstr(text.get());
}

std::string messageFor(HRESULT result, const std::string& description)
{
    char code[16];
    // The double cast prints a negative HRESULT as its bit pattern: -2147467259 becomes
    // "0x80004005", 10 characters plus the terminator in 16 bytes.
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(result)));
    std::string message = code;
    if (!description.empty())
        message += ": " + description;
    return message;
}

} // namespace

ReaderError::ReaderError(HRESULT result, ComPtr<IErrorInfo> errorInfo)
    : ReaderError(result, std::move(errorInfo), descriptionOf(errorInfo.get()))
{
}

ReaderError::ReaderError(HRESULT result, std::string description)
    : ReaderError(result, ComPtr<IErrorInfo>(), std::move(description))
{
}

ReaderError::ReaderError(HRESULT result, ComPtr<IErrorInfo>&& errorInfo, std::string description)
    : result_(result), errorInfo_(std::move(errorInfo))
{
    std::string message = messageFor(result_, description);
    texts_ = std::make_shared<const Texts>(Texts{std::move(description), std::move(message)});
}

const std::string& ReaderError::description() const noexcept
{
    return texts_->description;
}

const std::string& ReaderError::message() const noexcept
{
    return texts_->message;
}

const char* ReaderError::what() const noexcept
{
    return texts_->message.c_str();
}

namespace {

std::string withoutFileName(std::string description, const std::string& path)
{
    // Only the first matching lead is removed: with path a.raw, "cannot open \"a.raw\": no such
    // file" becomes "no such file", and a path found later in the text stays.
    for (const std::string& lead : {"cannot open \"" + path + "\": ", "\"" + path + "\": "})
        if (description.compare(0, lead.size(), lead) == 0)
            return description.substr(lead.size());
    return description;
}

} // namespace

std::string failureReason(const ReaderError& error, const std::string& path)
{
    if (!error.description().empty())
        return withoutFileName(error.description(), path);
    return "the .RAW reader failed (" + error.message() + ")";
}

std::string openRefusalReason(HRESULT openResult, const std::string& path)
{
    ComPtr<IErrorInfo> info;
    // Only S_OK means an object was handed over, and GetErrorInfo also clears it from the thread,
    // so this reads it once.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        const std::string description = ReaderError(openResult, info).description();
        if (!description.empty())
            return withoutFileName(description, path);
    }
    // The result is printed in decimal, so a refusal of 1 reads "(result 1)".
    return "the .RAW reader refused the file (result " + std::to_string(openResult) + ")";
}

} // namespace corvane
