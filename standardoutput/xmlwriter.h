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

#include "standardoutput/binaryarray.h"
#include "standardoutput/documentsink.h"
#include "standardoutput/numberformat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane {

class XmlWriter {
public:
    // The number of spaces before an element at a depth.
    using Indentation = std::size_t (*)(int depth);

    XmlWriter(DocumentSink& sink, Indentation indentation) : sink_(sink), indentation_(indentation)
    {
    }

    // Where the '<' of the element that open() starts next will be.
    std::uint64_t nextElementOffset() const { return sink_.offset() + indentation_(depth_); }

    // "<name" on a line of its own at the current depth. Its attributes
    // follow, then children(), empty() or text().
    XmlWriter& open(std::string_view name);
    // ` name="value"`, the value escaped.
    XmlWriter& attribute(std::string_view name, std::string_view value);
    XmlWriter& attribute(std::string_view name, double value);
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    XmlWriter& attribute(std::string_view name, Integer value)
    {
        startAttribute(name);
        integer(value);
        sink_.write('"');
        return *this;
    }
    // ` name="` and `"`, for a value written in pieces.
    XmlWriter& startAttribute(std::string_view name);
    XmlWriter& endAttribute()
    {
        sink_.write('"');
        return *this;
    }

    // Ends the start tag: ">" and a new line, the children one level deeper
    // and closed by close(name).
    void children();
    // Ends the element: "/>" and a new line.
    void empty() { sink_.write("/>\n"); }
    // Ends the start tag with ">": text follows on the same line, and
    // close(name) ends it there.
    void text()
    {
        sink_.write('>');
        inText_ = true;
    }
    void close(std::string_view name);

    // Content, in text or in an attribute value.
    XmlWriter& escaped(std::string_view text);
    XmlWriter& number(double value)
    {
        sink_.commit(writeNumber(sink_.room(kMaxNumberLength), value));
        return *this;
    }
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    XmlWriter& integer(Integer value)
    {
        // std::to_chars, with the digits of any 64-bit value.
        sink_.commit(writeInteger(sink_.room(24), static_cast<std::int64_t>(value)));
        return *this;
    }
    XmlWriter& base64(ByteSpan bytes);
    // Markup or text known to need no escaping, as it is.
    XmlWriter& markup(std::string_view text)
    {
        sink_.write(text);
        return *this;
    }

    int depth() const noexcept { return depth_; }
    DocumentSink& sink() noexcept { return sink_; }

private:
    static char* writeInteger(char* out, std::int64_t value) noexcept;
    void indent();

    DocumentSink& sink_;
    Indentation indentation_;
    int depth_ = 0;
    bool inText_ = false; // between text() and close()
};

// The ending both indexed formats share, after their index: the index's
// offset in an element of its own, then the document's SHA-1, which covers
// everything up to and including the checksum's start tag, then the root's
// end tag; the document is then finished. At depth 1, inside the root.
void writeIndexOffsetAndChecksum(XmlWriter& xml, std::string_view offsetElement,
                                 std::uint64_t indexOffset, std::string_view checksumElement,
                                 std::string_view rootElement);

} // namespace corvane
