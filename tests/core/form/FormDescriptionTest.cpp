// The binary form description and its property table: a tree survives the
// round trip with every kind of value; damaged bytes are refused with an
// EFormError and never read past the end; descriptions that do not fit the
// toolkit are refused before any window is made from them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/form/FormDescription.h"

namespace {

using form::Object;
using form::Value;

// Builds a three-level tree: a form holding a panel that holds an image, plus a non-visual
// component directly under the form. The properties cover non-ASCII UTF-8 text, a negative
// integer, an empty set, identifiers, binary data and a two-item set. kMisfits reaches into this
// tree by position, so reordering properties or children here changes what those cases damage.
Object SampleForm()
{
    Object root;
    root.className = "TSample";
    root.name = "Sample";
    root.properties = {
        {"Caption", Value::Str(u8"Thư mục ứng dụng: ")},
        {"Tag", Value::Int(-7)},
        {"BorderIcons", Value::SetOf({})},
        {"Position", Value::Id("ScreenCenter")},
        {"Color", Value::Int(15595768)},
    };
    Object panel;
    panel.className = "TPanel";
    panel.name = "Panel1";
    panel.properties = {{"Align", Value::Id("Top")}, {"Height", Value::Int(65)}};
    Object image;
    image.className = "TImage";
    image.name = "Image1";
    image.properties = {{"Picture", Value::Data({0x89, 'P', 'N', 'G', 0, 255})}, {"Center", Value::Id("True")}};
    panel.children.push_back(image);
    root.children.push_back(panel);
    // Only this object sets kind; the others keep Object's default, so the round trip also checks
    // that the kind survives.
    Object component;
    component.kind = form::ObjectKind::Component;
    component.className = "TZipPilot";
    component.name = "ZipPilot1";
    component.properties = {{"OnMessage", Value::Id("ZipPilot1Message")}, {"Options", Value::SetOf({"A", "B"})}};
    root.children.push_back(component);
    return root;
}

// Compares field by field and recurses into the children. Every field of each Value is compared
// whatever its type, so even the fields a type leaves unused must come back equal.
void ExpectSame(const Object& a, const Object& b)
{
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.className, b.className);
    EXPECT_EQ(a.name, b.name);
    // ASSERT returns only from this call, so a size mismatch skips the indexing below instead of
    // reading past the shorter list; the caller's loop goes on.
    ASSERT_EQ(a.properties.size(), b.properties.size()) << a.name;
    for (size_t i = 0; i < a.properties.size(); ++i) {
        const form::Property &p = a.properties[i], &q = b.properties[i];
        EXPECT_EQ(p.name, q.name);
        EXPECT_EQ(p.value.type, q.value.type) << p.name;
        EXPECT_EQ(p.value.integer, q.value.integer) << p.name;
        EXPECT_EQ(p.value.text, q.value.text) << p.name;
        EXPECT_EQ(p.value.items, q.value.items) << p.name;
        EXPECT_EQ(p.value.bytes, q.value.bytes) << p.name;
    }
    ASSERT_EQ(a.children.size(), b.children.size()) << a.name;
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSame(a.children[i], b.children[i]);
}

// Validate on the decoded tree also shows that the untouched sample is acceptable, which the
// misfit cases rely on when they change just one thing.
TEST(FormDescription, RoundTripKeepsEveryValue)
{
    const Object form = SampleForm();
    const std::vector<uint8_t> bytes = form::Encode(form);
    const Object back = form::Decode(bytes.data(), bytes.size());
    ExpectSame(form, back);
    EXPECT_NO_THROW(form::Validate(back));
}

// Tries every proper prefix, from zero bytes up to one short of the whole; the full length is left
// out because it decodes.
TEST(FormDescription, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> bytes = form::Encode(SampleForm());
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(form::Decode(bytes.data(), n), EFormError) << "cut at " << n;
}

// The signature takes bytes 0 to 3 and the version byte 4, as the hand-built streams below show.
TEST(FormDescription, DamagedHeadersAndTailsAreRefused)
{
    std::vector<uint8_t> bytes = form::Encode(SampleForm());
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(form::Decode(longer.data(), longer.size()), EFormError) << "bytes after the end";
    std::vector<uint8_t> version = bytes;
    version[4] = 2;
    EXPECT_THROW(form::Decode(version.data(), version.size()), EFormError) << "unknown version";
    std::vector<uint8_t> magic = bytes;
    magic[0] = 'X';
    EXPECT_THROW(form::Decode(magic.data(), magic.size()), EFormError) << "no signature";
}

