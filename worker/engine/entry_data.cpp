/*
 * Unlocks and extracts one entry at a time. Unlock finds a password that passes the check against
 * the entry's encryption header and keeps the cipher for it. Extract then picks a decoder by
 * method and builds the output chain: the CRC stage, then the file stage when writing to disk,
 * then the progress stage. It runs the decoder over the archive bytes and, when the CRC is
 * accepted, renames the pending file into place and sets its time and attributes. Unlock must run
 * before Extract for each entry, since Decode decrypts only when a cipher is left, and
 * AllocateBuffers must succeed before any entry is decoded.
 */
#include "worker/engine/entry_data.h"

#include <algorithm>
#include <new>

#include "core/base/Format.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"
#include "worker/engine/output_path.h"
#include "worker/engine/read_ahead.h"

namespace {

// The byte the encryption header ends with: the CRC's top byte, or for
// entries whose CRC follows the data the MS-DOS time's.
std::uint8_t CheckByte(const LocalEntry& local)
{
    if (local.header.flags & zipfmt::kFlagDataDescriptor)
        return static_cast<std::uint8_t>(local.header.dosTime >> 8);
    return static_cast<std::uint8_t>(local.crc >> 24);
}

} // namespace

// The caller's block and its size are copied out of the options, so FitMemoryBlock can swap in a
// block the component hands over without touching the options. The try count is masked with
// ZP_MAX_PASSWORD_TRIES and the command's password is cut to ZP_MAX_PASSWORD characters, the same
// limits ObtainPassword applies to answers.
EntryData::EntryData(CallbackChannel& channel, FileSystem& files, CodePages& codes, const ExtractionOptions& options,
                     RunTally& tally)
    : channel_(channel), files_(files), codes_(codes), options_(options), tally_(tally),
      outBlock_(options.outBlock), outBlockSize_(options.outBlockSize),
      passwordQuestions_(options.passwordTries & ZP_MAX_PASSWORD_TRIES),
      currentPassword_(options.password.substr(0, ZP_MAX_PASSWORD))
{
}

EntryData::~EntryData() = default;

bool EntryData::AllocateBuffers()
{
    // Allocation uses nothrow new, so a shortage shows as a null pointer and is reported by a
    // numbered message instead of an exception; the input buffer gets one byte beyond kInputSize.
    input_.reset(new (std::nothrow) std::uint8_t[kInputSize + 1]);
    if (!input_) {
        channel_.Message(report::kNoMemoryForInput, " out of memory");
        return false;
    }
    // The window gets four bytes beyond kWindowSize; both this buffer and the conversion buffer
    // share one report, so either failing gives the same message.
    window_.reset(new (std::nothrow) std::uint8_t[kWindowSize + 4]);
    converted_.reset(new (std::nothrow) std::uint8_t[2 * kWindowSize]);
    if (!window_ || !converted_) {
        channel_.Message(report::kNoMemoryForOutput, " out of memory");
        return false;
    }
    return true;
}

// ---- Passwords ------------------------------------------------------------

std::optional<EntryOutcome> EntryData::Unlock(const std::string& name, const LocalEntry& local,
                                              ArchiveSource& source)
{
    // The previous entry's cipher is dropped first, so a plain entry after an encrypted one is not
    // run through it, since Decode decrypts whenever cipher_ is set.
    cipher_.reset();
    if ((local.header.flags & zipfmt::kFlagEncrypted) == 0)
        return std::nullopt;
    if (ObtainPassword(name, local, source))
        return std::nullopt;
    // Every encrypted entry that ObtainPassword did not open counts here, including one whose
    // header could not be read or one met when no questions are allowed. The skip report is sent
    // here, so the Skipped outcome is passed on without another report.
    ++badPasswords_;
    ReportSkipped(channel_, tally_, name, ZP_SKIP_BAD_PASSWORD, 0);
    return EntryOutcome::Skipped();
}

bool EntryData::TestPassword(const std::string& password, const TraditionalCipher::Header& header,
                             std::uint8_t check)
{
    // The header is copied before each check, so the second try starts from the bytes as read. The
    // cipher kept is the object that ran the check, and Decode reads the data from just past the
    // encryption header. With skipChecks the first password is kept even when the check byte does
    // not match.
    TraditionalCipher typed(password);
    TraditionalCipher::Header h = header;
    if (typed.CheckHeader(h, check) || options_.skipChecks) {
        cipher_ = typed;
        return true;
    }
    // A password typed here in ANSI, used by an MS-DOS program in OEM.
    if (HasHighBytes(password)) {
        const std::string oem = codes_.AnsiToOem(password);
        // The converted password is tried only when conversion changes it, so a password that
        // converts to itself is not checked twice.
        if (oem != password) {
            TraditionalCipher converted(oem);
            h = header;
            if (converted.CheckHeader(h, check)) {
                cipher_ = converted;
                return true;
            }
        }
    }
    return false;
}

