// The worker library the setup carries: this program includes the same
// resource fragment as Setup.rc, so the loader finds here exactly what it
// finds in the setup, with no "ZPWork179.dll" beside the program. The real
// library answers a first call, and Setup.exe is checked to hold the same
// two resources.
#include "tests/archive/loader/LoaderFixture.h"

#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(LoaderTest, TheCarriedWorkerLoadsWithoutALibraryBesideTheProgram)
{
    EXPECT_EQ(TZPDynamicBind::CarriedBuild(), 1790801);
    TZPDynamicBind bind;
    EXPECT_EQ(bind.BeginDllOperation(), 179);
    EXPECT_EQ(bind.GetDllPath(), bind.GetTempDllPath());
    EXPECT_EQ(bind.DllVersionText(), " 1.79.08.01 ");

    // A record the worker must refuse: it is there and speaks the protocol.
    ZpUnzipCommand command{};
    command.RecordCheck = 6;
    EXPECT_EQ(RaisedBy([&] { bind.UnzExec(&command); }), "10122: DLL Error - Invalid structure");
    bind.EndDllOperation();
}

TEST_F(LoaderTest, SetupCarriesTheSameResources)
{
    UniqueModule setup(LoadLibraryExA(ZP_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(setup) << ZP_SETUP_EXE;
    char build[16] = {};
    EXPECT_GT(LoadStringA(setup.get(), 11612, build, sizeof build), 0);
    EXPECT_STREQ(build, "1790801");

    HRSRC found = FindResourceA(setup.get(), MAKEINTRESOURCEA(11613), MAKEINTRESOURCEA(10));
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(setup.get(), found)));
    const std::vector<std::uint8_t> image(data, data + SizeofResource(setup.get(), found));
    EXPECT_EQ(image, ReadFile(ZP_CARRIED_WORKER_BLOCK));
    // Compressed, and large enough for the loader to take it.
    EXPECT_GT(image.size(), 50000u);
    EXPECT_FALSE(image[0] == 'M' && image[1] == 'Z');
}

} // namespace
