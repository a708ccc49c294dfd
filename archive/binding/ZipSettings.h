// The component's settings as one value. The component (ZipPilot.h) holds
// the one the caller sets; at the start of every operation it hands it whole
// to the working object (TZPWorker::UseSettings), which works with that
// copy: an extraction spends its pattern list, a Clear forgets the password.
// The command record the worker library reads is filled from it in one
// place (ZipExtract.cpp).
//
// What crosses to the worker library is cut to the limits both sides keep
// (worker/protocol/ZpRecords.h) by ClampPassword and ClampPasswordTries, on
// this side only here.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip/ZipDirEntry.h"
#include "worker/protocol/ZpRecords.h"

// A list of 8-bit strings (FSpecArgs, FSpecArgsExcl).
using TZipStrings = std::vector<std::string>;

// ExtrOptions: one bit per member.
enum ExtrOptsEnum : std::uint8_t {
    ExtrDirNames = 0,
    ExtrOverWrite = 1,
    ExtrFreshen = 2,
    ExtrUpdate = 3,
    ExtrForceDirs = 4,
    ExtrTest = 5,
};
using ExtrOpts = std::uint8_t;
constexpr ExtrOpts ExtrBit(ExtrOptsEnum e) { return static_cast<ExtrOpts>(1u << e); }

// How deleted entries go (deleting is not built; kept for the setting).
enum TDeleteOpts : std::uint8_t { htdFinal = 0, htdAllowUndo = 1 };

// Self-extractor settings: stored, not used by this component.
enum TZipSFXOverWriteMode : std::uint8_t { OvrConfirm = 0, OvrAlways = 1, OvrNever = 2 };
using SFXOpts = std::uint32_t;
constexpr SFXOpts SFXCheckSize = 1u << 0;  // the one option the component sets itself

// AddStoreSuffixes: extensions of files that adding stores uncompressed.
// assEXT stands for the extensions listed in ExtAddStoreSuffixes.
constexpr std::uint32_t kAddStoreSuffixCount = 27;
constexpr std::uint32_t assEXT = 18;
constexpr std::uint32_t kAddStoreSuffixesDefault = ((1u << kAddStoreSuffixCount) - 1) & ~(1u << assEXT);

// A password as the worker takes it: its first ZP_MAX_PASSWORD characters.
inline std::string ClampPassword(std::string_view password)
{
    return std::string(password.substr(0, ZP_MAX_PASSWORD));
}

// A count of password tries as the worker keeps it (four bits).
constexpr std::uint32_t ClampPasswordTries(std::uint32_t tries)
{
    return std::min<std::uint32_t>(tries, ZP_MAX_PASSWORD_TRIES);
}

struct TZipSettings {
    // The published properties, in streamed order. Those of operations the
    // component keeps but does not perform (adding, deleting, spanning,
    // self-extractors) are stored and handed on like the others.
    std::int32_t AddCompLevel = 9;
    double AddFrom = 0;                  // a date-time
    std::uint32_t AddOptions = 0;        // set of 18 flags
    std::uint32_t AddStoreSuffixes = kAddStoreSuffixesDefault;
    CPOpts CodePage = cpAuto;
    bool ConfirmErase = true;
    bool DllLoad = false;                // keep the worker library loaded between operations
    std::string DLLDirectory;
    std::string ExtAddStoreSuffixes;     // "TXT:.log;doc"
    std::string ExtrBaseDir;
    ExtrOpts ExtrOptions = 0;
    TZipStrings FSpecArgs;
    TZipStrings FSpecArgsExcl;
    TDeleteOpts HowToDelete = htdAllowUndo;
    std::uint32_t KeepFreeOnAllDisks = 0;
    std::uint32_t KeepFreeOnDisk1 = 0;
    std::string Language;
    std::int32_t MaxVolumeSize = 0;
    std::int32_t MinFreeVolumeSize = 65536;
    std::string Password;
    std::string RootDir;
    std::string SFXCaption = "Self-extracting Archive";
    std::string SFXCommandLine;
    std::string SFXDefaultDir;
    std::vector<std::uint8_t> SFXIcon;   // an .ico file's bytes; empty for the default icon
    std::string SFXLanguage = "US";
    std::string SFXMessage;
    SFXOpts SFXOptions = SFXCheckSize;
    TZipSFXOverWriteMode SFXOverWriteMode = OvrConfirm;
    std::string SFXPath;
    std::uint8_t SpanOptions = 0;        // set of 4 flags
    std::string TempDir;
    bool Trace = false;
    bool Unattended = false;
    bool UseDirOnlyEntries = false;
    bool Verbose = false;

    // Besides the properties: the window that owns the worker's dialogs,
    // and the copy buffer of spanning and copying.
    HWND Handle = nullptr;
    std::int32_t BufSize = 65536;

    // PasswordReqCount: above what the worker counts is stored as that.
    std::uint32_t PasswordReqCount() const noexcept { return passwordReqCount_; }
    void SetPasswordReqCount(std::uint32_t tries) noexcept { passwordReqCount_ = ClampPasswordTries(tries); }

private:
    std::uint32_t passwordReqCount_ = 1;
};
