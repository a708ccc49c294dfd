// The component's callback driven with hand-filled callback records, as the
// worker would send them: which event each action code reaches, with which
// arguments, and what is written back as the answer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "tests/archive/binding/ExtractSupport.h"
#include "core/zip/ZipNames.h"

namespace {

using extest::Events;

// A zero-filled record for one action code; the worker zeroes its argument
// area before every callback too.
ZpCallbackRecord Record(std::int32_t code, const char* item = nullptr)
{
    // Zeroing first leaves every field the test does not set at zero, including the reply area,
    // Arg2 and Arg3, so a test only fills in what its case needs.
    ZpCallbackRecord r;
    std::memset(&r, 0, sizeof r);
    r.WorkerVersion = ZP_WORKER_VERSION;
    r.ActionCode = code;
    r.ItemText = item;
    return r;
}

// Events of a working object, without any component around it.
struct Working {
    // The worker object under test, used with no component around it; its events go to ev.
    TZPWorker w;
    Events ev;

    Working()
    {
        // Only messages and progress are bound here; each test binds any other handler it needs,
        // so unbound questions show the component's default behaviour.
        w.Events().OnMessage = TMessageEvent::Bind<&Events::OnMessage>(&ev);
        w.Events().OnProgress = TProgressEvent::Bind<&Events::OnProgress>(&ev);
        // Unattended keeps the worker from asking through its own box; the prompt tests switch
        // this off.
        w.SetUnattended(true);
    }
    // Passes the worker as the context pointer, as the worker library would. The result is 0 to go
    // on, 1 once a cancel is requested, or ZP_CALLBACK_HANDLER_FAILED when a handler threw.
    std::int32_t Send(ZpCallbackRecord& r) { return TZPWorker::Callback(&w, &r); }
};

TEST(Callback, ReportsReachTheReportingLayerWithBackslashedNames)
{
    Working k;
    ZpCallbackRecord count = Record(ZP_ACTION_COUNT);
    count.Arg1 = 3;
    EXPECT_EQ(k.Send(count), 0);
    EXPECT_EQ(k.w.Progress().ItemsInBatch, 3);

    ZpCallbackRecord bytes = Record(ZP_ACTION_BYTES);
    // 0x123456789 does not fit in 32 bits, so this checks that the batch length keeps the full
    // 64-bit size.
    bytes.Size = 0x123456789LL;
    k.Send(bytes);
    EXPECT_EQ(k.w.Progress().BatchLength, 0x123456789LL);

    ZpCallbackRecord start = Record(ZP_ACTION_ITEM_START, "dir/sub/file.txt");
    start.Size = 1000;
    k.Send(start);
    // Forward slashes in the worker's item text become backslashes before they reach the progress
    // state.
    EXPECT_EQ(k.w.Progress().CurrentName, "dir\\sub\\file.txt");
    EXPECT_EQ(k.w.Progress().CurrentLength, 1000u);

    ZpCallbackRecord step = Record(ZP_ACTION_PROGRESS);
    step.Size = 250;
    k.Send(step);
    EXPECT_EQ(k.w.Progress().CurrentDone, 250u);
    // One progress report per record sent so far: count, bytes, item start and progress step.
    EXPECT_EQ(k.ev.progressReports, 4);

    // A coded message sets the error state from its low byte and keeps the
    // full code; its text gets backslashes like a name.
    ZpCallbackRecord message = Record(ZP_ACTION_MESSAGE, "Error opening ZIP file: C:/x.zip");
    // 0xD010D has the low byte 0x0D, so the error code becomes 0x0D while the full code stays
    // 0xD010D.
    message.Arg1 = 0xD010D;
    k.Send(message);
    ASSERT_EQ(k.ev.messages.size(), 1u);
    EXPECT_EQ(k.ev.messages[0].code, 0xD010D);
    EXPECT_EQ(k.ev.messages[0].text, "Error opening ZIP file: C:\\x.zip");
    EXPECT_EQ(k.w.GetErrCode(), 0x0D);
    EXPECT_EQ(k.w.GetFullErrCode(), 0xD010D);

    ZpCallbackRecord handle = Record(ZP_ACTION_ABORT_HANDLE);
    // The handle in Arg1 is stored as the worker's abort handle.
    handle.Arg1 = 0x1234;
    k.Send(handle);
    EXPECT_EQ(k.w.GetAbortHandle(), 0x1234u);
}

// --- Passwords ------------------------------------------------------------------

struct PasswordCase {
    const char* label;
    std::string given;           // what the handler supplies
    ZipDialogButton action;      // what it leaves in Action
    std::uint32_t offered;       // Arg1 from the worker
    std::int32_t answer;         // ActionCode afterwards
    std::string reply;           // the answer text when answer is -1
    std::int32_t repeat;         // Arg1 afterwards
    bool cancel;                 // the cancel request afterwards
};

std::ostream& operator<<(std::ostream& os, const PasswordCase& c) { return os << c.label; }

// Each PasswordCase below runs as its own test, named from its label.
class PasswordAnswers : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordAnswers, FollowTheHandlersAction)
{
    const PasswordCase& c = GetParam();
    Working k;
    k.ev.passwordAnswer = c.given;
    k.ev.passwordAction = c.action;
    // The password handler is bound only for this test; Working does not bind it.
    k.w.Events().OnPasswordError = TPasswordErrorEvent::Bind<&Events::OnPasswordError>(&k.ev);

