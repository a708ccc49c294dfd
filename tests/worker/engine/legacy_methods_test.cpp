// Shrunk and Imploded entries through the whole engine, compressed by the
// decoders' test-only encoders: the decoders are reached by method, fed in
// 32 KB pieces through the decryption, and written to files and memory.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/decoders/ImplodeEncoder.h"
#include "tests/core/decoders/SampleData.h"
#include "tests/core/decoders/ShrinkEncoder.h"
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

TEST(LegacyMethods, ShrunkAndImplodedEntriesExtract)
{
    TempFolder temp;
    const fs::path out = temp.Path() / "out";
    fs::create_directories(out);

    FixtureEntry shrunk;
    shrunk.name = "shrunk.txt";
    // Method number stored in the entry; it matches the Shrink-encoded bytes set below.
    shrunk.data = TextLike(100000, 1);
    shrunk.method = 1;
    shrunk.compressed = ShrinkEncode(shrunk.data);

    ImplodeOptions options;
    FixtureEntry imploded;
    imploded.name = "imploded.bin";
    imploded.data = Records(90000, 2);
    imploded.method = 6;
    imploded.compressed = ImplodeEncode(imploded.data, options);
    // The entry's flags are derived from the same options the encoder used, so the decoder reads
    // the stream with the matching dictionary and tree choices.
    imploded.methodFlags = ImplodeFlags(options);
    // Only this entry is encrypted; the copy made below inherits the password and then clears it,
    // and the call supplies "old" for both runs.
    imploded.password = "old";

    ImplodeOptions small;
    // The other Implode variant: small dictionary and no literal tree.
    small.bigDictionary = false;
    small.literalTree = false;
    FixtureEntry imploded4k = imploded;
    imploded4k.name = "imploded4k.bin";
    imploded4k.compressed = ImplodeEncode(imploded4k.data, small);
    imploded4k.methodFlags = ImplodeFlags(small);
    imploded4k.password.clear();

    const fs::path archive = temp.Path() / "old.zip";
    WriteFile(archive, BuildZip({shrunk, imploded, imploded4k}));
    UnzipCall call(archive.string(), out.string());
    call.Password("old");
    // The result is the number of entries acted on, so all three must extract.
    EXPECT_EQ(call.Run(NativeRun), 3) << call.Messages();
    EXPECT_EQ(ReadFile(out / "shrunk.txt"), shrunk.data);
    EXPECT_EQ(ReadFile(out / "imploded.bin"), imploded.data);
    EXPECT_EQ(ReadFile(out / "imploded4k.bin"), imploded4k.data);

    // The block is sized to exactly the entry's uncompressed length; an empty folder leaves
    // ExtractFolder null and the spec limits the run to one entry, hence a result of 1.
    Bytes block(imploded.data.size());
    UnzipCall memory(archive.string(), "");
    memory.Specs({"imploded.bin"});
    memory.ToMemory(block);
    memory.Password("old");
    EXPECT_EQ(memory.Run(NativeRun), 1) << memory.Messages();
    EXPECT_EQ(block, imploded.data);
}

} // namespace
