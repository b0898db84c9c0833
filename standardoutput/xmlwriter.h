#pragma once
// The element writer of the standard documents: start tags, attributes,
// text and end tags appended straight into the document's output, with the
// indentation computed from the depth, attribute values and text escaped,
// numbers in their shortest form and binary data in base64. It knows the
// offset of the next element, for the documents' indexes.
//
//     xml.open("scan").attribute("num", 19).children();   // <scan num="19">
//     xml.open("peaks").text();                           //   <peaks>
//     xml.base64(bytes);                                  //   AAAA
//     xml.close("peaks");                                 //   </peaks>
//     xml.close("scan");                                  // </scan>
//
// It checks its caller as it goes: every end tag must name the element it
// ends, which the writer keeps on a stack of the open elements, and
// attributes, children(), empty() and text() belong inside a start tag.
// A call out of that order throws std::logic_error before anything of it is
// written, so a writer's fault never reaches a file as a malformed document.
//
// It writes into a DocumentSink (XmlWriter), or into a TextBuffer
// (FragmentXmlWriter): elements encoded apart from the document, at the
// depth where they will stand in it, and appended to it later.

#include "standardoutput/binaryarray.h"
#include "standardoutput/documentsink.h"
#include "standardoutput/numberformat.h"
#include "standardoutput/textbuffer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane {

template <typename Output>
class BasicXmlWriter {
public:
    // The number of spaces before an element at a depth.
    using Indentation = std::size_t (*)(int depth);

    // `depth`: the elements the output stands inside, which this writer
    // neither opened nor closes (a fragment's).
    BasicXmlWriter(Output& sink, Indentation indentation, int depth = 0)
        : sink_(sink), indentation_(indentation), depth_(depth)
    {
    }

    // Where the '<' of the element that open() starts next will be.
    std::uint64_t nextElementOffset() const { return sink_.offset() + indentation_(depth_); }

    // "<name" on a line of its own at the current depth. Its attributes
    // follow, then children(), empty() or text().
    BasicXmlWriter& open(std::string_view name);
    // ` name="value"`, the value escaped.
    BasicXmlWriter& attribute(std::string_view name, std::string_view value);
    BasicXmlWriter& attribute(std::string_view name, double value);
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    BasicXmlWriter& attribute(std::string_view name, Integer value)
    {
        startAttribute(name); // checks that a start tag is open
        integer(value);
        sink_.write('"');
        return *this;
    }
    // ` name="` and `"`, for a value written in pieces.
    BasicXmlWriter& startAttribute(std::string_view name);
    BasicXmlWriter& endAttribute()
    {
        sink_.write('"');
        return *this;
    }

    // Ends the start tag: ">" and a new line, the children one level deeper
    // and closed by close(name).
    void children();
    // Ends the element: "/>" and a new line.
    void empty();
    // Ends the start tag with ">": text follows on the same line, and
    // close(name) ends it there.
    void text();
    // The end tag of the innermost open element, which must be `name`.
    void close(std::string_view name);

    // Content, in text or in an attribute value.
    BasicXmlWriter& escaped(std::string_view text);
    BasicXmlWriter& number(double value)
    {
        sink_.commit(writeNumber(sink_.room(kMaxNumberLength), value));
        return *this;
    }
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    BasicXmlWriter& integer(Integer value)
    {
        // std::to_chars, with the digits of any 64-bit value.
        sink_.commit(writeInteger(sink_.room(24), static_cast<std::int64_t>(value)));
        return *this;
    }
    BasicXmlWriter& base64(ByteSpan bytes);
    // Markup or text known to need no escaping, as it is.
    BasicXmlWriter& markup(std::string_view text)
    {
        sink_.write(text);
        return *this;
    }

    int depth() const noexcept { return depth_; }
    // Elements started and not yet ended, the one being started included.
    std::size_t openElements() const noexcept { return nameStarts_.size(); }
    Output& sink() noexcept { return sink_; }

private:
    // Where the writer is: between elements, inside a start tag (after
    // open(), before children(), empty() or text()), or in an element's text.
    enum class Place { Content, StartTag, Text };

    static char* writeInteger(char* out, std::int64_t value) noexcept;
    void indent();
    void expectStartTag(std::string_view call, std::string_view name) const
    {
        if (place_ != Place::StartTag)
            outsideStartTag(call, name);
    }
    [[noreturn]] void outsideStartTag(std::string_view call, std::string_view name) const;
    void push(std::string_view name);
    void pop(std::string_view name);
    [[noreturn]] void misuse(const std::string& what) const;

    Output& sink_;
    Indentation indentation_;
    int depth_; // elements whose children are being written
    Place place_ = Place::Content;
    // The names of the open elements, outermost first, one after the other
    // in one string (no allocation per element once it has grown), and
    // where each begins.
    std::string openNames_;
    std::vector<std::size_t> nameStarts_;
};

using XmlWriter = BasicXmlWriter<DocumentSink>;
using FragmentXmlWriter = BasicXmlWriter<TextBuffer>;
extern template class BasicXmlWriter<DocumentSink>;
extern template class BasicXmlWriter<TextBuffer>;

// The ending both indexed formats share, after their index: the index's
// offset in an element of its own, then the document's SHA-1, which covers
// everything up to and including the checksum's start tag, then the root's
// end tag; the document is then finished. At depth 1, inside the root.
void writeIndexOffsetAndChecksum(XmlWriter& xml, std::string_view offsetElement,
                                 std::uint64_t indexOffset, std::string_view checksumElement,
                                 std::string_view rootElement);

} // namespace corvane