// Each nine-byte group adds one more level, and nothing follows the last group. The decoder has to
// throw, whether from a depth limit or from running out of input, instead of recursing 100000
// deep.
TEST(FormDescription, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Objects with no properties, each holding the next: kind, class "", name
    // "", no properties, one child.
    std::vector<uint8_t> bytes = {'Z', 'P', 'F', 'D', 1};
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_THROW(form::Decode(bytes.data(), bytes.size()), EFormError);
}

TEST(FormDescription, HugeLengthsAreRefused)
{
    // One property of type text with a length of 4 GiB - 1.
    std::vector<uint8_t> bytes = {'Z', 'P', 'F', 'D', 1, 0, 1, 0, 'T', 1, 0, 'F', 1, 0, 1, 0, 'C', 2, 0xFF, 0xFF, 0xFF, 0xFF};
    // The claimed length is far beyond the few bytes that remain, so the decoder must check it
    // against the input before it allocates or reads.
    EXPECT_THROW(form::Decode(bytes.data(), bytes.size()), EFormError);
}

// Descriptions the toolkit must not build: how each is made from the
// sample, and a word of the error.
struct Misfit {
    const char* name;
    // Applied to a fresh copy of SampleForm in each run.
    std::function<void(Object&)> change;
    // A substring that the error message must contain.
    const char* error;
};

// Lets gtest name the failing parameter in its messages.
std::ostream& operator<<(std::ostream& os, const Misfit& m) { return os << m.name; }

// "flag not offered" changes properties[2], the empty BorderIcons set. "boolean" changes the
// image's Center. "name used twice" gives the image its panel's name, so names must be unique
// across levels, not only among siblings.
const Misfit kMisfits[] = {
    {"unknown property", [](Object& f) { f.properties.push_back({"Colour", Value::Int(1)}); }, "no property Colour"},
    {"property set twice", [](Object& f) { f.properties.push_back({"Tag", Value::Int(1)}); }, "twice"},
    {"text where a number belongs", [](Object& f) { f.properties.push_back({"ClientWidth", Value::Str("467")}); },
     "must be an integer"},
    {"choice not offered", [](Object& f) { f.properties.push_back({"BorderStyle", Value::Id("Thick")}); },
     "cannot be Thick"},
    {"flag not offered", [](Object& f) { f.properties[2].value = Value::SetOf({"Help"}); },
     "cannot hold Help"},
    {"boolean not True or False", [](Object& f) { f.children[0].children[0].properties[1].value = Value::Id("Yes"); },
     "True or False"},
    {"unknown control class", [](Object& f) { f.children[0].className = "TTreeView"; }, "unknown class TTreeView"},
    {"control inside a control",
     [](Object& f) {
         // A control placed under the image, which is itself a control.
         Object inner;
         inner.className = "TLabel";
         inner.name = "Inner";
         f.children[0].children[0].children.push_back(inner);
     },
     "cannot hold the control Inner"},
    {"name used twice", [](Object& f) { f.children[0].children[0].name = "Panel1"; }, "used twice"},
    {"control without a name", [](Object& f) { f.children[0].name.clear(); }, "has no name"},
    {"component inside a panel",
     [](Object& f) {
         // The component is the form's last child, so after the copy, pop_back removes the
         // original and leaves only the copy inside the panel.
         f.children[0].children.push_back(f.children[1]);
         f.children.pop_back();
     },
     "must belong to the form"},
};

class FormMisfits : public ::testing::TestWithParam<Misfit> {};

// Passes only if Validate throws EFormError with the expected words. If it returns, FAIL fires;
// any other exception escapes and fails the test.
TEST_P(FormMisfits, AreRefusedByName)
{
    Object f = SampleForm();
    GetParam().change(f);
    try {
        form::Validate(f);
        FAIL() << "accepted";
    } catch (const EFormError& e) {
        EXPECT_NE(e.Message().find(GetParam().error), std::string::npos) << e.Message();
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, FormMisfits, ::testing::ValuesIn(kMisfits));

} // namespace
