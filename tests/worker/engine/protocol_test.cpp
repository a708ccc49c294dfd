// The worker's side of the callback protocol, natively through the same
// call frame the library runs: results, stop flags, ZP_Abort and the
// password exchange, with a callback of the test's own answering through
// the callback record.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "worker/engine/abort_registry.h"
#include "worker/engine/call_frame.h"
#include "tests/support/PosixPlatform.h"
#include "tests/worker/engine/unzip_harness.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Runs the command straight through the call frame, with one PosixPlatform built on first use and
// shared by every run in the test process.
std::int32_t NativeRun(const ZpUnzipCommand* command)
{
    static PosixPlatform platform;
    return RunUnzipCall(command, platform);
}

// The password is passed to the fixture unchanged and is empty unless given.
FixtureEntry Entry(const std::string& name, const Bytes& data, const std::string& password = {})
{
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.password = password;
    return e;
}

// Each test gets its own temporary folder, with "out" created in SetUp; Archive writes a.zip each
// time, replacing any earlier one.
class Protocol : public ::testing::Test {
protected:
    std::string Archive(const Bytes& zip)
    {
        const fs::path p = temp_.Path() / "a.zip";
        WriteFile(p, zip);
        return p.string();
    }
    std::string Out() const { return (temp_.Path() / "out").string(); }
    void SetUp() override { fs::create_directories(temp_.Path() / "out"); }

    TempFolder temp_;
};

// Action codes of the recorded callbacks, in the order they arrived.
std::vector<std::int32_t> Codes(const UnzipCall& call)
{
    std::vector<std::int32_t> codes;
    for (const Event& e : call.events)
        codes.push_back(e.code);
    return codes;
}

TEST(ProtocolFrame, NullRecordIsRefusedAtOnce)
{
    EXPECT_EQ(NativeRun(nullptr), ZP_RESULT_NO_RECORD);
}

// A RecordCheck other than ZP_RECORD_CHECK is refused, yet the caller still sees the handle
// announced with a nonzero Arg1 and withdrawn with Arg1 0, and nothing in between.
TEST_F(Protocol, WrongRecordCheckGetsOnlyTheHandleCallbacks)
{
    UnzipCall call(Archive(BuildZip({Entry("a", Text("a"))})), Out());
    call.command.RecordCheck = 6;
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_BAD_RECORD);
    ASSERT_EQ(Codes(call), (std::vector<std::int32_t>{ZP_ACTION_ABORT_HANDLE, ZP_ACTION_ABORT_HANDLE}));
    EXPECT_NE(call.events[0].arg1, 0);
    EXPECT_EQ(call.events[1].arg1, 0);
}

TEST_F(Protocol, MissingArchivePathIsReported)
{
    UnzipCall call("", Out());
    // Leaves ArchivePath null for this run.
    call.withArchivePath = false;
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_NO_ARCHIVE);
    ASSERT_EQ(Codes(call),
              (std::vector<std::int32_t>{ZP_ACTION_ABORT_HANDLE, ZP_ACTION_MESSAGE, ZP_ACTION_ABORT_HANDLE}));
    EXPECT_EQ(call.events[1].text, "No zip filename received");
    EXPECT_EQ(call.events[1].arg1, 0x0110);
}

class BaseFolderLength : public Protocol, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BaseFolderLength, BeyondTheLimitIsRefusedAndSaidSo)
{
    // The folder as the worker makes it: absolute, with its last "\".
    const std::size_t length = GetParam();
    // Out() + "/" + fill is length - 1 characters, and the worker's final separator makes it
    // length; Out() must be shorter than length - 2 or the size_t subtraction wraps.
    const std::string folder = Out() + "/" + std::string(length - Out().size() - 2, 'f');
    fs::create_directories(folder);
    UnzipCall call(Archive(BuildZip({Entry("a.txt", Text("a"))})), folder);
    if (length <= ZP_MAX_BASE_FOLDER) {
        EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
        EXPECT_EQ(ReadFile(fs::path(folder) / "a.txt"), Text("a"));
        return;
    }
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_BAD_FOLDER);
    ASSERT_EQ(Codes(call),
              (std::vector<std::int32_t>{ZP_ACTION_ABORT_HANDLE, ZP_ACTION_MESSAGE, ZP_ACTION_ABORT_HANDLE}));
    // Expected text is this prefix plus one more character, the separator the worker appended to
    // the folder.
    const std::string told = "Error: checkdir error:  path too long: " + folder;
    EXPECT_EQ(call.events[1].text.substr(0, told.size()), told);
    EXPECT_EQ(call.events[1].text.size(), told.size() + 1); // and its last separator
    // The refusal comes before anything is written.
    EXPECT_TRUE(fs::is_empty(folder));
}