bool EntryData::ObtainPassword(const std::string& name, const LocalEntry& local, ArchiveSource& source)
{
    // With no questions allowed, not even the command's password is tried, so every encrypted
    // entry is skipped.
    if (passwordQuestions_ == 0)
        return false;
    TraditionalCipher::Header header{};
    // The encryption header sits at the start of the entry's data; a failed read counts as a wrong
    // password.
    if (!source.ReadAt(local.dataPos, header.data(), header.size()))
        return false;
    const std::uint8_t check = CheckByte(local);

    // The command's password is taken up once, at the first encrypted entry. After that,
    // havePassword_ refers to the current password, whether it came from the command or from the
    // last answer, and that password is tried on each entry before anyone is asked.
    if (firstEncrypted_) {
        firstEncrypted_ = false;
        if (!currentPassword_.empty())
            havePassword_ = true;
    }
    if (havePassword_ && TestPassword(currentPassword_, header, check))
        return true;
    // After a no-to-all answer, entries that the current password does not open are skipped
    // without asking.
    if (noMoreQuestions_)
        return false;

    // Each question sends the number of tries still offered in Arg1, and the component may lower
    // it in its answer. limit takes the smaller of that and the remaining attempts, and the next
    // offer is one less. Example: starting at 3, with Arg1 returned unchanged and wrong passwords
    // given, the offers go 3, 2, 1 and the loop ends after the third question, unless attempts or
    // a stop end it sooner.
    int offered = passwordQuestions_;
    int attempts = ZP_MAX_PASSWORD_TRIES;
    do {
        channel_.ClearArguments();
        channel_.Record().Arg1 = offered;
        channel_.Record().ItemText = name.c_str();
        channel_.Send(ZP_ACTION_PASSWORD);
        const std::int32_t answer = channel_.Record().ActionCode;
        // Any code at or below no-to-all ends the questions for the rest of the run; with attempts
        // set to 1, this loop ends after the current round.
        if (answer <= ZP_ANSWER_NO_TO_ALL) {
            noMoreQuestions_ = true;
            attempts = 1;
        }
        const int limit = std::min(attempts, static_cast<int>(channel_.Record().Arg1 & ZP_MAX_PASSWORD_TRIES));
        if (answer == ZP_ANSWER_YES) {
            // The reply is cut to ZP_MAX_PASSWORD characters and becomes the current password even
            // if it fails the check, so the next entry tries it first.
            currentPassword_ = channel_.Reply().substr(0, ZP_MAX_PASSWORD);
            havePassword_ = true;
            if (TestPassword(currentPassword_, header, check))
                return true;
        }
        offered = limit - 1;
    } while (offered > 0 && --attempts > 0 && !channel_.Stopped());
    return false;
}

// ---- Data -----------------------------------------------------------------

EntryOutcome EntryData::Extract(const CentralEntry& entry, const LocalEntry& local, const std::string& name,
                                const Target& target, ArchiveSource& archive)
{
    std::unique_ptr<EntryDecoder> decoder = MakeEntryDecoder(local.header.method);
    // An unknown method is an entry warning rather than a run-ending report, so the run goes on
    // with the next entry.
    if (!decoder) {
        channel_.Message(0, "Error unzipping files - unknown method");
        return EntryOutcome::Of(kEntryWarning);
    }
    if (decoder->Init(local.header.flags, local.size) == EntryDecoder::Result::OutOfMemory)
        return EntryOutcome::Of(kEntryNoMemory);
    // For memory output, the block is checked before any file or stage is set up.
    if (options_.ToMemory()) {
        if (const std::optional<EntryOutcome> unfit = FitMemoryBlock(local))
            return *unfit;
    }

    // The output stages, from the last one back: progress, the file, the CRC.
    ProgressStage progress(channel_);
    // The stages are declared in chain order so each one outlives the stage that points to it: crc
    // forwards to fileStage or progress, and fileStage holds file and progress, which are both
    // destroyed after it.
    std::optional<PendingFile> file;
    std::optional<FileStage> fileStage;
    if (options_.ToFile()) {
        file.emplace(files_);
        if (const std::optional<EntryOutcome> failed = OpenOutput(target, *file))
            return *failed;
        const LineEndConversion mode = options_.lineEnds;
        // Example: with TextEntries, an entry whose internal attributes have bit 0 set gets the
        // conversion buffer and one without it does not; All gives it to every entry, and any
        // other mode to none.
        const bool convert = mode == LineEndConversion::TextEntries ? (entry.header.internalAttributes & 1) != 0
                                                                    : mode == LineEndConversion::All;
        fileStage.emplace(*file, progress, convert ? converted_.get() : nullptr);
    }
    CrcStage crc(fileStage ? static_cast<OutputStage*>(&*fileStage) : &progress);

    const EntryOutcome decoded = Decode(local, *decoder, crc, archive);
    // A decoding failure or a stop returns before the CRC check, so the file is never placed.
    if (!decoded.IsDone())
        return decoded; // a file output is deleted with file
    const EntryOutcome checked = CheckCrc(name, local, crc.Value());
    // A CRC warning, given for any answer other than yes or no-to-all, still puts the file in
    // place and returns the warning; a data error returns here, before placement.
    if (checked.Failed() && checked.Result() != kEntryWarning)
        return checked;
    if (file) {
        if (const std::optional<EntryOutcome> failed = PlaceOutput(entry, local, name, target, *file))
            return *failed;
    }
    return checked;
}

