// Replay of a vendor dump: the run that the vendor's own reader reports for a
// sample file, served by the test reader.
//
// The dumps are large (small2's is 16 MB of JSON, nearly all of it mass-list
// numbers), so they are streamed through a SAX handler that keeps only the
// fields the reader serves, rather than built into a document first.

#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace corvane::test {
namespace {

using nlohmann::json;

// One scalar of the dump, as the parser delivered it.
struct Scalar {
    enum class Kind { Null, Boolean, Integer, Real, Text } kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;

    double asDouble() const
    {
        switch (kind) {
        case Kind::Integer: return static_cast<double>(integer);
        case Kind::Real: return real;
        case Kind::Text:
            if (text == "NaN")
                return std::numeric_limits<double>::quiet_NaN();
            if (text == "Infinity")
                return std::numeric_limits<double>::infinity();
            if (text == "-Infinity")
                return -std::numeric_limits<double>::infinity();
            break;
        default: break;
        }
        throw std::runtime_error("vendor dump: not a number where one is expected");
    }
    std::int64_t asInteger() const
    {
        if (kind != Kind::Integer)
            throw std::runtime_error("vendor dump: not an integer where one is expected");
        return integer;
    }
    bool asBoolean() const
    {
        if (kind == Kind::Boolean)
            return boolean;
        return asInteger() != 0;
    }
    const std::string& asText() const
    {
        if (kind != Kind::Text)
            throw std::runtime_error("vendor dump: not a string where one is expected");
        return text;
    }
};

// A trailer value typed as the vendor's reader hands it out for the field's
// data type.
VariantValue trailerValue(const std::string& dataType, const Scalar& raw)
{
    if (dataType == "NULL" || dataType == "EMPTY")
        return VariantValue::empty();
    if (dataType == "CHAR")
        return VariantValue::i1(static_cast<signed char>(raw.asInteger()));
    if (dataType == "UCHAR")
        return VariantValue::ui1(static_cast<unsigned char>(raw.asInteger()));
    if (dataType == "SHORT")
        return VariantValue::i2(static_cast<SHORT>(raw.asInteger()));
    if (dataType == "USHORT")
        return VariantValue::ui2(static_cast<USHORT>(raw.asInteger()));
    if (dataType == "LONG")
        return VariantValue::i4(static_cast<LONG>(raw.asInteger()));
    if (dataType == "ULONG")
        return VariantValue::ui4(static_cast<ULONG>(raw.asInteger()));
    if (dataType == "FLOAT") // dumped with 9 digits: exact after narrowing
        return VariantValue::r4(static_cast<float>(raw.asDouble()));
    if (dataType == "DOUBLE")
        return VariantValue::r8(raw.asDouble());
    if (dataType == "TRUEFALSE" || dataType == "YESNO" || dataType == "ONOFF")
        return VariantValue::boolean(raw.asBoolean());
    if (dataType == "CHAR_STRING" || dataType == "WCHAR_STRING")
        return VariantValue::bstr(raw.asText());
    throw std::runtime_error("vendor dump: unknown trailer data type " + dataType);
}

struct TrailerField {
    std::string label;
    std::string dataType;
};

// A scan as read, before its trailer values are typed (the trailer header may
// come after the scans in the dump).
struct DumpedScan {
    LONG number = 0;
    ScriptedScan scan;
    std::vector<double> positions;
    std::vector<double> intensities;
    std::vector<Scalar> trailer;
};

// Walks the dump and keeps: msController.firstSpectrum/lastSpectrum,
// trailerExtraHeader[].label/dataTypeName, and per scan scanNumber, msOrder,
// retentionTime, scanEvent.scanData, scanEvent.reactions[], trailer[][1] and
// segmentedScan.positions/intensities. Where a field sits is told by the
// keys of the containers around it.
class DumpHandler final : public nlohmann::json_sax<json> {
public:
    RunScript run() &&
    {
        RunScript run;
        run.firstScan = firstScan_;
        run.lastScan = lastScan_;
        for (DumpedScan& dumped : scans_) {
            if (dumped.positions.size() != dumped.intensities.size())
                throw std::runtime_error("vendor dump: positions and intensities differ in count");
            if (dumped.trailer.size() != header_.size())
                throw std::runtime_error("vendor dump: trailer does not match its header");
            ScriptedScan& scan = dumped.scan;
            scan.points.reserve(dumped.positions.size());
            for (std::size_t i = 0; i < dumped.positions.size(); ++i)
                scan.points.push_back(MassPoint{dumped.positions[i], dumped.intensities[i]});
            scan.trailer.reserve(header_.size());
            for (std::size_t i = 0; i < header_.size(); ++i)
                scan.trailer.push_back(TrailerEntry{
                    header_[i].label, trailerValue(header_[i].dataType, dumped.trailer[i])});
            run.scans.emplace(dumped.number, std::move(scan));
        }
        return run;
    }

