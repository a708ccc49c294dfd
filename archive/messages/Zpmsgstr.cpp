/*
 * Looks up numbered message texts, preferring the table of the selected language over the built-in
 * one. One process-wide state, guarded by a mutex, holds the built-in table (decoded on first
 * use), the selected language table, and that table's number and name. SetZipLanguage replaces the
 * selection, and ZipLoadStr and GetZipLanguage read it. Language tables come from a data resource
 * in this module or, when it has none, in the program. Texts are returned in the ANSI code page.
 */
#include "archive/messages/Zpmsgstr.h"

#include <windows.h>

#include <mutex>

#include "core/base/Format.h"
#include "base/Text.h"
#include "archive/messages/builtin_messages.h"
#include "core/messages/language_records.h"

namespace {

constexpr WORD kLanguageResourceId = 11610;
constexpr const char* kDefaultLanguageText = "US: default";
// Returned as it is, whatever info asks for, when an index goes past the resource's records.
constexpr const char* kNoSuchLanguage = "><";

struct MessageState {
    std::mutex lock;
    TableImage builtin;  // decoded when first needed
    TableImage language; // empty when no language is selected
    std::uint16_t number = 0;
    std::string name;
};

MessageState& State()
{
    // A function-local static, built on the first call; C++ makes its initialization thread-safe.
    static MessageState state;
    return state;
}

struct ResourceBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

ResourceBytes LanguageResourceOf(HMODULE module)
{
    ResourceBytes bytes;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kLanguageResourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!found)
        return bytes;
    // Resources stay mapped as long as their module: nothing to free.
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // If loading or locking fails, data stays null and size stays 0, which callers treat as no
    // resource.
    if (data) {
        bytes.data = static_cast<const std::uint8_t*>(data);
        bytes.size = SizeofResource(module, found);
    }
    return bytes;
}

// The module this code is linked into: the program, or a library that
// carries the component.
HMODULE ThisModule()
{
    HMODULE module = nullptr;
    // Finds the module that contains this function's own address without taking a reference, so
    // nothing needs freeing; on failure module stays null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Ours first; a library without one uses its program's.
ResourceBytes FindLanguageResource()
{
    HMODULE own = ThisModule();
    ResourceBytes bytes = LanguageResourceOf(own);
    HMODULE program = GetModuleHandleW(nullptr);
    // The comparison keeps the same module from being searched twice when this code is linked into
    // the program itself.
    if (!bytes.data && program != own)
        bytes = LanguageResourceOf(program);
    return bytes;
}

std::string Lookup(MessageState& state, int id)
{
    std::string text;
    if (!state.language.empty())
        text = FindInTable(state.language, id);
    // A message missing from the language table falls back to the built-in text, whose table is
    // decoded here on first need, under the caller's lock.
    if (text.empty()) {
        if (state.builtin.empty())
            LoadTable(state.builtin, kBuiltinMessageRecord, kBuiltinMessageRecordSize);
        text = FindInTable(state.builtin, id);
    }
    return text;
}

} // namespace

std::string FindInTable(const TableImage& table, int id)
{
    const std::u16string text = FindInTableUtf16(table, id);
    // The UTF-16 text is copied unit by unit into a wstring, which is 16-bit on Windows, and then
    // converted to the ANSI code page.
    return WideToAnsi(std::wstring(text.begin(), text.end()));
}

std::string ZipLoadStr(int id)
{
    std::string text;
    try {
        MessageState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        text = Lookup(state, id);
    } catch (...) {
        // Out of memory while decoding: fall through to the placeholder.
    }
    // An unknown number never gives an empty string: id 500, for example, gives "Resource missing
    // for 500".
    if (text.empty())
        text = "Resource missing for " + std::to_string(id);
    return text;
}

std::string ZipFmtLoadStr(int id, std::initializer_list<FormatArg> args)
{
    return FormatMessageText(ZipLoadStr(id), args.begin(), args.size());
}

std::string ZipFmtLoadStr(int id, const std::vector<FormatArg>& args)
{
    return FormatMessageText(ZipLoadStr(id), args.data(), args.size());
}

std::string SetZipLanguage(std::string_view lang)
{
    try {
        MessageState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // The selection is cleared first, so every early return leaves only the built-in table in
        // use and returns an empty name.
        state.language.clear();
        state.number = 0;
        state.name.clear();

        const LanguageRequest request = ParseLanguageRequest(lang);
        std::uint32_t number = request.number;
        switch (request.kind) {
        case LanguageRequest::Kind::None:
            return {};
        case LanguageRequest::Kind::UserDefault:
            // The language part of the locale; the sort order above it does
            // not choose a table.
            number = LANGIDFROMLCID(GetUserDefaultLCID());
            break;
        case LanguageRequest::Kind::Name:
        case LanguageRequest::Kind::Number:
            break;
        }
        // The built-in language needs no table, so Lookup goes on using the built-in one.
        if (IsBuiltinLanguage(request.name, number))
            return {};

        const ResourceBytes resource = FindLanguageResource();
        if (!resource.data)
            return {};
        const std::vector<TableRecordInfo> records = ListTableRecords(resource.data, resource.size);
        const int match = MatchLanguageRecord(records, number, request.name);
        if (match < 0)
            return {};
        const TableRecordInfo& record = records[static_cast<std::size_t>(match)];
        TableImage table;
        const std::uint16_t loaded = LoadTable(table, resource.data, resource.size, record.offset);
        // A number of 0 means the record could not be decoded.
        if (loaded == 0)
            return {};
        state.language = std::move(table);
        state.number = loaded;
        // The record's own spelling, whether it was chosen by name or number.
        state.name = record.name;
        return state.name;
    } catch (...) {
        return {};
    }
}

std::string GetZipLanguage(int index, int info)
{
    try {
        std::string text = kDefaultLanguageText;
        // These defaults apply to index 0 when no language is selected, and to any negative index.
        int number = static_cast<int>(kBuiltinLanguage);
        if (index == 0) {
            MessageState& state = State();
            std::lock_guard<std::mutex> guard(state.lock);
            if (!state.language.empty()) {
                text = state.name;
                number = state.number;
            }
        } else if (index > 0) {
            text = kNoSuchLanguage;
            number = index % 256;
            const ResourceBytes resource = FindLanguageResource();
            const std::vector<TableRecordInfo> records = ListTableRecords(resource.data, resource.size);
            // Indexes count the resource's records from 1, so index 1 is records[0].
            if (static_cast<std::size_t>(index) <= records.size()) {
                text = records[static_cast<std::size_t>(index) - 1].name;
                number = records[static_cast<std::size_t>(index) - 1].language;
            }
        }
        if (text == kNoSuchLanguage || info == 0)
            return text;
        if (info == -1)
            return Format("0x%04X", static_cast<unsigned>(number) & 0xFFFFu);
        // 1024 is LANG_USER_DEFAULT: neutral language, default sublanguage.
        const LCID locale = (number <= 0 || number == 1024) ? LOCALE_USER_DEFAULT : static_cast<LCID>(number);
        char buffer[1024];
        const int length = GetLocaleInfoA(locale, static_cast<LCTYPE>(info), buffer, sizeof buffer);
        // The returned length includes the terminating null, hence the minus one; 0 (failure or an
        // unknown info value) gives an empty string.
        return length > 0 ? std::string(buffer, static_cast<std::size_t>(length) - 1) : std::string();
    } catch (...) {
        return {};
    }
}
