// The form description: a window with its controls and their properties, as
// a tree. The build compiles it from a readable source (tools/mkform) into
// the binary form that the program carries as a resource; the toolkit reads
// that back and builds the window from it. Portable: the form compiler runs
// on the build machine and shares the codec and the property table.
//
// Binary layout (little-endian):
//   file     := "ZPFD" u8 version(1) object
//   object   := u8 kind(0 control, 1 component) str class str name
//               u16 count property* u16 count object*
//   property := str name u8 type value
//   value    := i32                     (type 1, integer)
//             | u32 length bytes        (type 2, UTF-8 text)
//             | str                     (type 3, identifier)
//             | u16 count str*          (type 4, set of identifiers)
//             | u32 length bytes        (type 5, binary data)
//   str      := u16 length bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Exception.h"

// A form description that cannot be read or does not fit the toolkit.
class EFormError : public Exception {
    using Exception::Exception;
};

namespace form {

enum class ValueType : uint8_t { Integer = 1, String = 2, Ident = 3, Set = 4, Bytes = 5 };

struct Value {
    ValueType type = ValueType::Integer;
    int32_t integer = 0;            // Integer
    std::string text;               // String (UTF-8) and Ident
    std::vector<std::string> items; // Set
    std::vector<uint8_t> bytes;     // Bytes

    static Value Int(int32_t v);
    static Value Str(std::string v);
    static Value Id(std::string v);
    static Value SetOf(std::vector<std::string> v);
    static Value Data(std::vector<uint8_t> v);
};

struct Property {
    std::string name;
    Value value;
};

enum class ObjectKind : uint8_t {
    Control = 0,   // the form itself or one of the toolkit's controls
    Component = 1, // a non-visual component; its class reads its own properties
};

struct Object {
    ObjectKind kind = ObjectKind::Control;
    std::string className;
    std::string name;
    std::vector<Property> properties;
    std::vector<Object> children;

    const Property* Find(std::string_view propertyName) const;
};

std::vector<uint8_t> Encode(const Object& root);
// Reads a whole description; any damage (a length past the end, an unknown
// type, nesting deeper than any form needs, bytes after the end) is an
// EFormError.
Object Decode(const uint8_t* data, size_t size);

// The property table: which classes the toolkit builds and which properties
// each takes, with their types. The compiler checks the source against it
// and the toolkit checks the resource again before it applies anything.
enum class PropertyType {
    Integer, // any 32-bit integer
    String,  // UTF-8 text
    Boolean, // identifier True or False
    Color,   // integer: 0x00bbggrr, or 0xFF0000nn for system colour nn
    Choice,  // identifier, one of the listed choices
    Flags,   // set of identifiers from the listed choices
    Bytes,   // binary data (a picture)
    Handler, // identifier: the name of an event handler of the form
};

struct PropertySpec {
    const char* name;
    PropertyType type;
    const char* choices; // "|"-separated, for Choice and Flags
};

// The class of the root object is the form's own class; the table entry
// for it is looked up with isForm set.
const PropertySpec* FindPropertySpec(std::string_view className, bool isForm, std::string_view propertyName);
bool IsControlClass(std::string_view className);
bool IsContainerClass(std::string_view className);
bool ChoiceAllowed(const PropertySpec& spec, std::string_view choice);

// Checks the whole tree against the table: known classes, known properties
// of the right type, no property twice, controls only inside containers,
// unique names. Throws EFormError naming the object and the property.
void Validate(const Object& root);

// Named colours the source may use instead of numbers.
constexpr uint32_t kSystemColorFlag = 0xFF000000u;
bool LookupColorName(std::string_view name, uint32_t& color);

} // namespace form