std::optional<EntryOutcome> EntryData::FitMemoryBlock(const LocalEntry& local)
{
    // A block of exactly the entry's size is used as it is; any other size, larger or smaller,
    // goes through the checks below.
    if (outBlockSize_ == local.size)
        return std::nullopt;
    // In stream mode the component sizes its block on request; in memory
    // mode its block was sized from the directory and must fit.
    if (!options_.fromMemory)
        return EntryOutcome::Of(kEntryOutputError);
    // The component is asked for a block of local.size bytes and must answer yes with a non-null
    // block at least that large.
    channel_.ClearArguments();
    channel_.Record().Size = local.size;
    channel_.Send(ZP_ACTION_BLOCK_SIZE);
    const ZpCallbackRecord& r = channel_.Record();
    if (r.ActionCode != ZP_ANSWER_YES || r.Data == nullptr || r.Size < static_cast<std::int64_t>(local.size))
        return EntryOutcome::Of(kEntryOutputError);
    outBlock_ = static_cast<std::uint8_t*>(r.Data);
    // The size recorded is the entry's, not the size the component gave. A following entry of the
    // same size therefore reuses this block without asking, and any other size asks again.
    outBlockSize_ = local.size;
    return std::nullopt;
}

std::optional<EntryOutcome> EntryData::OpenOutput(const Target& target, PendingFile& file)
{
    // A folder in the way cannot be replaced by the file.
    std::uint32_t error = 0;
    // The folder check comes first, so Create is never called on a path that is a folder; the
    // error Create fills in is not part of the message.
    if (files_.Query(target.path).kind == PathState::Folder || !file.Create(target.path, error)) {
        channel_.Message(0, Format("Error opening file %s for write", target.path.c_str()));
        return EntryOutcome::Of(kEntryOutputError);
    }
    return std::nullopt;
}

EntryOutcome EntryData::Decode(const LocalEntry& local, EntryDecoder& decoder, OutputStage& output,
                               ArchiveSource& archive)
{
    std::uint64_t position = local.dataPos;
    std::uint64_t length = local.compressedSize;
    // Unlock already read the encryption header, so an encrypted entry's data starts
    // kEncryptionHeaderSize bytes later and is that many bytes shorter than compressedSize.
    if (local.header.flags & zipfmt::kFlagEncrypted) {
        position += zipfmt::kEncryptionHeaderSize;
        length -= zipfmt::kEncryptionHeaderSize;
    }
    EntrySource source(archive, position, length);
    std::optional<CipherStage> cipher;
    if (cipher_)
        cipher.emplace(source, *cipher_);
    InputStage& stored = cipher ? static_cast<InputStage&>(*cipher) : source;
    // A large entry's reading and decryption overlap its decoding. The
    // thread has the archive to itself until ahead is gone, on every way
    // out of here: nothing below reads the archive meanwhile. Without a
    // thread the entry is read as a small one.
    std::optional<ReadAheadStage> ahead;
    // Example: an encrypted entry of 300 KB is past the 256 KB threshold and gets the thread,
    // while a plain entry of that size is read on this thread. A thread that fails to start is
    // dropped, and the stored stage is read directly.
    if (length > (cipher ? kReadAheadEncryptedAbove : kReadAheadPlainAbove)) {
        ahead.emplace(stored, kInputSize, kReadAheadPieces);
        if (!ahead->Start())
            ahead.reset();
    }
    InputStage& input = ahead ? static_cast<InputStage&>(*ahead) : stored;

    // Output goes to the caller's block directly (which then is the
    // decoder's window) or through the 32 KB window.
    DecodeBuffers buffers;
    buffers.input = input_.get();
    buffers.inputSize = kInputSize;
    buffers.window = window_.get();
    buffers.windowSize = kWindowSize;
    buffers.block = options_.ToMemory() ? outBlock_ : nullptr;
    switch (RunDecoder(input, decoder, output, local.size, buffers)) {
    case DecodeEnd::Done:
        return EntryOutcome::Done();
    case DecodeEnd::ReadFailed:
        return EntryOutcome::EndRun(report::kReadFailed);
    case DecodeEnd::DataError:
        channel_.Message(0, "Error unzipping files");
        return EntryOutcome::Of(kEntryDataError);
    case DecodeEnd::NoMemory:
        channel_.Message(0, "Error unzipping files");
        return EntryOutcome::Of(kEntryNoMemory);
    case DecodeEnd::WriteFailed:
        channel_.ErrorReport(report::kWriteFailed);
        return EntryOutcome::Of(kEntryOutputError);
    // Every result except Stopped returns inside the switch; a stop ends the run with a report
    // that says whether it came inside a stored entry or inside an entry of any other method.
    case DecodeEnd::Stopped:
        break;
    }
    return EntryOutcome::EndRun(local.header.method == zipfmt::kStored ? report::kAbortedStored
                                                                       : report::kAbortedInflate);
}

