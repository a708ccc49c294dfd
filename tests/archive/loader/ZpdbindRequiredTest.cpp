// A program that requires the carried copy, as the setup does at start-up:
// whatever its component's DLLDirectory says, and with a library of the
// worker's name in the current folder and on PATH, only the copy it
// carries (the v179 test library, in the block format) is ever loaded.
#include "tests/archive/loader/LoaderFixture.h"

#include <fstream>
#include <iterator>

namespace {

class Required : public LoaderTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        TZPDynamicBind::RequireCarriedCopy();
        marker_ = SystemTempFolder() + "zpdbind_required_planted.txt";
        DeleteFileA(marker_.c_str());
        SetEnvironmentVariableA("ZP_PLANTED_MARKER", marker_.c_str());
        GetCurrentDirectoryA(MAX_PATH, current_);
        SetCurrentDirectoryA(LibDir("planted").c_str());
        GetEnvironmentVariableA("PATH", path_, sizeof path_);
        SetEnvironmentVariableA("PATH", (LibDir("planted") + ";" + path_).c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(current_);
        SetEnvironmentVariableA("PATH", path_);
        std::ifstream in(marker_, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "") << "a planted library was loaded";
        in.close();
        DeleteFileA(marker_.c_str());
        LoaderTest::TearDown();
    }

    std::string marker_;
    char current_[MAX_PATH] = {};
    char path_[32768] = {};
};

TEST_P(Required, OnlyTheCarriedCopyLoadsWhateverTheDirectory)
{
    EXPECT_TRUE(TZPDynamicBind::CarriedCopyRequired());
    const std::string dir = GetParam();
    TZPDynamicBind bind;
    // A relative folder counts from the program's folder.
    bind.SetDllDir(dir == "v300" ? LibDir("v300") : dir);
    EXPECT_EQ(bind.BeginDllOperation(), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790801);
    EXPECT_NE(bind.GetTempDllPath(), "");
    EXPECT_EQ(bind.GetDllPath(), bind.GetTempDllPath());
    bind.EndDllOperation();

    // No copy can be written: a failure, not the search.
    TZPDynamicBind unwritable;
    unwritable.SetTempDir(SystemTempFolder() + "zpdbind_required_missing");
    unwritable.SetDllDir(dir == "v300" ? LibDir("v300") : dir);
    EXPECT_EQ(RaisedBy([&] { unwritable.BeginDllOperation(); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_EQ(LoadedWorkers(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Zpdbind, Required, ::testing::Values("", "v300", ".\\libs\\v300", "><"),
                         [](const auto& info) { return std::to_string(info.index); });

} // namespace
