/*
 * Implements the element writer for both outputs, a DocumentSink and a TextBuffer, through
 * explicit instantiation. Each structural call first checks the writer's Place and its stack of
 * open names, so misuse throws before a byte is written. After that check it writes straight into
 * the sink, reserving room for numbers and base64 and committing what was filled.
 */
#include "standardoutput/xmlwriter.h"

#include "spectrum/base64.h"
#include "standardoutput/xmltext.h"

#include <charconv>
#include <stdexcept>

namespace corvane {
namespace {

// Input bytes base64-encoded at a time: a multiple of 3, so that the pieces'
// characters join into the characters of the whole.
constexpr std::size_t kBase64Piece = 3 * 16 * 1024;

} // namespace

template <typename Output>
char* BasicXmlWriter<Output>::writeInteger(char* out, std::int64_t value) noexcept
{
    // 24 bytes of room exceed the 20 characters of the longest 64-bit value, INT64_MIN with its
    // sign, so to_chars cannot run out of room.
    return std::to_chars(out, out + 24, value).ptr;
}

template <typename Output>
void BasicXmlWriter<Output>::indent()
{
    const std::size_t spaces = indentation_(depth_);
    char* out = sink_.room(spaces);
    std::memset(out, ' ', spaces);
    sink_.commit(out + spaces);
}

template <typename Output>
void BasicXmlWriter<Output>::misuse(const std::string& what) const
{
    // The innermost open name is the text from its recorded start to the end of openNames_.
    const std::string inside = nameStarts_.empty()
        ? std::string("outside every element")
        : "in <" + openNames_.substr(nameStarts_.back()) + ">";
    throw std::logic_error("XML writer: " + what + " " + inside);
}

template <typename Output>
void BasicXmlWriter<Output>::outsideStartTag(std::string_view call, std::string_view name) const
{
    misuse(std::string(call) + std::string(name) + " outside a start tag");
}

template <typename Output>
void BasicXmlWriter<Output>::push(std::string_view name)
{
    nameStarts_.push_back(openNames_.size());
    openNames_.append(name);
}

template <typename Output>
void BasicXmlWriter<Output>::pop(std::string_view name)
{
    if (nameStarts_.empty())
        misuse("</" + std::string(name) + "> with no element open,");
    const std::size_t start = nameStarts_.back();
    if (std::string_view(openNames_).substr(start) != name)
        misuse("</" + std::string(name) + "> does not end the innermost element,");
    openNames_.resize(start);
    nameStarts_.pop_back();
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::open(std::string_view name)
{
    // An element may open only between elements. Checking before push and before any write leaves
    // both the stack and the output untouched on misuse.
    if (place_ != Place::Content)
        misuse("<" + std::string(name) + "> opened");
    push(name);
    place_ = Place::StartTag;
    indent();
    sink_.write('<');
    sink_.write(name);
    return *this;
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::startAttribute(std::string_view name)
{
    expectStartTag("attribute ", name);
    sink_.write(' ');
    sink_.write(name);
    sink_.write("=\"");
    return *this;
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::attribute(std::string_view name,
                                                          std::string_view value)
{
    startAttribute(name);
    escaped(value);
    sink_.write('"');
    return *this;
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::attribute(std::string_view name, double value)
{
    startAttribute(name);
    number(value);
    sink_.write('"');
    return *this;
}

template <typename Output>
void BasicXmlWriter<Output>::children()
{
    expectStartTag("children()", {});
    sink_.write(">\n");
    place_ = Place::Content;
    ++depth_;
}

template <typename Output>
void BasicXmlWriter<Output>::empty()
{
    // An empty element pops its own name here, so close() is never called for it. depth_ stays as
    // it was, since no level of children was opened.
    expectStartTag("empty()", {});
    // The element ends with its start tag.
    openNames_.resize(nameStarts_.back());
    nameStarts_.pop_back();
    sink_.write("/>\n");
    place_ = Place::Content;
}

template <typename Output>
void BasicXmlWriter<Output>::text()
{
    expectStartTag("text()", {});
    sink_.write('>');
    place_ = Place::Text;
}

template <typename Output>
void BasicXmlWriter<Output>::close(std::string_view name)
{
    if (place_ == Place::StartTag)
        misuse("</" + std::string(name) + "> before the start tag ended,");
    pop(name);
    // After text(), the end tag follows the text on the same line with no indentation. After
    // children(), the depth drops back one level and the end tag gets its own indented line.
    if (place_ == Place::Text) {
        place_ = Place::Content;
    } else {
        --depth_;
        indent();
    }
    sink_.write("</");
    sink_.write(name);
    sink_.write(">\n");
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::escaped(std::string_view text)
{
    // Runs of characters that stand for themselves go out whole.
    std::size_t run = 0;
    // For example, "a<b": 'a' stays in the run, '<' flushes "a" and writes "&lt;", and the final
    // write sends "b", giving "a&lt;b".
    for (std::size_t i = 0; i < text.size();) {
        const XmlEscape escape = xmlEscapeAt(text, i);
        if (escape.replacement.empty()) {
            i += escape.length;
            continue;
        }
        sink_.write(text.substr(run, i - run));
        sink_.write(escape.replacement);
        i += escape.length;
        run = i;
    }
    sink_.write(text.substr(run));
    return *this;
}

template <typename Output>
BasicXmlWriter<Output>& BasicXmlWriter<Output>::base64(ByteSpan bytes)
{
    // Each piece is encoded into room reserved for its own characters only, so the sink never
    // grows by the whole array at once. Because the piece size is a multiple of 3, no padding
    // falls between pieces.
    for (std::size_t at = 0; at < bytes.size; at += kBase64Piece) {
        const std::size_t length = std::min(kBase64Piece, bytes.size - at);
        const std::size_t characters = base64::encodedLength(length);
        char* out = sink_.room(characters);
        base64Encode(bytes.data + at, length, out, characters);
        sink_.commit(out + characters);
    }
    return *this;
}

template class BasicXmlWriter<DocumentSink>;
template class BasicXmlWriter<TextBuffer>;

void writeIndexOffsetAndChecksum(XmlWriter& xml, std::string_view offsetElement,
                                 std::uint64_t indexOffset, std::string_view checksumElement,
                                 std::string_view rootElement)
{
    xml.open(offsetElement).text();
    xml.integer(indexOffset).close(offsetElement);
    xml.open(checksumElement).text();
    // text() has already ended the checksum's start tag before checksum() is called, which is what
    // lets the digest cover that tag.
    DocumentSink& sink = xml.sink();
    sink.write(sink.checksum());
    xml.close(checksumElement);
    xml.close(rootElement);
    // With the root closed, any name left on the stack means some element was never ended. The
    // sink is finished only when none is left.
    if (xml.openElements() != 0)
        throw std::logic_error("XML writer: the document ended with elements still open");
    sink.finish();
}

} // namespace corvane
