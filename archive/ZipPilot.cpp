/*
 * Implements the archive component's facade. The published settings live in one value that each
 * start hands whole to the owned working object. Every operation runs between Starting and Done,
 * which set and clear the busy flag and the worker's operation state. A call that arrives while
 * busy is refused and remembered in wasBusy_, which later adds the busy bit to GetErrCode and the
 * busy text to GetErrMessage. The activity state moves among inactive, active, pending activation,
 * designing and pending deactivation; Loaded settles pending activation and Done settles pending
 * deactivation.
 */
#include "archive/ZipPilot.h"

#include <algorithm>

#include "archive/reporting/Ziputils.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"

namespace {

// Refusals of the bracket.
constexpr std::int32_t kRefusedLoading = -256;
constexpr std::int32_t kRefusedInactive = -255;
constexpr std::int32_t kRefusedUnexpected = -9;

// GetErrCode adds this bit after a refused reentry; TheErrorCode's mask keeps only the bits below
// it, so it strips this one again.
constexpr std::int32_t kBusyBit = 0x4000000;

// Activity states.
constexpr std::int32_t kInactive = 0;
constexpr std::int32_t kActive = 1;
constexpr std::int32_t kActivatePending = 2;
// This state is nonzero, so GetActive reports true in a designer, while IsLoading stays true and
// every bracket is refused with kRefusedLoading.
constexpr std::int32_t kDesigning = 3;
// The only negative state, set by SetActive(false) during an operation; Done tests activity_ < 0
// to complete it.
constexpr std::int32_t kDeactivatePending = -1;

} // namespace

TCustomZipPilot::TCustomZipPilot(HWND ownerWindow, TZipPilotCreation creation)
    : worker_(std::make_unique<TZPWorker>(this))
{
    settings_.Handle = ownerWindow;
    // Only Running makes the worker active at once; Loading leaves that to Loaded, and Designing
    // never does it.
    switch (creation) {
    case TZipPilotCreation::Designing:
        designing_ = true;
        activity_ = kDesigning;
        break;
    case TZipPilotCreation::Loading:
        loading_ = true;
        activity_ = kActivatePending;
        break;
    case TZipPilotCreation::Running:
        activity_ = kActive;
        worker_->SetActive(true);
        break;
    }
}

TCustomZipPilot::~TCustomZipPilot()
{
    worker_->SetActive(false);
}

void TCustomZipPilot::Loaded()
{
    loading_ = false;
    // In a designer IsLoading stays true through designing_, so any start would be refused anyway.
    if (designing_) {
        worker_->SetActive(false);
        return;
    }
    SetZipLanguage(settings_.Language);
    // Activation is tried only when it is still pending, that is, when no SetActive(false) arrived
    // while loading; a refused or failed start falls through and leaves the worker inactive.
    if (activity_ == kActivatePending && Starting() == 0) {
        // Starting made the working object active, which ran the listing of
        // a ZipFileName read from the resource.
        activity_ = kActive;
        worker_->SetActive(true);
        // Closes the bracket that the successful Starting opened.
        Done();
        return;
    }
    worker_->SetActive(false);
}

std::int32_t TCustomZipPilot::Starting()
{
    if (IsLoading())
        return kRefusedLoading;
    // A call made during an operation is refused here, and Stopped records the attempt before the
    // refusal.
    if (!GetActive() || !Stopped())
        return kRefusedInactive;
    // begun tells the handlers whether BeginOperation returned, so EndOperation is paired only
    // with an operation that started.
    bool begun = false;
    try {
        worker_->SetSender(this);
        worker_->SetErrCode(0);
        worker_->SetOffMainThread(notMainThread_);
        // The settings are handed over before activation and BeginOperation, so the worker runs
        // with the values current at this start.
        worker_->UseSettings(settings_);
        worker_->SetActive(true);
        worker_->BeginOperation();
        begun = true;
        busy_ = true;
        // A new operation clears the record of earlier refused calls; Done sets it again if the
        // worker saw reentry meanwhile.
        wasBusy_ = false;
        worker_->SetLoaded(settings_.DllLoad);
        return 0;
    } catch (const EZipPilot& e) {
        // A start that fails after the operation state began must end it:
        // no Done follows a refused start, and the component would stay busy.
        if (begun) {
            worker_->EndOperation();
            busy_ = false;
        }
        worker_->ShowExceptionError(e);
        return e.Id();
    } catch (...) {
        if (begun) {
            worker_->EndOperation();
            busy_ = false;
        }
        return kRefusedUnexpected;
    }
}