INSTANTIATE_TEST_SUITE_P(Lengths, BaseFolderLength, ::testing::Values(240u, 241u, 260u));

TEST_F(Protocol, CallbacksWithoutATextHandOverAnEmptyOne)
{
    // The name of a skipped entry is gone when the batch ends; names are
    // long enough to live on the heap.
    const std::string name = "a-name-longer-than-any-short-string.txt";
    // An existing file of that name makes the worker ask to overwrite; the answer below declines,
    // so the entry is skipped and the result is 0.
    std::ofstream(Out() + "/" + name) << "there";
    UnzipCall call(Archive(BuildZip({Entry(name, Text("new"))})), Out());
    std::vector<std::string> texts;
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        switch (e.code) {
        case ZP_ACTION_COUNT:
        case ZP_ACTION_BYTES:
        case ZP_ACTION_BATCH_END:
        case ZP_ACTION_ABORT_HANDLE:
            // "(none)" marks a null pointer, so the check below tells a null ItemText from an
            // empty one; all five callbacks of these kinds must carry an empty text.
            texts.push_back(r.ItemText != nullptr ? r.ItemText : "(none)");
            break;
        case ZP_ACTION_OVERWRITE:
            r.ActionCode = ZP_ANSWER_NO;
            break;
        }
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), 0) << call.Messages();
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
    EXPECT_EQ(texts, std::vector<std::string>(5, ""));
}

TEST_F(Protocol, VerboseLevelFramesTheRun)
{
    UnzipCall call(Archive(BuildZip({Entry("a", Text("a"))})), Out());
    call.command.VerboseOn = 1;
    EXPECT_EQ(call.Run(NativeRun), 1);
    EXPECT_TRUE(call.HasMessage("Using ZPWork.dll version 1.79.8.1 ")) << call.Messages();
    EXPECT_TRUE(call.HasMessage("Files acted on = 1"));
}

TEST_F(Protocol, TraceLinesOnlyAtTheTraceLevel)
{
    const std::string archive = Archive(BuildZip({Entry("a", Text("a"))}));
    UnzipCall verbose(archive, Out());
    verbose.command.VerboseOn = 1;
    verbose.Run(NativeRun);
    EXPECT_FALSE(verbose.HasMessage("trace: ")) << verbose.Messages();
    EXPECT_FALSE(verbose.HasMessage("Trace: "));
    UnzipCall trace(archive, Out());
    trace.command.TraceOn = 1;
    // The verbose run already extracted "a" into the same folder; without OverwriteAll this run
    // would stop to ask.
    trace.command.OverwriteAll = 1;
    trace.Run(NativeRun);
    EXPECT_TRUE(trace.HasMessage("Trace: central directory at ")) << trace.Messages();
    EXPECT_TRUE(trace.HasMessage("trace: a: method 8, "));
    EXPECT_TRUE(trace.HasMessage("Files acted on = 1")); // the trace level includes the verbose one
}

TEST_F(Protocol, NoCallbackExtractsSilently)
{
    UnzipCall call(Archive(BuildZip({Entry("a.txt", Text("a")), Entry("b.txt", Text("b"))})), Out());
    // With CallbackProc null nothing is recorded at all, yet both files still extract.
    call.withCallback = false;
    EXPECT_EQ(call.Run(NativeRun), 2);
    EXPECT_TRUE(call.events.empty());
    EXPECT_TRUE(fs::exists(temp_.Path() / "out" / "b.txt"));
}