    bool null() override { return value(Scalar{}); }
    bool boolean(bool v) override
    {
        Scalar s;
        s.kind = Scalar::Kind::Boolean;
        s.boolean = v;
        return value(s);
    }
    bool number_integer(number_integer_t v) override { return integer(v); }
    bool number_unsigned(number_unsigned_t v) override
    {
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::runtime_error("vendor dump: integer out of range");
        return integer(static_cast<std::int64_t>(v));
    }
    bool number_float(number_float_t v, const string_t&) override
    {
        // Positions and intensities are nearly all of the dump: straight in.
        if (pointList_) {
            pointList_->push_back(v);
            return true;
        }
        Scalar s;
        s.kind = Scalar::Kind::Real;
        s.real = v;
        return value(s);
    }
    bool string(string_t& v) override
    {
        Scalar s;
        s.kind = Scalar::Kind::Text;
        s.text = std::move(v);
        return value(s);
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        enter(false);
        if (at({"scans", ""}))
            scans_.emplace_back();
        else if (at({"scans", "", "scanEvent", "reactions", ""}))
            scans_.back().scan.reactions.emplace_back();
        else if (at({"trailerExtraHeader", ""}))
            header_.emplace_back();
        return true;
    }
    bool end_object() override
    {
        levels_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        enter(true);
        // Point lists hold numbers only, so this stays right until they end.
        pointList_ = pointList();
        return true;
    }
    bool end_array() override
    {
        levels_.pop_back();
        pointList_ = nullptr;
        return true;
    }
    bool key(string_t& name) override
    {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override
    {
        throw std::runtime_error("vendor dump: JSON error at byte " + std::to_string(position)
                                 + ": " + error.what());
    }

private:
    struct Level {
        bool array;
        std::string name; // key in the parent object; "" for array elements and the root
        std::size_t nextIndex = 0;
    };

    void enter(bool array)
    {
        std::string name;
        if (!levels_.empty()) {
            if (levels_.back().array)
                ++levels_.back().nextIndex;
            else
                name = key_;
        }
        levels_.push_back(Level{array, std::move(name)});
    }

    // Whether the current container sits at this path below the root ("" for
    // an array element).
    bool at(std::initializer_list<const char*> path) const
    {
        if (levels_.size() != path.size() + 1)
            return false;
        std::size_t i = 1;
        for (const char* name : path) {
            if (levels_[i++].name != name)
                return false;
        }
        return true;
    }

    std::vector<double>* pointList()
    {
        if (at({"scans", "", "segmentedScan", "positions"}))
            return &scans_.back().positions;
        if (at({"scans", "", "segmentedScan", "intensities"}))
            return &scans_.back().intensities;
        return nullptr;
    }

    bool integer(std::int64_t v)
    {
        Scalar s;
        s.kind = Scalar::Kind::Integer;
        s.integer = v;
        return value(s);
    }

    bool value(const Scalar& v)
    {
        if (levels_.empty())
            return true;
        Level& top = levels_.back();
        const std::size_t index = top.array ? top.nextIndex++ : 0;
        if (pointList_)
            pointList_->push_back(v.asDouble());
        else if (at({"msController"}))
            rangeField(v);
        else if (at({"trailerExtraHeader", ""}))
            headerField(v);
        else if (at({"scans", ""}))
            scanField(v);
        else if (at({"scans", "", "scanEvent"}) && key_ == "scanData")
            scans_.back().scan.profile = v.asInteger() == 1 ? 1 : 0;
        else if (at({"scans", "", "scanEvent", "reactions", ""}))
            reactionField(v);
        else if (at({"scans", "", "trailer", ""}) && index == 1)
            scans_.back().trailer.push_back(v);
        return true;
    }

    void rangeField(const Scalar& v)
    {
        if (key_ == "firstSpectrum")
            firstScan_ = static_cast<LONG>(v.asInteger());
        else if (key_ == "lastSpectrum")
            lastScan_ = static_cast<LONG>(v.asInteger());
    }
    void headerField(const Scalar& v)
    {
        if (key_ == "label")
            header_.back().label = v.asText();
        else if (key_ == "dataTypeName")
            header_.back().dataType = v.asText();
    }
    void scanField(const Scalar& v)
    {
        DumpedScan& dumped = scans_.back();
        if (key_ == "scanNumber")
            dumped.number = static_cast<LONG>(v.asInteger());
        else if (key_ == "msOrder")
            dumped.scan.msOrder = static_cast<LONG>(v.asInteger());
        else if (key_ == "retentionTime")
            dumped.scan.retentionTime = v.asDouble();
    }
    void reactionField(const Scalar& v)
    {
        Reaction& reaction = scans_.back().scan.reactions.back();
        if (key_ == "precursorMass")
            reaction.precursorMass = v.asDouble();
        else if (key_ == "activationType")
            reaction.activationType = static_cast<LONG>(v.asInteger());
    }

    std::vector<Level> levels_;
    std::string key_;
    std::vector<double>* pointList_ = nullptr; // the point list being read, if any
    LONG firstScan_ = 1;
    LONG lastScan_ = 0;
    std::vector<TrailerField> header_;
    std::vector<DumpedScan> scans_;
};

std::optional<RunScript> runFromDump(std::string_view stem)
{
    const std::optional<std::string> text = loadOracleText(stem);
    if (!text)
        return std::nullopt;
    DumpHandler handler;
    json::sax_parse(*text, &handler);
    return std::move(handler).run();
}

} // namespace

const RunScript* replayedRun(std::string_view oracleStem)
{
    // Even streamed, a dump takes longer to read than most tests that use it
    // take to run, so each is read once per process.
    static std::map<std::string, std::optional<RunScript>, std::less<>> cache;
    auto found = cache.find(oracleStem);
    if (found == cache.end())
        found = cache.emplace(std::string(oracleStem), runFromDump(oracleStem)).first;
    return found->second ? &*found->second : nullptr;
}

} // namespace corvane::test
