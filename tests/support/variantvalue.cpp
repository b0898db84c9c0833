/*
 * Builds VariantValue objects that can be written into a VARIANT as test data, and renders them as
 * text. Plain numbers are kept as raw bytes in a 64-bit payload, strings as UTF-16 text, and
 * by-reference values as a pointer into shared storage owned by the value's copies. copyTo writes
 * each kind into a caller's VARIANT, and describe prints the type word followed by the value.
 */
#include "tests/support/variantvalue.h"

#include "platform/bstr.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace corvane::test {

// The storage a by-reference value points into: a VARIANT that owns what it
// holds, freed when the last copy of the value goes.
struct VariantValue::ByRefTarget {
    // Starts as VT_EMPTY and is filled by the target's copyTo. Only a BSTR can own a resource
    // here, because raw refuses resource-holding types, so the destructor frees nothing else.
    VARIANT value;
    ByRefTarget() { VariantInit(&value); }
    ~ByRefTarget()
    {
        if (value.vt == VT_BSTR)
            SysFreeString(value.bstrVal);
    }
    // Copying is disabled so the BSTR is freed only once; copies of a VariantValue share one
    // ByRefTarget through the shared_ptr.
    ByRefTarget(const ByRefTarget&) = delete;
    ByRefTarget& operator=(const ByRefTarget&) = delete;
};

namespace {

template <class T>
VariantValue scalar(VARTYPE type, T value)
{
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    // The value's bytes go at the start of a zeroed word, and copyTo copies the word to the start
    // of the union, where iVal, fltVal and the other members begin. For example, i2(2) leaves 2 in
    // iVal and zeros in the rest.
    std::uint64_t payload = 0;
    std::memcpy(&payload, &value, sizeof value);
    return VariantValue::raw(type, payload);
}

// Returns null for any type not listed, and describe then prints "VT(n)".
const char* typeName(VARTYPE base)
{
    switch (base) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_CY: return "VT_CY";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_ERROR: return "VT_ERROR";
    case VT_BOOL: return "VT_BOOL";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_I1: return "VT_I1";
    case VT_UI1: return "VT_UI1";
    case VT_UI2: return "VT_UI2";
    case VT_UI4: return "VT_UI4";
    case VT_I8: return "VT_I8";
    case VT_UI8: return "VT_UI8";
    case VT_INT: return "VT_INT";
    case VT_UINT: return "VT_UINT";
    default: return nullptr;
    }
}

} // namespace

VariantValue VariantValue::null()
{
    return raw(VT_NULL, 0);
}
VariantValue VariantValue::i1(signed char value)
{
    return scalar(VT_I1, value);
}
VariantValue VariantValue::ui1(unsigned char value)
{
    return scalar(VT_UI1, value);
}
VariantValue VariantValue::i2(SHORT value)
{
    return scalar(VT_I2, value);
}
VariantValue VariantValue::ui2(USHORT value)
{
    return scalar(VT_UI2, value);
}
VariantValue VariantValue::i4(LONG value)
{
    return scalar(VT_I4, value);
}
VariantValue VariantValue::ui4(ULONG value)
{
    return scalar(VT_UI4, value);
}
VariantValue VariantValue::int32(INT value)
{
    return scalar(VT_INT, value);
}
VariantValue VariantValue::uint32(UINT value)
{
    return scalar(VT_UINT, value);
}
VariantValue VariantValue::i8(LONGLONG value)
{
    return scalar(VT_I8, value);
}
VariantValue VariantValue::ui8(ULONGLONG value)
{
    return scalar(VT_UI8, value);
}
VariantValue VariantValue::r4(float value)
{
    return scalar(VT_R4, value);
}
VariantValue VariantValue::r8(double value)
{
    return scalar(VT_R8, value);
}

VariantValue VariantValue::boolean(bool value)
{
    // Stores VARIANT_TRUE (-1) or VARIANT_FALSE (0) as a two-byte VARIANT_BOOL, not the one-byte
    // C++ bool.
    return scalar(VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE);
}

VariantValue VariantValue::bstr(std::string_view utf8)
{
    // Invalid UTF-8 throws. The text is copied with its explicit length, so embedded nulls are
    // kept.
    const BstrFromUtf8 made = ScopedBstr::fromUtf8(utf8);
    if (FAILED(made.hr))
        throw std::invalid_argument("VariantValue::bstr: not valid UTF-8");
    VariantValue value;
    value.type_ = VT_BSTR;
    value.text_.assign(made.bstr.get(), made.bstr.length());
    return value;
}

// The UTF-16 text is taken as is, without any check.
VariantValue VariantValue::bstr(std::basic_string_view<OLECHAR> utf16)
{
    VariantValue value;
    value.type_ = VT_BSTR;
    value.text_.assign(utf16.data(), utf16.size());
    return value;
}