TEST_F(Protocol, CancelAtTheFirstProgressReportStopsTheCall)
{
    // 200000 bytes are enough to produce a progress report; a nonzero return from the callback is
    // the stop request.
    const Bytes big = PseudoProgram(200000, 11);
    UnzipCall call(Archive(BuildZip({Entry("big.bin", big), Entry("next.txt", Text("n"))})), Out());
    call.answer = [](ZpCallbackRecord&, const Event& e) { return e.code == ZP_ACTION_PROGRESS ? 1 : 0; };
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_CANCELLED);
    EXPECT_EQ(call.Of(ZP_ACTION_PROGRESS).size(), 1u);
    EXPECT_TRUE(call.HasMessage("Aborted by user")) << call.Messages();
    // The part written before the stop is not left behind.
    EXPECT_TRUE(fs::is_empty(temp_.Path() / "out"));
    // Even after a cancel, the handle is still withdrawn last.
    EXPECT_EQ(call.events.back().code, ZP_ACTION_ABORT_HANDLE);
}

TEST_F(Protocol, AbortTwiceFromACallback)
{
    // The handle comes from the first ABORT_HANDLE callback, whose Arg1 is nonzero; the closing
    // one carries 0 and is ignored.
    UnzipCall call(Archive(BuildZip({Entry("a.bin", PseudoProgram(100000, 2)), Entry("b.txt", Text("b"))})), Out());
    std::uint32_t handle = 0;
    std::vector<std::int32_t> results;
    call.answer = [&](ZpCallbackRecord&, const Event& e) {
        if (e.code == ZP_ACTION_ABORT_HANDLE && e.arg1 != 0)
            handle = static_cast<std::uint32_t>(e.arg1);
        if (e.code == ZP_ACTION_ITEM_START) {
            // The first abort is taken (1); the second finds the call already aborted (0). The
            // result is ZP_RESULT_ABORTED, not the cancel result a callback stop gives.
            results.push_back(AbortCall(handle));
            results.push_back(AbortCall(handle));
        }
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_ABORTED);
    EXPECT_EQ(results, (std::vector<std::int32_t>{1, 0}));
    EXPECT_TRUE(call.HasMessage("Aborted by user"));
    // The handle died with the call; 0 is never a call.
    EXPECT_EQ(AbortCall(handle), -1);
    EXPECT_EQ(AbortCall(0), -1);
}

TEST_F(Protocol, ExceptionLeavingTheCallbackEndsAllCallbacks)
{
    UnzipCall call(Archive(BuildZip({Entry("a.txt", Text("a")), Entry("b.txt", Text("b"))})), Out());
    // The exception passes through the call frame, which turns it into ZP_RESULT_EXCEPTION.
    call.answer = [](ZpCallbackRecord&, const Event& e) -> std::int32_t {
        if (e.code == ZP_ACTION_ITEM_START)
            throw std::runtime_error("handler failed");
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_EXCEPTION);
    EXPECT_EQ(call.events.back().code, ZP_ACTION_ITEM_START); // nothing after
}

TEST_F(Protocol, AnAnswerGivenWithAStopIsNotTaken)
{
    // The handler says "overwrite" and asks to stop in the same breath:
    // the stop wins and the existing file stays.
    const fs::path existing = temp_.Path() / "out" / "a.txt";
    WriteFile(existing, Text("keep me"));
    UnzipCall call(Archive(BuildZip({Entry("a.txt", Text("archive"))})), Out());
    call.answer = [](ZpCallbackRecord& r, const Event& e) {
        if (e.code != ZP_ACTION_OVERWRITE)
            return 0;
        r.ActionCode = ZP_ANSWER_YES;
        return 1;
    };
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_CANCELLED);
    EXPECT_EQ(ReadFile(existing), Text("keep me"));
}