void TCustomZipPilot::Done()
{
    worker_->EndOperation();
    busy_ = false;
    // Reentry noted in the worker during the operation survives as wasBusy_ for GetErrCode and
    // GetErrMessage.
    if (worker_->GetReentered())
        wasBusy_ = true;
    // What the operation spent of the selection.
    settings_.FSpecArgs = worker_->Settings().FSpecArgs;
    settings_.FSpecArgsExcl = worker_->Settings().FSpecArgsExcl;
    // A deactivation asked for while busy takes effect only here, once the operation has ended.
    if (activity_ < 0) {
        activity_ = kInactive;
        worker_->SetActive(false);
    }
}

bool TCustomZipPilot::Stopped()
{
    if (!busy_)
        return true;
    // The refused attempt is recorded both here and in the worker, whose GetReentered Done reads.
    wasBusy_ = true;
    worker_->NoteReentry();
    return false;
}

void TCustomZipPilot::SetActive(bool value)
{
    // While loading, only the wanted state is stored for Loaded to act on; in a designer the state
    // is left as it is.
    if (IsLoading()) {
        if (!designing_)
            activity_ = value ? kActivatePending : kInactive;
        return;
    }
    // During an operation the change waits; deactivation becomes kDeactivatePending, which Done
    // completes.
    if (busy_) {
        activity_ = value ? kActive : kDeactivatePending;
        return;
    }
    if (!value) {
        activity_ = kInactive;
        worker_->SetActive(false);
        return;
    }
    // Only a change from inactive runs a bracket to activate the worker; an active or pending
    // state needs none.
    const bool wasInactive = activity_ == kInactive;
    activity_ = kActive;
    if (wasInactive)
        Bracketed([this] { worker_->SetActive(true); });
}

std::int32_t TCustomZipPilot::List()
{
    std::int32_t result = 0;
    const std::int32_t refused = Bracketed([&] { result = worker_->List(); });
    // A refusal (-256, -255, -9 or a start's message number) wins over the operation's result,
    // which stays 0 when the bracket refused.
    return refused != 0 ? refused : result;
}

void TCustomZipPilot::SetZipFileName(const std::string& v)
{
    // Read from the window resource: the listing waits for Loaded.
    if (IsLoading()) {
        worker_->SetFileName(v);
        return;
    }
    // When the bracket refuses, for example because the component is busy or inactive, the name is
    // left unchanged.
    Bracketed([&] { worker_->SetFileName(v); });
}

const std::string& TCustomZipPilot::GetZipFileName() const
{
    return worker_->GetFileName();
}

void TCustomZipPilot::Clear()
{
    // These are the same refusals as in Starting, but no settings are handed over; wasBusy_ is
    // cleared after Done, as a start would clear it.
    if (IsLoading() || !GetActive() || !Stopped())
        return;
    worker_->Clear();
    Done();
    wasBusy_ = false;
}

std::string TCustomZipPilot::MakeTempFileName(const std::string& Prefix, const std::string& Extension)
{
    return worker_->MakeTempFileName(Prefix, Extension);
}

template <class Write>
DWORD TCustomZipPilot::WriteTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                                    FolderProblem& problem, Write&& write)
{
    // Any copy held before is removed first, before a new name is chosen.
    copy.Remove();
    TPrivateFolder* folder = worker_->PrivateFolder();
    if (!folder) {
        problem = worker_->LastFolderProblem();
        return problem.error;
    }
    const std::string path = worker_->MakeTempFileName(Prefix, Extension);
    problem = FolderProblem{path, 0};
    // Only the part after the last backslash goes to write, as a name inside the folder. With no
    // backslash, npos + 1 wraps to 0 and the whole path is passed. An empty path is reported as
    // ERROR_NOT_ENOUGH_MEMORY.
    problem.error = path.empty() ? ERROR_NOT_ENOUGH_MEMORY : write(*folder, path.substr(path.find_last_of('\\') + 1));
    return problem.error;
}

DWORD TCustomZipPilot::SaveTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                                    const void* data, std::size_t size, FolderProblem& problem)
{
    return WriteTempCopy(copy, Prefix, Extension, problem,
                        [&](TPrivateFolder& folder, const std::string& name) { return copy.Write(folder, name, data, size); });
}

