/*
 * Turns a command record into the run's options in one pass, mapping each raw field onto a flag,
 * an enum or an owned copy; the run and its stages then only read the result. Pointers to the spec
 * list and the caller's blocks are kept as given, while the password and folder strings are
 * copied.
 */
#include "worker/engine/extraction_options.h"

#include <cstring>

ExtractionOptions ExtractionOptions::FromCommand(const ZpUnzipCommand& c)
{
    ExtractionOptions o;
    o.testOnly = c.TestOnly != 0;
    o.quiet = c.Quiet == 0 ? Quietness::Normal : c.Quiet < 2 ? Quietness::Brief : Quietness::NoTestSummary;
    o.haveOwnerWindow = c.OwnerWindow != nullptr;
    o.lineEnds = c.TextConversion == 0   ? LineEndConversion::Never
                 : c.TextConversion == 1 ? LineEndConversion::TextEntries
                                         : LineEndConversion::All;
    o.update = c.UpdateOnly != 0;
    o.freshen = c.FreshenOnly != 0;
    o.keepFolderNames = c.KeepDirNames != 0;
    o.overwriteAll = c.OverwriteAll != 0;
    // A positive count with a null list leaves specCount at 0, so nothing later walks a null list;
    // a count of zero or below drops the list.
    o.specs = c.SpecCount > 0 ? c.SpecList : nullptr;
    o.specCount = o.specs != nullptr ? c.SpecCount : 0;
    o.archivePath = c.ArchivePath != nullptr ? c.ArchivePath : "";
    o.toMemory = c.ToMemory != 0;
    o.outBlock = static_cast<std::uint8_t*>(c.OutBlock);
    o.outBlockSize = c.OutBlockSize;
    o.fromMemory = c.FromMemory != 0;
    o.inBlock = c.InBlock;
    o.inBlockSize = c.InBlockSize;
    o.passwordTries = c.PasswordTries;
    // strnlen caps the copy at ZP_MAX_PASSWORD bytes, so a text without its terminator is not read
    // past that; a null text leaves the password empty.
    if (c.PasswordText != nullptr)
        o.password.assign(c.PasswordText, strnlen(c.PasswordText, ZP_MAX_PASSWORD));
    o.nameCodePage = c.NameCodePage == 0 ? cpAuto : c.NameCodePage == 2 ? cpOEM : cpNone;
    // Capped at 260 bytes the same way.
    if (c.ExtractFolder != nullptr)
        o.extractFolder.assign(c.ExtractFolder, strnlen(c.ExtractFolder, 260));
    return o;
}