// Returning the marker value, rather than throwing, gives the same exception result.
TEST_F(Protocol, HandlerFailureMarkerGivesTheExceptionResult)
{
    UnzipCall call(Archive(BuildZip({Entry("a.txt", Text("a"))})), Out());
    call.answer = [](ZpCallbackRecord&, const Event& e) {
        return e.code == ZP_ACTION_ITEM_START ? ZP_CALLBACK_HANDLER_FAILED : 0;
    };
    EXPECT_EQ(call.Run(NativeRun), ZP_RESULT_EXCEPTION);
}

TEST_F(Protocol, OnlyTheFirstErrorReportIsSent)
{
    // Two entries with wrong local signatures: one report.
    FixtureLayout layout;
    Bytes zip = BuildZip({Entry("a.txt", Text("a")), Entry("b.txt", Text("b"))}, &layout);
    // Zeroing the four bytes at each local header offset spoils both signatures, so neither entry
    // extracts.
    Put32(zip, layout.local[0], 0);
    Put32(zip, layout.local[1], 0);
    UnzipCall call(Archive(zip), Out());
    EXPECT_EQ(call.Run(NativeRun), 0);
    int reports = 0;
    for (const Event& e : call.Of(ZP_ACTION_MESSAGE))
        reports += (static_cast<std::uint32_t>(e.arg1) >> 16) != 0;
    EXPECT_EQ(reports, 1) << call.Messages();
}

// ---- Passwords ----------------------------------------------------------------

struct PasswordAnswer {
    // With 0 the reply and ActionCode are left as the worker set them.
    std::int32_t action;   // 0: leave unanswered
    std::string password;
    // A value of 0 or more overwrites the remaining count the worker offered.
    std::int32_t repeat;   // written to Arg1, or -1 to leave the offer
};

struct PasswordCase {
    const char* label;
    // Written to PasswordTries.
    std::int32_t tries;
    std::string given;                    // the command's password
    std::vector<PasswordAnswer> answers;  // per question; the last one repeats
    std::vector<std::int32_t> offered;    // Arg1 of each question
    // How many of the two encrypted entries extract; the plain entry always does, so the call
    // returns this plus one.
    int extracted;
};

std::ostream& operator<<(std::ostream& os, const PasswordCase& c)
{
    return os << c.label;
}

class Passwords : public Protocol, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Passwords, FollowTheExchange)
{
    const PasswordCase& c = GetParam();
    // Two entries encrypted with "right" around a plain one, so each case shows how a password or
    // a refusal carries from the first encrypted entry to the second.
    const Bytes zip = BuildZip({Entry("s1.txt", Text("one"), "right"), Entry("plain.txt", Text("p")),
                                Entry("s2.txt", Text("two"), "right")});
    UnzipCall call(Archive(zip), Out());
    call.command.PasswordTries = c.tries;
    call.Password(c.given);
    std::size_t asked = 0;
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        if (e.code != ZP_ACTION_PASSWORD || c.answers.empty())
            return 0;
        // Answers are taken in order and the last one is reused once the list runs out.
        const PasswordAnswer& a = c.answers[std::min(asked++, c.answers.size() - 1)];
        if (a.action != 0) {
            SetReply(r, a.password);
            r.ActionCode = a.action;
        }
        if (a.repeat >= 0)
            r.Arg1 = a.repeat;
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), c.extracted + 1) << call.Messages();
    std::vector<std::int32_t> offered;
    for (const Event& e : call.Of(ZP_ACTION_PASSWORD))
        offered.push_back(e.arg1);
    EXPECT_EQ(offered, c.offered);
    int bad = 0;
    for (const Event& e : call.Of(ZP_ACTION_SKIPPED))
        bad += e.arg2 == ZP_SKIP_BAD_PASSWORD;
    // Every encrypted entry that is not extracted must be skipped for a bad password.
    EXPECT_EQ(bad, 2 - c.extracted);
}