std::optional<EntryOutcome> EntryData::PlaceOutput(const CentralEntry& entry, const LocalEntry& local,
                                                   const std::string& name, const Target& target, PendingFile& file)
{
    // The time goes with the file through the rename; the attributes are
    // the target's own and follow it.
    SetTime(file.File(), local);
    // No folder on the way may have become a link since it was found: the
    // rename would put the file where the link leads.
    for (const FolderOnTheWay& folder : target.folders) {
        if (!folder.held->StillPlain()) {
            ReportLink(channel_, folder.path, name);
            return EntryOutcome::Of(kEntryOutputError);
        }
    }
    std::uint32_t error = 0;
    if (!file.PutInPlace(target.path, error)) {
        // As a file that could not be deleted always was: the system's
        // reason at the verbose level.
        channel_.Verbose(files_.ErrorText(error));
        return EntryOutcome::Of(kEntryOutputError);
    }
    // Attributes are set by path on the renamed file; a failure there is only a warning and does
    // not change the outcome.
    SetAttributes(entry, target.path);
    return std::nullopt;
}

void EntryData::SetTime(OutputFile& file, const LocalEntry& local)
{
    // A failed step in setting the time is reported with that step's error number; the entry still
    // counts as extracted.
    const TimeResult time = file.SetModifiedTime(local.header.dosDate, local.header.dosTime);
    switch (time.failed) {
    case TimeStep::None: break;
    case TimeStep::DosDateTime: channel_.Message(0, Format("DosDateTime failed: %u", time.error)); break;
    case TimeStep::LocalFileTime: channel_.Message(0, Format("LocalFileTime failed: %u", time.error)); break;
    case TimeStep::CreateFile: channel_.Message(0, Format("CreateFile error %u when trying set filetime", time.error)); break;
    case TimeStep::SetFileTime: channel_.Message(0, Format("SetFileTime failed: %u", time.error)); break;
    }
}

void EntryData::SetAttributes(const CentralEntry& entry, const std::string& path)
{
    // Only the low byte of the external attributes is kept, bit 0x20 is added and bit 0x80 is
    // cleared. Example: 0x81 becomes 0xA1 and then 0x21, and 0x01 becomes 0x21.
    const std::uint32_t attributes = ((entry.header.externalAttributes & 0xFF) | 0x20) & 0x7F;
    std::uint32_t error = 0;
    if (!files_.SetAttributes(path, attributes, error))
        channel_.Send(kWarning, Format("(%u): could not set file attributes", error));
}

EntryOutcome EntryData::CheckCrc(const std::string& name, const LocalEntry& local, std::uint32_t crc)
{
    // With skipChecks, any CRC passes.
    if (crc == local.crc || options_.skipChecks)
        return EntryOutcome::Done();
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    // The CRCs travel as signed 32-bit values, so a CRC above 0x7FFFFFFF arrives negative.
    channel_.Record().Arg1 = static_cast<std::int32_t>(crc);
    channel_.Record().Arg2 = static_cast<std::int32_t>(local.crc);
    channel_.Send(ZP_ACTION_CRC_ERROR);
    const std::int32_t answer = channel_.Record().ActionCode;
    if (answer == ZP_ANSWER_YES)
        return EntryOutcome::Done();
    // Refused: the output is deleted (a file output was never put in place).
    if (answer == ZP_ANSWER_NO_TO_ALL)
        return EntryOutcome::Of(kEntryDataError);
    // Any other answer keeps the output with a warning and a message; a second message is added
    // only for an encrypted entry.
    channel_.Message(0, Format("After extraction, file %s had a CRC error", name.c_str()));
    if (local.header.flags & zipfmt::kFlagEncrypted)
        channel_.Message(0, Format("May be Bad Password for file: %s", name.c_str()));
    return EntryOutcome::Of(kEntryWarning);
}