    ZpCallbackRecord r = Record(ZP_ACTION_PASSWORD, "dir/secret.txt");
    // The cast keeps the bit pattern of the offered repeat count in the signed Arg1 field.
    r.Arg1 = static_cast<std::int32_t>(c.offered);
    const std::int32_t result = k.Send(r);

    ASSERT_EQ(k.ev.passwords.size(), 1u);
    EXPECT_EQ(k.ev.passwords[0].file, "dir\\secret.txt");
    EXPECT_EQ(k.ev.passwords[0].repeat, c.offered);
    EXPECT_EQ(r.ActionCode, c.answer);
    if (c.answer == ZP_ANSWER_YES) {
        EXPECT_EQ(std::string(r.Reply), c.reply);
    }
    EXPECT_EQ(r.Arg1, c.repeat);
    EXPECT_EQ(k.w.GetCancel(), c.cancel);
    // A cancel request tells the worker to stop.
    EXPECT_EQ(result, c.cancel ? 1 : 0);
}

// The cases trace the mapping. OK with a password answers yes and copies it. 100 'p' characters
// come back as 80, and an offered repeat of 40 comes back as 15. OK with an empty password, and
// Cancel, both answer no with repeat 0. NoToAll answers no-to-all. Abort answers no and also sets
// the cancel request, so the callback returns 1.
INSTANTIATE_TEST_SUITE_P(
    Callback, PasswordAnswers,
    testing::Values(PasswordCase{"password", "secret", zdbOK, 3, ZP_ANSWER_YES, "secret", 3, false},
                    PasswordCase{"long password and repeat", std::string(100, 'p'), zdbOK, 40, ZP_ANSWER_YES,
                                 std::string(80, 'p'), 15, false},
                    PasswordCase{"no password", "", zdbOK, 3, ZP_ANSWER_NO, "", 0, false},
                    PasswordCase{"cancel drops the password", "secret", zdbCancel, 3, ZP_ANSWER_NO, "", 0, false},
                    PasswordCase{"cancel all", "secret", zdbNoToAll, 3, ZP_ANSWER_NO_TO_ALL, "", 0, false},
                    PasswordCase{"abort", "secret", zdbAbort, 3, ZP_ANSWER_NO, "", 0, true}),
    [](const testing::TestParamInfo<PasswordCase>& info) {
        // gtest accepts only letters, digits and underscores in a parameter name, so each other
        // character of the label becomes an underscore.
        std::string name;
        for (const char* p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Without a handler the component asks through its own box; a dialog
// handler stands in for the user here.
struct PromptCase {
    std::int32_t modalResult;
    std::int32_t answer;
    bool cancel;
};

std::ostream& operator<<(std::ostream& os, const PromptCase& c) { return os << "modal result " << c.modalResult; }

// Stands in for the user at the component's own box. It records the title, text, context and
// buttons it was given, types "typed" into the message, and returns the chosen modal result
// through the context argument.
struct Prompt {
    std::int32_t result = 0;
    std::string title, text;
    std::int32_t context = 0;
    unsigned buttons = 0;
    void OnZipDialog(TCustomZipPilot*, const std::string& t, std::string& msg, std::int32_t& ctx, unsigned btns)
    {
        title = t;
        text = msg;
        context = ctx;
        buttons = btns;
        msg = "typed";
        ctx = result;
    }
};

class PasswordPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(PasswordPrompt, MapsTheButtonsToActions)
{
    Working k;
    // Attended mode with no password handler makes the component ask through its dialog event.
    k.w.SetUnattended(false);
    Prompt prompt;
    prompt.result = GetParam().modalResult;
    k.w.Events().OnZipDialog = TZipDialogEvent::Bind<&Prompt::OnZipDialog>(&prompt);

    ZpCallbackRecord r = Record(ZP_ACTION_PASSWORD, "secret.txt");
    r.Arg1 = 2;
    k.Send(r);

    EXPECT_EQ(prompt.title, "Password");
    EXPECT_EQ(prompt.text, "Enter Password ");
    EXPECT_EQ(prompt.context, 0x140000 | 10003);
    // The prompt offers OK, Cancel and CancelAll, so a password can be skipped for one file or for
    // all of them.
    EXPECT_EQ(prompt.buttons, unsigned(zdbOK | zdbCancel | zdbCancelAll));
    EXPECT_EQ(r.ActionCode, GetParam().answer);
    if (r.ActionCode == ZP_ANSWER_YES) {
        EXPECT_STREQ(r.Reply, "typed");
    }
    EXPECT_EQ(k.w.GetCancel(), GetParam().cancel);
}

// OK answers yes with the typed text, Cancel answers no, CancelAll answers no-to-all, and Abort
// answers no and also requests a cancel.
INSTANTIATE_TEST_SUITE_P(Callback, PasswordPrompt,
                         testing::Values(PromptCase{zmrOK, ZP_ANSWER_YES, false},
                                         PromptCase{zmrCancel, ZP_ANSWER_NO, false},
                                         PromptCase{zmrCancelAll, ZP_ANSWER_NO_TO_ALL, false},
                                         PromptCase{zmrAbort, ZP_ANSWER_NO, true}));

// With no handler and no dialog allowed, the worker gets no as its answer, a repeat count of 0,
// and a single message with code 10151.
TEST(Callback, UnattendedWithoutHandlerReportsThatNoPasswordWasGiven)
{
    Working k;
    ZpCallbackRecord r = Record(ZP_ACTION_PASSWORD, "secret.txt");
    r.Arg1 = 3;
    k.Send(r);
    EXPECT_EQ(r.ActionCode, ZP_ANSWER_NO);
    EXPECT_EQ(r.Arg1, 0);
    ASSERT_EQ(k.ev.messages.size(), 1u);
    EXPECT_EQ(k.ev.messages[0].code, 10151);
    EXPECT_EQ(k.ev.messages[0].text, "Error - no extract password given");
}

// --- Questions without a password ---------------------------------------------

TEST(Callback, OverwriteQuestionPassesTheWorkersViewAndAnswersWithTheHandlersChoice)
{
    // proposal goes into Arg1 as the worker's own suggestion, and situation goes into Arg3.
    struct Case {
        std::int32_t proposal, situation;
        bool answer;
        bool isOlder;
        std::int32_t code;
    };
    // Situation 1 reaches the handler as isOlder true and situation 2 as false. The handler's
    // answer alone decides the code: in the third case the proposal is 0 and the answer true,
    // giving yes.
    for (const Case c : {Case{1, 1, true, true, ZP_ANSWER_YES}, Case{0, 2, false, false, ZP_ANSWER_NO},
                         Case{0, 2, true, false, ZP_ANSWER_YES}, Case{1, 1, false, true, ZP_ANSWER_NO}}) {
        Working k;
        k.ev.overwriteAnswer = c.answer;
        k.w.Events().OnExtractOverwrite = TExtractOverwriteEvent::Bind<&Events::OnExtractOverwrite>(&k.ev);
        ZpCallbackRecord r = Record(ZP_ACTION_OVERWRITE, "C:/out/a.txt");
        r.Arg1 = c.proposal;
        // Arg2 reaches the handler unchanged as the directory index.
        r.Arg2 = 7;
        r.Arg3 = c.situation;
        k.Send(r);
        ASSERT_EQ(k.ev.overwrites.size(), 1u);
        const auto& seen = k.ev.overwrites[0];
        EXPECT_EQ(seen.file, "C:\\out\\a.txt");
        EXPECT_EQ(seen.isOlder, c.isOlder) << "situation " << c.situation;
        EXPECT_EQ(seen.proposed, c.proposal != 0);
        EXPECT_EQ(seen.dirIndex, 7);
        EXPECT_EQ(r.ActionCode, c.code) << "proposal " << c.proposal << " answer " << c.answer;
    }
}

TEST(Callback, CrcQuestionKeepsOrDeletesByTheHandlersChoice)
{
    // Keeping the file answers yes. Refusing answers no-to-all rather than no.
    for (const bool keep : {true, false}) {
        Working k;
        k.ev.crcAnswer = keep;
        k.w.Events().OnCRC32Error = TCRC32ErrorEvent::Bind<&Events::OnCRC32Error>(&k.ev);
        ZpCallbackRecord r = Record(ZP_ACTION_CRC_ERROR, "dir/a.txt");
        // Arg1 carries the CRC that was found and Arg2 the one that was expected; the cast keeps
        // 0xDEADBEEF's bits in the signed field.
        r.Arg1 = static_cast<std::int32_t>(0xDEADBEEFu);
        r.Arg2 = 0x12345678;
        k.Send(r);
        ASSERT_EQ(k.ev.crcs.size(), 1u);
        EXPECT_EQ(k.ev.crcs[0].file, "dir\\a.txt");
        EXPECT_EQ(k.ev.crcs[0].found, 0xDEADBEEFu);
        EXPECT_EQ(k.ev.crcs[0].expected, 0x12345678u);
        EXPECT_EQ(r.ActionCode, keep ? ZP_ANSWER_YES : ZP_ANSWER_NO_TO_ALL);
    }
}

// An unanswered question leaves ActionCode equal to the action code the worker sent, and the
// callback returns 0, so the worker goes ahead with its default.
TEST(Callback, QuestionsWithoutHandlerStayUnansweredSoTheWorkerKeepsItsDefault)
{
    Working k;
    for (const std::int32_t code : {ZP_ACTION_OVERWRITE, ZP_ACTION_CRC_ERROR, ZP_ACTION_ENTRY_NAME,
                                    ZP_ACTION_OUTPUT_PATH}) {
        ZpCallbackRecord r = Record(code, "a.txt");
        r.Arg1 = 1;
        EXPECT_EQ(k.Send(r), 0);
        EXPECT_EQ(r.ActionCode, code) << "code " << code;
    }
}

TEST(Callback, SkippedEntryReachesItsHandlerOrOnMessage)
{
    {
        Working k;
        k.w.Events().OnExtractSkipped = TExtractSkippedEvent::Bind<&Events::OnExtractSkipped>(&k.ev);
        ZpCallbackRecord r = Record(ZP_ACTION_SKIPPED, "dir/a.txt");
        // Arg2 holds the skip kind and Arg1 the worker's error code.
        r.Arg2 = ZP_SKIP_FAILED;
        r.Arg1 = 0x1232;
        k.Send(r);
        ASSERT_EQ(k.ev.skips.size(), 1u);
        EXPECT_EQ(k.ev.skips[0].file, "dir\\a.txt");
        EXPECT_EQ(k.ev.skips[0].type, UnZipSkipTypes::ExtractFailed);
        // The handler gets the low byte of 0x1232, which is 0x32, while the full code is kept on
        // the worker.
        EXPECT_EQ(k.ev.skips[0].error, 0x32);
        EXPECT_EQ(k.w.GetFullErrCode(), 0x1232);
        // With a skip handler bound, no message is raised as well.
        EXPECT_TRUE(k.ev.messages.empty());
    }
    {
        // Without a skip handler the skip falls back to OnMessage with code 10125.
        Working k;
        ZpCallbackRecord r = Record(ZP_ACTION_SKIPPED, "dir/a.txt");
        r.Arg2 = ZP_SKIP_BAD_PASSWORD;
        k.Send(r);
        ASSERT_EQ(k.ev.messages.size(), 1u);
        EXPECT_EQ(k.ev.messages[0].code, 10125);
        EXPECT_EQ(k.ev.messages[0].text, "Skipped dir\\a.txt 3");
        // No error code from the worker: the full code stays as it was.
        EXPECT_EQ(k.w.GetFullErrCode(), 0);
    }
}

// changed is the flag the handler sets. used says whether the callback should hand the new name
// back as its reply.
struct RenameCase {
    const char* stored;
    const char* renamed;
    bool changed;
    bool used;
};

std::ostream& operator<<(std::ostream& os, const RenameCase& c)
{
    return os << c.stored << " -> " << c.renamed << (c.changed ? " (changed)" : "");
}

class EntryRename : public testing::TestWithParam<RenameCase> {};

TEST_P(EntryRename, KeepsFilesFilesAndFoldersFolders)
{
    const RenameCase& c = GetParam();
    Working k;
    struct Renamer {
        const RenameCase* c = nullptr;
        std::string seen;
        void OnSetExtName(TCustomZipPilot*, std::string& name, bool& changed)
        {
            seen = name;
            name = c->renamed;
            changed = c->changed;
        }
    } renamer;
    renamer.c = &c;
    k.w.Events().OnSetExtName = TSetNameEvent::Bind<&Renamer::OnSetExtName>(&renamer);
    ZpCallbackRecord r = Record(ZP_ACTION_ENTRY_NAME, c.stored);
    k.Send(r);
    // The handler sees the stored name after SetSlash with 0 has been applied to it.
    EXPECT_EQ(renamer.seen, SetSlash(c.stored, 0));
    if (c.used) {
        EXPECT_EQ(r.ActionCode, ZP_ANSWER_YES);
        EXPECT_STREQ(r.Reply, c.renamed);
    } else {
        EXPECT_EQ(r.ActionCode, ZP_ACTION_ENTRY_NAME);
    }
}

// A new name is used only when it keeps the entry's kind and really differs. A file stays a file
// and a folder, ending in a backslash, stays a folder. A folder renamed to a file, a file renamed
// to a folder, an unchanged name, or a cleared changed flag all leave ActionCode as the action
// code.
INSTANTIATE_TEST_SUITE_P(Callback, EntryRename,
                         testing::Values(RenameCase{"dir/a.txt", "other\\b.txt", true, true},
                                         RenameCase{"dir/", "new\\", true, true},
                                         RenameCase{"dir/", "file.txt", true, false},
                                         RenameCase{"dir/a.txt", "dir\\a.txt\\", true, false},
                                         RenameCase{"dir/a.txt", "dir\\a.txt", true, false},
                                         RenameCase{"dir/a.txt", "b.txt", false, false}));

TEST(Callback, BlockSizeRequestResizesTheMemoryStream)
{
    Working k;
    ZpCallbackRecord r = Record(ZP_ACTION_BLOCK_SIZE);
    // A positive size resizes the zip stream to that many bytes, answers yes, and points Data at
    // the stream's memory.
    r.Size = 5000;
    k.Send(r);
    EXPECT_EQ(r.ActionCode, ZP_ANSWER_YES);
    EXPECT_EQ(k.w.GetZipStream().Size(), 5000);
    EXPECT_EQ(r.Data, k.w.GetZipStream().Memory());

    ZpCallbackRecord bad = Record(ZP_ACTION_BLOCK_SIZE);
    // A negative size is refused: the answer is no and Size is set to 0.
    bad.Size = -1;
    k.Send(bad);
    EXPECT_EQ(bad.ActionCode, ZP_ANSWER_NO);
    EXPECT_EQ(bad.Size, 0);
}

// --- Failures inside handlers ----------------------------------------------------

TEST(Callback, HandlerExceptionIsDescribedOnceAndStopsTheWorker)
{
    Working k;
    // The description of a std::exception uses its what() text, with a "#10" prefix.
    k.ev.onOverwrite = [] { throw std::runtime_error("disk on fire"); };
    k.w.Events().OnExtractOverwrite = TExtractOverwriteEvent::Bind<&Events::OnExtractOverwrite>(&k.ev);
    ZpCallbackRecord r = Record(ZP_ACTION_OVERWRITE, "a.txt");
    EXPECT_EQ(k.Send(r), ZP_CALLBACK_HANDLER_FAILED);
    EXPECT_EQ(k.w.GetEventErr(), " #10 \"disk on fire\"");
    // A failing handler also sets the cancel request, so the worker stops even if the return value
    // were ignored.
    EXPECT_TRUE(k.w.GetCancel());

    // A later failure does not replace the first description.
    k.ev.onMessage = [](std::int32_t, const std::string&) { throw 42; };
    ZpCallbackRecord m = Record(ZP_ACTION_MESSAGE, "text");
    EXPECT_EQ(k.Send(m), ZP_CALLBACK_HANDLER_FAILED);
    EXPECT_EQ(k.w.GetEventErr(), " #10 \"disk on fire\"");

    // Anything else than an exception of the standard family still counts.
    Working other;
    other.ev.onMessage = [](std::int32_t, const std::string&) { throw 42; };
    ZpCallbackRecord n = Record(ZP_ACTION_MESSAGE, "text");
    EXPECT_EQ(other.Send(n), ZP_CALLBACK_HANDLER_FAILED);
    // A throw of anything that is not a std::exception is described as "Unknown Error" with a "#4"
    // prefix.
    EXPECT_EQ(other.w.GetEventErr(), " #4 \"Unknown Error\"");
}

TEST(Callback, SuppressedEventsRaiseNothingButACancelStillStops)
{
    Working k;
    // With events suppressed the message goes nowhere and the callback returns 0. The cancel check
    // still applies, so the second send returns 1.
    k.w.SetEventsSuppressed(true);
    ZpCallbackRecord r = Record(ZP_ACTION_MESSAGE, "text");
    EXPECT_EQ(k.Send(r), 0);
    EXPECT_TRUE(k.ev.messages.empty());
    k.w.SetCancel(true);
    EXPECT_EQ(k.Send(r), 1);
}

} // namespace