// Offered lists trace the count: with 3 tries and wrong answers each entry is asked with 3, 2 and
// then 1, giving 3,2,1,3,2,1; writing 0 to Arg1 cuts each entry to one question, giving 3,3;
// NO_TO_ALL stops all asking after the first; 0 tries asks nothing and skips even with the right
// password; 0x13 acts as 3.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, Passwords,
    ::testing::Values(
        PasswordCase{"given password", 3, "right", {}, {}, 2},
        PasswordCase{"asked once, then remembered", 3, "", {{ZP_ANSWER_YES, "right", -1}}, {3}, 2},
        PasswordCase{"wrong given password, right answer", 3, "wrong", {{ZP_ANSWER_YES, "right", -1}}, {3}, 2},
        PasswordCase{"second answer right", 3, "", {{ZP_ANSWER_YES, "wrong", -1}, {ZP_ANSWER_YES, "right", -1}},
                     {3, 2}, 2},
        PasswordCase{"wrong answers use up the offer", 3, "", {{ZP_ANSWER_YES, "wrong", -1}}, {3, 2, 1, 3, 2, 1}, 0},
        PasswordCase{"repeat count 0 ends the asking", 3, "", {{ZP_ANSWER_YES, "wrong", 0}}, {3, 3}, 0},
        PasswordCase{"no password given", 3, "", {{ZP_ANSWER_NO, "", 0}}, {3, 3}, 0},
        PasswordCase{"no more questions", 3, "", {{ZP_ANSWER_NO_TO_ALL, "", 0}}, {3}, 0},
        PasswordCase{"unanswered questions", 2, "", {{0, "", -1}}, {2, 1, 2, 1}, 0},
        PasswordCase{"no tries skips at once", 0, "right", {{ZP_ANSWER_YES, "right", -1}}, {}, 0},
        PasswordCase{"only the low four bits of the tries", 0x13, "", {{ZP_ANSWER_YES, "wrong", -1}},
                     {3, 2, 1, 3, 2, 1}, 0}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the label becomes '_'.
        std::string n = info.param.label;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// ---- Temporary names ------------------------------------------------------

// Whoever tidies a folder after a killed run deletes what this accepts: a
// looser test would cost the user's own files.
TEST(TemporaryNames, OnlyTheWorkersPatternIsRecognised)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"~zp0a1b2c3d.tmp", true},
        {"~ZP0A1B2C3D.TMP", true},
        {"~Zp00000000.Tmp", true},
        {"~zp0a1b2c3.tmp", false},       // seven digits
        {"~zp0a1b2c3d4.tmp", false},     // nine digits
        {"~zp0a1b2c3g.tmp", false},      // not hexadecimal
        {"~zp0a1b 2c3.tmp", false},      // a blank among the digits
        {"0a1b2c3d.tmp", false},         // no prefix
        {"zp0a1b2c3d.tmp", false},       // half a prefix
        {"~zp0a1b2c3d", false},          // no suffix
        {"~zp0a1b2c3d.tm", false},       // half a suffix
        {"~zp0a1b2c3d.txt", false},      // another suffix
        {"~zp0a1b2c3d.tmp.txt", false},  // trailing characters
        {"~zp0a1b2c3d.tmp ", false},
        {"~zpfoo.tmp", false},
        {"dir\\~zp0a1b2c3d.tmp", false}, // a name only, never a path
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZpIsTemporaryName(c.name) != 0, c.accepted) << '"' << c.name << '"';
}

TEST(TemporaryNames, MadeNamesAreRecognised)
{
    // The values cover the edges: zero, all bits set and the top bit alone.
    for (const std::uint32_t random : {0u, 1u, 0x0a1b2c3du, 0x80000000u, 0xdeadbeefu, 0xffffffffu}) {
        // One extra byte for the terminator that ZpTemporaryName writes.
        char name[ZP_TEMP_NAME_LENGTH + 1];
        ZpTemporaryName(name, random);
        EXPECT_EQ(std::strlen(name), static_cast<std::size_t>(ZP_TEMP_NAME_LENGTH)) << name;
        EXPECT_NE(ZpIsTemporaryName(name), 0) << name;
    }
}

} // namespace