DWORD TCustomZipPilot::SaveTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                                    std::uint64_t size, TPrivateFile::Source source, FolderProblem& problem)
{
    return WriteTempCopy(copy, Prefix, Extension, problem, [&](TPrivateFolder& folder, const std::string& name) {
        return copy.Write(folder, name, size, std::move(source));
    });
}

// --- Extraction: the working object's flow inside the bracket -----------

std::int32_t TCustomZipPilot::Extract()
{
    std::int32_t result = 0;
    const std::int32_t refused = Bracketed([&] { result = Worker().Extract(); });
    return refused != 0 ? refused : result;
}

TZipStream* TCustomZipPilot::ExtractFileToStream(const std::string& FileName)
{
    TZipStream* result = nullptr;
    // A refused bracket leaves result null, as a failed extraction does.
    Bracketed([&] { result = Worker().ExtractFileToStream(FileName); });
    return result;
}

bool TCustomZipPilot::ExtractFileToFile(const std::string& EntryName, const std::string& FileName)
{
    bool result = false;
    Bracketed([&] { result = Worker().ExtractFileToFile(EntryName, FileName); });
    return result;
}

TZipStream* TCustomZipPilot::ExtractStreamToStream(TZipStream& Source, std::uint32_t Size)
{
    TZipStream* result = nullptr;
    Bracketed([&] { result = Worker().ExtractStreamToStream(Source, Size); });
    return result;
}

ZipDirEntry* TCustomZipPilot::Find(const std::string& Spec, std::int32_t& Index) const
{
    return worker_->Find(Spec, Index);
}

std::int32_t TCustomZipPilot::IndexOf(const std::string& Spec) const
{
    return worker_->IndexOf(Spec);
}

std::string TCustomZipPilot::AppendSlash(const std::string& Path) const
{
    return DelimitPath(Path, true);
}

bool TCustomZipPilot::IsZipSFX(const std::string& Path) const
{
    // All three probe bits are required; if any one is missing, the answer is false.
    constexpr int kSfx = kProbeStartsWithMZ | kProbeCentralInPlace | kProbeEndRecordFound;
    const int bits = QueryZip(Path);
    // A negative result is an error, not a set of bits.
    return bits >= 0 && (bits & kSfx) == kSfx;
}

void TCustomZipPilot::AbortDll()
{
    worker_->AbortDll();
}

void TCustomZipPilot::ShowZipMessage(std::int32_t Ident, const std::string& Extra)
{
    worker_->ShowZipMessage(Ident, Extra);
}

void TCustomZipPilot::ShowExceptionError(const EZipPilot& E)
{
    worker_->ShowExceptionError(E);
}

bool TCustomZipPilot::SetErrCode(std::int32_t Value)
{
    // While busy, Stopped also records the attempt, so GetErrCode will carry the busy bit.
    if (!Stopped())
        return false;
    worker_->SetErrCode(Value);
    return true;
}

std::int32_t TCustomZipPilot::GetCount() const
{
    // An inactive component reports an empty directory without asking the worker.
    return GetActive() ? worker_->GetCount() : 0;
}

ZipDirEntry* TCustomZipPilot::GetDirEntry(std::int32_t Index) const
{
    return GetActive() ? worker_->GetDirEntry(Index) : nullptr;
}

TZipStream& TCustomZipPilot::GetZipStream()
{
    return worker_->GetZipStream();
}

std::int32_t TCustomZipPilot::GetSuccessCnt() const
{
    return worker_->GetSuccessCnt();
}

std::int32_t TCustomZipPilot::GetErrCode() const
{
    // After a refused reentry the busy bit is added even when the component is inactive: a worker
    // code of 0 gives kBusyBit alone, and TheErrorCode recovers 0.
    if (wasBusy_)
        return worker_->GetErrCode() | kBusyBit;
    return GetActive() ? worker_->GetErrCode() : kMsgNotActive;
}

std::int32_t TCustomZipPilot::GetFullErrCode() const
{
    return worker_->GetFullErrCode();
}

