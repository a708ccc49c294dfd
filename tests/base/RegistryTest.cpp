// The registry class the setup reads and writes its key with: texts and
// integers round-trip, wrong types and failed writes raise the registry
// layer's errors with the value's name, absent values read as empty text,
// keys open with or without creating, and a key goes with its sub-keys.
//
// Works below HKEY_CURRENT_USER\Software\ZpRegistryTest, removed afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "base/Registry.h"

namespace {

// Root of every key the tests make below HKEY_CURRENT_USER; SetUp and TearDown delete it.
constexpr char kBase[] = "Software\\ZpRegistryTest";
// Two levels below kBase, so OpenKey with creating must also make the keys between them.
constexpr char kKey[] = "Software\\ZpRegistryTest\\Corvenna Corp\\ERP";

class RegistryTest : public ::testing::Test {
protected:
    // Clears what an interrupted earlier run may have left, so opening kKey without creating fails
    // at the start of each test.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kBase); }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kBase);
        RegDeleteKeyA(HKEY_CURRENT_USER, kBase);
    }

    // Stores raw bytes of any type, the way another program might.
    static void SetRaw(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key;
        // Creates kKey and any missing parents. An ASSERT in this void helper returns only from
        // the helper, not from the calling test.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is passed as given, so a text can be stored without its terminator or with
        // extra ones.
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    // Returns the message of an ERegistryException thrown by fn, or "(no error)" when fn returns
    // normally; any other exception passes through.
    static std::string ErrorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return "(no error)";
    }
};

TEST_F(RegistryTest, OpensWithOrWithoutCreating)
{
    Registry reg(HKEY_CURRENT_USER);
    // Without creating, opening a missing key fails and leaves no current key.
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    ASSERT_TRUE(reg.OpenKey(kKey, true)) << "creates the key and the keys above it";
    reg.CloseKey();
    EXPECT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_TRUE(reg.OpenKeyReadOnly(kKey));
}

TEST_F(RegistryTest, TextsAndIntegersRoundTrip)
{
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("AppPath", "D:\\Apps\\Acc");
    reg.WriteString("Empty", "");
    // Integers are stored as REG_DWORD and texts as REG_SZ, which the raw queries below confirm;
    // -5 reads back as -5.
    reg.WriteInteger("DisableDHCPMediaSense", 1);
    reg.WriteInteger("Negative", -5);
    EXPECT_EQ(reg.ReadString("AppPath"), "D:\\Apps\\Acc");
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_EQ(reg.ReadInteger("DisableDHCPMediaSense"), 1);
    EXPECT_EQ(reg.ReadInteger("Negative"), -5);
    EXPECT_TRUE(reg.ValueExists("Empty"));
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.ReadString("Missing"), "") << "an absent value reads as empty text";

    DWORD type = 0;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegQueryValueExA(key, "DisableDHCPMediaSense", nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    RegQueryValueExA(key, "AppPath", nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(type, DWORD(REG_SZ));
    RegCloseKey(key);
}

TEST_F(RegistryTest, TextsAsOtherProgramsStoreThem)
{
    // The 11 bytes cover the characters only, so ReadString must stop at the stored size instead
    // of relying on a terminator.
    SetRaw("Unterminated", REG_SZ, "C:\\Corvenna", 11);       // no terminator stored
    SetRaw("Expandable", REG_EXPAND_SZ, "%TEMP%\\x", 9);        // read as stored, not expanded
    // Six bytes, "C:\A" followed by two terminators; the text read back stops at the first one.
    SetRaw("TwoTerminators", REG_SZ, "C:\\A\0\0", 6);
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadString("Unterminated"), "C:\\Corvenna");
    EXPECT_EQ(reg.ReadString("Expandable"), "%TEMP%\\x");
    EXPECT_EQ(reg.ReadString("TwoTerminators"), "C:\\A");
}

TEST_F(RegistryTest, WrongTypesAndFailedWritesRaiseTheRegistryErrors)
{
    const DWORD five = 5;
    SetRaw("Number", REG_DWORD, &five, sizeof five);
    SetRaw("Bytes", REG_BINARY, "ab", 2);
    SetRaw("Text", REG_SZ, "x", 2);
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(ErrorOf([&] { reg.ReadString("Number"); }), "Invalid data type for 'Number'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadString("Bytes"); }), "Invalid data type for 'Bytes'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Text"); }), "Invalid data type for 'Text'");
    // Unlike ReadString, which returns empty text for an absent value, ReadInteger raises the type
    // error for a missing value, just as it does for the REG_SZ value.
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Missing"); }), "Invalid data type for 'Missing'");
    // Opened for reading only: writing is refused by the system.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("AppPath", "C:\\x"); }), "Failed to set data for 'AppPath'");
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Flag", 1); }), "Failed to set data for 'Flag'");
    reg.CloseKey();
    // After CloseKey there is no key to write to, and the write fails with the same message.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("AppPath", "C:\\x"); }), "Failed to set data for 'AppPath'")
        << "no key open";
}

TEST_F(RegistryTest, DeleteKeyTakesTheSubKeysAndLeavesTheParents)
{
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(std::string(kKey) + "\\Ostrakine\\Deeper", true));
    reg.WriteString("AppPath", "C:\\Corvenna");
    reg.CloseKey();
    // Deleting the middle key also removes Deeper below it, while kKey above it stays.
    EXPECT_TRUE(reg.DeleteKey(std::string(kKey) + "\\Ostrakine"));
    EXPECT_FALSE(reg.OpenKeyReadOnly(std::string(kKey) + "\\Ostrakine"));
    EXPECT_TRUE(reg.OpenKeyReadOnly(kKey)) << "the parent stays";
    reg.CloseKey();
    EXPECT_FALSE(reg.DeleteKey(std::string(kKey) + "\\Ostrakine")) << "already gone";
    EXPECT_FALSE(reg.DeleteKey("")) << "never the root key";
}

} // namespace