VariantValue VariantValue::raw(VARTYPE type, std::uint64_t payload)
{
    const VARTYPE base = static_cast<VARTYPE>(type & VT_TYPEMASK);
    // Payloads are copied bitwise and nothing would free them, so any flag or resource-owning base
    // is refused. For example, raw(VT_ARRAY | VT_R8, 0) throws.
    if ((type & (VT_BYREF | VT_ARRAY | VT_VECTOR)) || base == VT_BSTR || base == VT_UNKNOWN
        || base == VT_DISPATCH || base == VT_VARIANT || base == VT_RECORD)
        throw std::invalid_argument("VariantValue::raw: only for types that hold no resource");
    VariantValue value;
    value.type_ = type;
    value.payload_ = payload;
    return value;
}

VariantValue VariantValue::byRef(const VariantValue& target)
{
    // Only one level of reference is allowed. A BSTR target is accepted, and copyTo gives the
    // storage its own copy of the string.
    if (target.type_ & (VT_BYREF | VT_ARRAY))
        throw std::invalid_argument("VariantValue::byRef: target must be a plain value");
    auto storage = std::make_shared<ByRefTarget>();
    // copyTo can only fail when it cannot allocate the BSTR, so this is reported as bad_alloc.
    if (FAILED(target.copyTo(&storage->value)))
        throw std::bad_alloc();
    VariantValue value;
    value.type_ = static_cast<VARTYPE>(VT_BYREF | target.type_);
    value.target_ = std::move(storage);
    return value;
}

HRESULT VariantValue::copyTo(VARIANT* out) const
{
    // out is reset first, so on E_OUTOFMEMORY it is left as VT_EMPTY.
    VariantInit(out);
    if (target_) {
        // Every member of the union starts at the same address, so this is
        // the right pointer whatever the target's type.
        out->byref = &target_->value.llVal;
        out->vt = type_;
        return S_OK;
    }
    if (type_ == VT_BSTR) {
        // The caller owns this new BSTR and must free it, for example with VariantClear.
        BSTR copy = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
        if (!copy)
            return E_OUTOFMEMORY;
        out->bstrVal = copy;
        out->vt = VT_BSTR;
        return S_OK;
    }
    std::memcpy(&out->llVal, &payload_, sizeof payload_);
    out->vt = type_;
    return S_OK;
}

std::string VariantValue::describe() const
{
    std::ostringstream text;
    const VARTYPE base = static_cast<VARTYPE>(type_ & VT_TYPEMASK);
    if (type_ & VT_BYREF)
        text << "VT_BYREF|";
    if (type_ & VT_ARRAY)
        text << "VT_ARRAY|";
    if (const char* name = typeName(base))
        text << name;
    else
        text << "VT(" << base << ")";
    if (target_) {
        VariantValue inner;
        inner.type_ = base;
        if (base == VT_BSTR)
            inner.text_.assign(target_->value.bstrVal, SysStringLen(target_->value.bstrVal));
        else
            std::memcpy(&inner.payload_, &target_->value.llVal, sizeof inner.payload_);
        const std::string innerText = inner.describe();
        // Adds the inner value's text after its type name, so a by-ref I4 of 2 reads
        // "VT_BYREF|VT_I4 2". An inner VT_EMPTY has no space, so nothing is added.
        const auto space = innerText.find(' ');
        if (space != std::string::npos)
            text << innerText.substr(space);
        return text.str();
    }
    VARIANT v;
    VariantInit(&v);
    // The payload is read back through the union so that each case prints the member of its type.
    std::memcpy(&v.llVal, &payload_, sizeof payload_);
    switch (type_) {
    case VT_I1: text << ' ' << int(v.cVal); break;
    case VT_UI1: text << ' ' << unsigned(v.bVal); break;
    case VT_I2: text << ' ' << v.iVal; break;
    case VT_UI2: text << ' ' << v.uiVal; break;
    case VT_I4: text << ' ' << v.lVal; break;
    case VT_UI4: text << ' ' << v.ulVal; break;
    case VT_INT: text << ' ' << v.intVal; break;
    case VT_UINT: text << ' ' << v.uintVal; break;
    case VT_I8: text << ' ' << v.llVal; break;
    case VT_UI8: text << ' ' << v.ullVal; break;
    case VT_R4:
        // 9 and 17 significant digits are enough to round-trip a float and a double.
        text.precision(9);
        text << ' ' << v.fltVal;
        break;
    case VT_R8:
        text.precision(17);
        text << ' ' << v.dblVal;
        break;
    case VT_BOOL: text << ' ' << v.boolVal; break;
    case VT_BSTR: {
        std::string utf8;
        utf8FromOleChars(text_.data(), text_.size(), utf8);
        text << " \"" << utf8 << '"';
        break;
    }
    // Types with no case, such as VT_DATE, VT_CY or VT_ERROR, show their raw payload in hex.
    default:
        if (type_ != VT_EMPTY && type_ != VT_NULL)
            text << " 0x" << std::hex << payload_;
    }
    return text.str();
}

} // namespace corvane::test