std::string TCustomZipPilot::GetErrMessage() const
{
    std::string text;
    if (!GetActive()) {
        text = ZipLoadStr(kMsgNotActive);
    } else if (worker_->GetErrCode() != 0) {
        text = worker_->GetErrMessage();
        // When the worker has no text, the message table supplies the text for the code.
        if (text.empty())
            text = ZipLoadStr(worker_->GetErrCode());
    }
    // With no error and no refused reentry the text is empty; after a reentry it is wrapped in the
    // busy message, even when empty.
    return wasBusy_ ? ZipFmtLoadStr(kMsgBusyPlus, {text}) : text;
}

bool TCustomZipPilot::GetUnzBusy() const
{
    return worker_->GetUnzBusy();
}

bool TCustomZipPilot::GetZipBusy() const
{
    return worker_->GetZipBusy();
}

bool TCustomZipPilot::GetCancel() const
{
    return worker_->GetCancel();
}

void TCustomZipPilot::SetCancel(bool value)
{
    worker_->SetCancel(value);
}

std::string TCustomZipPilot::GetZipComment() const
{
    return worker_->GetZipComment();
}

std::int64_t TCustomZipPilot::GetSFXOffset() const
{
    return worker_->GetSFXOffset();
}

std::int64_t TCustomZipPilot::GetZipSOC() const
{
    return worker_->GetZipSOC();
}

std::int64_t TCustomZipPilot::GetZipEOC() const
{
    return worker_->GetZipEOC();
}

std::int64_t TCustomZipPilot::GetRealFileSize() const
{
    return worker_->GetRealFileSize();
}

bool TCustomZipPilot::GetIsSpanned() const
{
    return worker_->GetIsSpanned();
}

std::int32_t TCustomZipPilot::GetDirOnlyCount() const
{
    return worker_->GetDirOnlyCount();
}

const ZipDirList& TCustomZipPilot::GetZipContents() const
{
    return worker_->GetZipContents();
}

std::int64_t TCustomZipPilot::GetTotalSizeToProcess() const
{
    return worker_->Progress().BatchLength;
}

std::string TCustomZipPilot::FullVersionString()
{
    return std::string("ZipPilot ") + kVersion + " " + ", DLL " + GetDll_Version();
}

bool TCustomZipPilot::GetDll_Load() const
{
    return worker_->IsLoaded();
}

void TCustomZipPilot::SetDll_Load(bool v)
{
    settings_.DllLoad = v;
    // Inside an operation the next start applies it; outside, a bracket
    // of its own does (Starting hands Dll_Load to the library binding).
    if (!IsLoading() && !busy_)
        Bracketed([] {});
}

template <class T, class Query>
T TCustomZipPilot::QueryDll(Query query, T none)
{
    T result = none;
    // Finding the library may fail; that is reported like any error of an
    // operation, and the answer is the empty one.
    auto ask = [&] {
        try {
            result = query();
        } catch (const EZipPilot& e) {
            worker_->ShowExceptionError(e);
        }
    };
    // Inside an operation the query runs directly, because a bracket would be refused while busy.
    // Outside one, the query gets its own bracket, and the answer stays none if that bracket is
    // refused. Exceptions other than EZipPilot pass through ask, and Done still runs.
    if (busy_)
        ask();
    else
        Bracketed(ask);
    return result;
}

std::string TCustomZipPilot::GetDll_Path()
{
    return QueryDll<std::string>([this] { return worker_->DllPathText(); }, std::string());
}

std::string TCustomZipPilot::GetDll_Version()
{
    return QueryDll<std::string>([this] { return worker_->DllVersionText(); }, std::string());
}

std::int32_t TCustomZipPilot::GetDll_Build()
{
    return QueryDll<std::int32_t>([this] { return worker_->DllBuild(); }, 0);
}

std::string TCustomZipPilot::GetLanguage() const
{
    return GetZipLanguage(0, 0);
}

void TCustomZipPilot::SetLanguage(const std::string& v)
{
    settings_.Language = v;
    // While loading, the language is only stored; Loaded applies it once the resource has been
    // read.
    if (!IsLoading())
        SetZipLanguage(settings_.Language);
}

std::string TCustomZipPilot::GetLanguageInfo(std::int32_t Index, std::int32_t Info) const
{
    return GetZipLanguage(Index, Info);
}

TZipEvents& TCustomZipPilot::Events() noexcept
{
    return worker_->Events();
}

const TZipEvents& TCustomZipPilot::Events() const noexcept
{
    return worker_->Events();
}
