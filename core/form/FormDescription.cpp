/*
 * Builds, stores and checks form descriptions: trees of objects, each with a kind, a class name, a
 * name, typed properties and children. Encode writes a four-byte signature, a version byte and
 * then the root object depth first; Decode reads the same layout back and throws EFormError on
 * short, over-deep, unknown or trailing input. Decode checks only the layout; the property rules
 * are applied by Validate, which walks the tree against static tables: one for the form and one
 * per control class, with a shared table that every control class falls back to. Colour names map
 * to fixed values or to system-colour indices tagged with kSystemColorFlag.
 */
#include "core/form/FormDescription.h"

#include <cstring>
#include <iterator>
#include <set>

#include "core/base/Format.h"

namespace form {

// Each factory sets the type tag and only the member that belongs to it; the other members keep
// their defaults.
Value Value::Int(int32_t v)
{
    Value r;
    r.type = ValueType::Integer;
    r.integer = v;
    return r;
}

Value Value::Str(std::string v)
{
    Value r;
    r.type = ValueType::String;
    r.text = std::move(v);
    return r;
}

Value Value::Id(std::string v)
{
    Value r;
    r.type = ValueType::Ident;
    r.text = std::move(v);
    return r;
}

Value Value::SetOf(std::vector<std::string> v)
{
    Value r;
    r.type = ValueType::Set;
    r.items = std::move(v);
    return r;
}

Value Value::Data(std::vector<uint8_t> v)
{
    Value r;
    r.type = ValueType::Bytes;
    r.bytes = std::move(v);
    return r;
}

// Linear search in order, so with a name set twice the first property wins (Validate refuses such
// objects). The pointer is into `properties` and is invalidated when that vector grows.
const Property* Object::Find(std::string_view propertyName) const
{
    for (const Property& p : properties)
        if (p.name == propertyName)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------- encoding

namespace {

// Decode compares these four bytes and the version byte exactly; raising kVersion makes every
// older reader refuse the data.
constexpr char kMagic[4] = {'Z', 'P', 'F', 'D'};
constexpr uint8_t kVersion = 1;
// A form nests its window, a panel and the panel's controls; anything much
// deeper is damage, and the limit keeps the recursion's stack small.
constexpr int kMaxDepth = 16;

// Appends little-endian fields to `out`. Counts and short strings get 16-bit lengths and throw
// rather than truncate; long texts and byte blobs get 32-bit lengths.
class Writer {
public:
    std::vector<uint8_t> out;

    void U8(uint8_t v) { out.push_back(v); }
    // Takes 32 bits so that the check can see oversize counts: 70000 items throws instead of being
    // written as 70000 & 0xFFFF = 4464.
    void U16(uint32_t v)
    {
        if (v > 0xFFFF)
            throw EFormError(Format("Form description: %u items do not fit", v));
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    // Low byte first: 0x12345678 is written as 78 56 34 12.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void Str(const std::string& s)
    {
        U16(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    // A 32-bit length followed by the raw bytes, used for String and Bytes values; sizes above
    // 0x7FFFFFFF throw.
    void Long(const void* data, size_t size)
    {
        if (size > 0x7FFFFFFF)
            throw EFormError("Form description: a value is too large");
        U32(static_cast<uint32_t>(size));
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    }

    // Layout: kind byte, class name, name, property count, then name, type byte and payload for
    // each property, then child count and each child in turn. Reader::ReadObject reads the fields
    // in exactly this order, so the two must change together.
    void WriteObject(const Object& o)
    {
        U8(static_cast<uint8_t>(o.kind));
        Str(o.className);
        Str(o.name);
        U16(static_cast<uint32_t>(o.properties.size()));
        for (const Property& p : o.properties) {
            Str(p.name);
            U8(static_cast<uint8_t>(p.value.type));
            switch (p.value.type) {
            case ValueType::Integer:
                // The integer's bit pattern is stored, so -1 becomes FF FF FF FF and the reader's
                // cast to int32_t restores it.
                U32(static_cast<uint32_t>(p.value.integer));
                break;
            case ValueType::String:
                Long(p.value.text.data(), p.value.text.size());
                break;
            case ValueType::Ident:
                Str(p.value.text);
                break;
            case ValueType::Set:
                U16(static_cast<uint32_t>(p.value.items.size()));
                for (const std::string& item : p.value.items)
                    Str(item);
                break;
            case ValueType::Bytes:
                Long(p.value.bytes.data(), p.value.bytes.size());
                break;
            }
        }
        U16(static_cast<uint32_t>(o.children.size()));
        for (const Object& c : o.children)
            WriteObject(c);
    }
};

// A cursor over one byte range. Every read calls Need first, which throws, so a truncated input
// stops with EFormError and is never read past end_.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    bool AtEnd() const { return p_ == end_; }

    void Need(size_t n)
    {
        // Compared as a remaining count, so a huge n cannot wrap the pointer.
        if (n > static_cast<size_t>(end_ - p_))
            throw EFormError("Form description is damaged: it ends too early");
    }
    uint8_t U8()
    {
        Need(1);
        return *p_++;
    }
    uint32_t U16()
    {
        Need(2);
        // Little-endian: the bytes 34 12 give 0x1234.
        const uint32_t v = p_[0] | (uint32_t(p_[1]) << 8);
        p_ += 2;
        return v;
    }
    uint32_t U32()
    {
        Need(4);
        const uint32_t v = p_[0] | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) | (uint32_t(p_[3]) << 24);
        p_ += 4;
        return v;
    }
    // Need runs before the string is built, so a damaged 32-bit length larger than the bytes left
    // throws before anything is allocated.
    std::string Bytes(size_t n)
    {
        Need(n);
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    // The 16-bit length prefix matches Writer::Str.
    std::string Str() { return Bytes(U16()); }

    // The root is read at depth 0 and each level of children adds one, so depth 17 throws. Only
    // kind bytes 0 and 1 are accepted. A count that claims more entries than the data holds ends
    // in Need's exception.
    Object ReadObject(int depth)
    {
        if (depth > kMaxDepth)
            throw EFormError("Form description is damaged: objects nest too deeply");
        Object o;
        const uint8_t kind = U8();
        if (kind > 1)
            throw EFormError("Form description is damaged: unknown object kind");
        o.kind = static_cast<ObjectKind>(kind);
        o.className = Str();
        o.name = Str();
        const uint32_t propertyCount = U16();
        for (uint32_t i = 0; i < propertyCount; ++i) {
            Property p;
            p.name = Str();
            const uint8_t type = U8();
            // The type byte is compared with the ValueType enumerators as Writer stored them. An
            // unknown byte throws and names the property whose name was already read.
            switch (type) {
            case uint8_t(ValueType::Integer):
                p.value = Value::Int(static_cast<int32_t>(U32()));
                break;
            case uint8_t(ValueType::String):
                p.value = Value::Str(Bytes(U32()));
                break;
            case uint8_t(ValueType::Ident):
                p.value = Value::Id(Str());
                break;
            case uint8_t(ValueType::Set): {
                const uint32_t n = U16();
                std::vector<std::string> items;
                for (uint32_t k = 0; k < n; ++k)
                    items.push_back(Str());
                p.value = Value::SetOf(std::move(items));
                break;
            }
            case uint8_t(ValueType::Bytes): {
                // Read as a string and copied into the vector that Value::Data expects.
                const std::string raw = Bytes(U32());
                p.value = Value::Data(std::vector<uint8_t>(raw.begin(), raw.end()));
                break;
            }
            default:
                throw EFormError(Format("Form description is damaged: property %s has an unknown type", p.name.c_str()));
            }
            o.properties.push_back(std::move(p));
        }
        const uint32_t childCount = U16();
        for (uint32_t i = 0; i < childCount; ++i)
            o.children.push_back(ReadObject(depth + 1));
        return o;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

} // namespace

// An exception from the Writer leaves this function, so output is returned only when it is
// complete.
std::vector<uint8_t> Encode(const Object& root)
{
    Writer w;
    for (char c : kMagic)
        w.U8(static_cast<uint8_t>(c));
    w.U8(kVersion);
    w.WriteObject(root);
    return std::move(w.out);
}

// The size check comes before memcmp and data[4], so the header is never read past the input. The
// trailing-bytes check requires the input to hold exactly one root object.
Object Decode(const uint8_t* data, size_t size)
{
    if (size < 5 || std::memcmp(data, kMagic, 4) != 0)
        throw EFormError("Form description is damaged: no signature");
    if (data[4] != kVersion)
        throw EFormError("Form description has an unknown version");
    Reader r(data + 5, size - 5);
    Object root = r.ReadObject(0);
    if (!r.AtEnd())
        throw EFormError("Form description is damaged: bytes after its end");
    return root;
}

// ---------------------------------------------------------- property table

namespace {

using T = PropertyType;

// Properties every control class accepts besides its own. FindPropertySpec consults them only
// after the class table, and never for the form.
const PropertySpec kCommon[] = {
    {"Left", T::Integer, nullptr},
    {"Top", T::Integer, nullptr},
    {"Width", T::Integer, nullptr},
    {"Height", T::Integer, nullptr},
    {"Tag", T::Integer, nullptr},
    {"TabOrder", T::Integer, nullptr},
    {"Visible", T::Boolean, nullptr},
    {"Enabled", T::Boolean, nullptr},
    {"Font.Name", T::String, nullptr},
    {"Font.Height", T::Integer, nullptr},
    {"Font.Color", T::Color, nullptr},
};

// The form's only table: kCommon is not consulted for it, so position, Tag and font entries are
// repeated here. Choice and Flags entries list their allowed identifiers separated by '|'.
const PropertySpec kForm[] = {
    {"Caption", T::String, nullptr},
    {"Tag", T::Integer, nullptr},
    {"BorderStyle", T::Choice, "Single|Sizeable"},
    {"BorderIcons", T::Flags, "SystemMenu|Minimize|Maximize"},
    {"Position", T::Choice, "Designed|ScreenCenter"},
    {"Left", T::Integer, nullptr},
    {"Top", T::Integer, nullptr},
    {"ClientWidth", T::Integer, nullptr},
    {"ClientHeight", T::Integer, nullptr},
    {"Color", T::Color, nullptr},
    {"Font.Name", T::String, nullptr},
    {"Font.Height", T::Integer, nullptr},
    {"Font.Color", T::Color, nullptr},
    {"OnCreate", T::Handler, nullptr},
    {"OnClose", T::Handler, nullptr},
};

const PropertySpec kPanel[] = {
    {"Align", T::Choice, "None|Top"},
    {"BevelOuter", T::Choice, "None|Raised|Lowered"},
    {"Color", T::Color, nullptr},
};

const PropertySpec kLabel[] = {
    {"Caption", T::String, nullptr},
    {"AutoSize", T::Boolean, nullptr},
    {"FitText", T::Boolean, nullptr},
    {"Transparent", T::Boolean, nullptr},
    {"Color", T::Color, nullptr},
};

const PropertySpec kImage[] = {
    {"Picture", T::Bytes, nullptr},
    {"Proportional", T::Boolean, nullptr},
    {"Center", T::Boolean, nullptr},
};

const PropertySpec kRadioButton[] = {
    {"Caption", T::String, nullptr},
    {"Checked", T::Boolean, nullptr},
    {"OnClick", T::Handler, nullptr},
    {"OnExit", T::Handler, nullptr},
};

const PropertySpec kEdit[] = {
    {"Text", T::String, nullptr},
    {"BorderStyle", T::Choice, "Sunken|Flat|None"},
    {"Color", T::Color, nullptr},
    {"OnExit", T::Handler, nullptr},
};

const PropertySpec kProgressBar[] = {
    {"Min", T::Integer, nullptr},
    {"Max", T::Integer, nullptr},
    {"Step", T::Integer, nullptr},
    {"Position", T::Integer, nullptr},
};

const PropertySpec kBevel[] = {
    {"Shape", T::Choice, "TopLine|BottomLine"},
    {"Style", T::Choice, "Lowered|Raised"},
};

const PropertySpec kButton[] = {
    {"Caption", T::String, nullptr},
    {"Default", T::Boolean, nullptr},
    {"OnClick", T::Handler, nullptr},
    {"OnExit", T::Handler, nullptr},
};

// A control class: its own property table with its length, and whether it may hold controls.
struct ClassSpec {
    const char* name;
    const PropertySpec* own;
    size_t count;
    bool container;
};

// N is deduced from the array, so the stored count always matches the table.
template <size_t N>
constexpr ClassSpec Class(const char* name, const PropertySpec (&own)[N], bool container = false)
{
    return {name, own, N, container};
}

// The control classes Validate knows, compared case-sensitively; only TPanel is a container.
const ClassSpec kClasses[] = {
    Class("TPanel", kPanel, true),
    Class("TLabel", kLabel),
    Class("TImage", kImage),
    Class("TRadioButton", kRadioButton),
    Class("TEdit", kEdit),
    Class("TProgressBar", kProgressBar),
    Class("TBevel", kBevel),
    Class("TButton", kButton),
};

const ClassSpec* FindClass(std::string_view name)
{
    for (const ClassSpec& c : kClasses)
        if (name == c.name)
            return &c;
    return nullptr;
}

const PropertySpec* FindIn(const PropertySpec* specs, size_t count, std::string_view name)
{
    for (size_t i = 0; i < count; ++i)
        if (name == specs[i].name)
            return &specs[i];
    return nullptr;
}

// Wording for error messages. Color reads as an integer, and Choice and Handler read as
// identifiers, matching TypeFits.
const char* TypeName(PropertyType t)
{
    switch (t) {
    case T::Integer:
    case T::Color:
        return "an integer";
    case T::String:
        return "a text";
    case T::Boolean:
        return "True or False";
    case T::Choice:
    case T::Handler:
        return "an identifier";
    case T::Flags:
        return "a set";
    case T::Bytes:
        return "binary data";
    }
    return "?";
}

// Boolean needs the identifier True or False exactly. Choice and Handler accept any non-empty
// identifier; choices are then checked by ChoiceAllowed, while handler names are not checked here.
// Color accepts only an integer, so a colour name has to be turned into a number first, for
// example by LookupColorName.
bool TypeFits(PropertyType t, const Value& v)
{
    switch (t) {
    case T::Integer:
    case T::Color:
        return v.type == ValueType::Integer;
    case T::String:
        return v.type == ValueType::String;
    case T::Boolean:
        return v.type == ValueType::Ident && (v.text == "True" || v.text == "False");
    case T::Choice:
    case T::Handler:
        return v.type == ValueType::Ident && !v.text.empty();
    case T::Flags:
        return v.type == ValueType::Set;
    case T::Bytes:
        return v.type == ValueType::Bytes;
    }
    return false;
}

// `names` is shared across the whole tree, so names are unique form-wide, components included.
// `path` builds dotted names for messages: form Main, panel P and label L give "Main.P.L".
void ValidateObject(const Object& o, bool isForm, const std::string& path, std::set<std::string>& names)
{
    if (o.name.empty())
        throw EFormError(Format("Form description: an object of class %s in %s has no name", o.className.c_str(), path.c_str()));
    if (!names.insert(o.name).second)
        throw EFormError(Format("Form description: the name %s is used twice", o.name.c_str()));
    const std::string here = isForm ? o.name : path + "." + o.name;

    // Returns after the name checks, so a component's name is still counted in `names`.
    if (o.kind == ObjectKind::Component) {
        // A component's class checks its own properties when it loads them.
        if (!o.children.empty())
            throw EFormError(Format("Form description: component %s cannot hold controls", here.c_str()));
        return;
    }
    // The form's class is not looked up; Validate has already required it to be non-empty.
    if (!isForm && !IsControlClass(o.className))
        throw EFormError(Format("Form description: %s has the unknown class %s", here.c_str(), o.className.c_str()));

    // Per object: a property set twice throws, even with the same value.
    std::set<std::string> seen;
    for (const Property& p : o.properties) {
        const PropertySpec* spec = FindPropertySpec(o.className, isForm, p.name);
        if (!spec)
            throw EFormError(Format("Form description: %s has no property %s", here.c_str(), p.name.c_str()));
        if (!seen.insert(p.name).second)
            throw EFormError(Format("Form description: %s sets %s twice", here.c_str(), p.name.c_str()));
        if (!TypeFits(spec->type, p.value))
            throw EFormError(Format("Form description: %s.%s must be %s", here.c_str(), p.name.c_str(), TypeName(spec->type)));
        if (spec->type == T::Choice && !ChoiceAllowed(*spec, p.value.text))
            throw EFormError(Format("Form description: %s.%s cannot be %s", here.c_str(), p.name.c_str(), p.value.text.c_str()));
        if (spec->type == T::Flags)
            for (const std::string& item : p.value.items)
                if (!ChoiceAllowed(*spec, item))
                    throw EFormError(Format("Form description: %s.%s cannot hold %s", here.c_str(), p.name.c_str(), item.c_str()));
    }
    // Only the form and container classes may hold controls. Components are allowed only directly
    // under the form: a component inside a TPanel throws even though the panel is a container.
    const bool container = isForm || IsContainerClass(o.className);
    for (const Object& c : o.children) {
        if (!container && c.kind == ObjectKind::Control)
            throw EFormError(Format("Form description: %s cannot hold the control %s", here.c_str(), c.name.c_str()));
        if (!isForm && c.kind == ObjectKind::Component)
            throw EFormError(Format("Form description: component %s must belong to the form", c.name.c_str()));
        ValidateObject(c, false, here, names);
    }
}

struct NamedColor {
    const char* name;
    uint32_t value;
};

// System colours carry the index GetSysColor takes (COLOR_WINDOW is 5, ...).
const NamedColor kColors[] = {
    {"Black", 0x000000},
    {"White", 0xFFFFFF},
    {"Red", 0x0000FF},
    {"Green", 0x008000},
    {"Blue", 0xFF0000},
    {"Navy", 0x800000},
    {"Gray", 0x808080},
    {"SystemWindow", kSystemColorFlag | 5},
    {"SystemWindowText", kSystemColorFlag | 8},
    {"SystemHighlight", kSystemColorFlag | 13},
    {"SystemButtonFace", kSystemColorFlag | 15},
    {"SystemButtonShadow", kSystemColorFlag | 16},
    {"SystemGrayText", kSystemColorFlag | 17},
    {"SystemButtonText", kSystemColorFlag | 18},
    {"SystemButtonHighlight", kSystemColorFlag | 20},
};

} // namespace

// Example: ("TLabel", false, "Left") is not in kLabel, so the kCommon entry is returned.
// ("TLabel", false, "Picture") gives null. An unknown class gives null for every property.
const PropertySpec* FindPropertySpec(std::string_view className, bool isForm, std::string_view propertyName)
{
    if (isForm)
        return FindIn(kForm, std::size(kForm), propertyName);
    const ClassSpec* c = FindClass(className);
    if (!c)
        return nullptr;
    if (const PropertySpec* own = FindIn(c->own, c->count, propertyName))
        return own;
    return FindIn(kCommon, std::size(kCommon), propertyName);
}

bool IsControlClass(std::string_view className) { return FindClass(className) != nullptr; }

// An unknown class is not a container.
bool IsContainerClass(std::string_view className)
{
    const ClassSpec* c = FindClass(className);
    return c && c->container;
}

// Splits the list at '|' and compares whole items. For "Single|Sizeable", "Single" fails against
// "Sizeable"; remove_prefix(7) then leaves "Sizeable", which matches, while "Size" never does.
// Flags call this once per item, so an empty set passes.
bool ChoiceAllowed(const PropertySpec& spec, std::string_view choice)
{
    if (!spec.choices || choice.empty())
        return false;
    std::string_view all = spec.choices;
    while (!all.empty()) {
        const size_t bar = all.find('|');
        const std::string_view one = all.substr(0, bar);
        if (one == choice)
            return true;
        if (bar == std::string_view::npos)
            break;
        all.remove_prefix(bar + 1);
    }
    return false;
}

// The root must be a control with a class. It is validated as the form, and its name, which must
// not be empty, starts every path.
void Validate(const Object& root)
{
    if (root.kind != ObjectKind::Control || root.className.empty())
        throw EFormError("Form description: the root must be a form with a class");
    std::set<std::string> names;
    ValidateObject(root, true, root.name, names);
}

// Exact, case-sensitive match; `color` is left untouched when the name is unknown.
bool LookupColorName(std::string_view name, uint32_t& color)
{
    for (const NamedColor& c : kColors)
        if (name == c.name) {
            color = c.value;
            return true;
        }
    return false;
}

} // namespace form
