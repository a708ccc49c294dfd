// The loader in a program that carries the worker library: string 11612
// says build 1790801 and RCDATA 11613 holds the v179 test library, plainly
// in one test program and in the block format in the other
// (ZP_CARRIED_FORM). Temporary copies go to a folder of the test's own (each
// into a private folder there), so every copy can be counted.
#include "tests/archive/loader/LoaderFixture.h"

namespace {

// Runs a block with another current folder: the system's library search
// looks there after the program's folder and the system folders.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder)
    {
        GetCurrentDirectoryA(MAX_PATH, previous_);
        SetCurrentDirectoryA(folder.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryA(previous_); }

private:
    char previous_[MAX_PATH];
};

class CarriedTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        folder_ = SystemTempFolder() + "zpdbind_" ZP_CARRIED_FORM;
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_TRUE(Copies().empty());
    }
    void TearDown() override
    {
        EXPECT_EQ(Copies(), std::vector<std::string>()) << "a copy was left in the TempDir";
        RemoveDirectoryA(folder_.c_str());
        LoaderTest::TearDown();
    }

    // A loader that puts its copies into the test's folder.
    void Prepare(TZPDynamicBind& bind)
    {
        bind.SetTempDir(folder_);
        messages_.Attach(bind);
        bind.SetTrace(true);
    }
    std::vector<std::string> Copies() const { return CopiesIn(folder_); }
    int Extractions() const
    {
        int n = 0;
        for (const auto& line : messages_.lines)
            n += line.rfind("extracted resource dll ", 0) == 0;
        return n;
    }

    std::string folder_;
    Messages messages_;
};

TEST_F(CarriedTest, ProgramCarriesBuild1790801)
{
    EXPECT_EQ(TZPDynamicBind::CarriedBuild(), 1790801);
}

TEST_F(CarriedTest, ResourceOnlyTakesTheCarriedCopyOverAnyOther)
{
    // The system search would find a version 300 library here.
    CurrentFolder current(LibDir("v300"));
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetDllDir("><");

    EXPECT_EQ(bind.DllAcquire(TZPDynamicBind::kDllCall), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790801);
    const std::string copy = bind.GetTempDllPath();
    EXPECT_EQ(copy.rfind(folder_ + "\\ZPWork-", 0), 0u) << copy;
    EXPECT_EQ(copy.substr(copy.size() - 4), ".dll");
    EXPECT_EQ(bind.GetDllPath(), copy);
    EXPECT_TRUE(messages_.Has("extracted resource dll " + copy + " 1790801"));
    bind.DllRelease(TZPDynamicBind::kDllCall);
    EXPECT_FALSE(bind.IsLoaded());
}

TEST_F(CarriedTest, WithNoLibraryAroundTheCarriedCopyServes)
{
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetVerbose(true);
    EXPECT_EQ(bind.BeginDllOperation(), 179);
    EXPECT_EQ(bind.GetDllPath(), bind.GetTempDllPath());
    EXPECT_TRUE(messages_.Has("Loaded " + bind.GetTempDllPath()));
    ZpUnzipCommand command{};
    command.SpecCount = 4;
    EXPECT_EQ(bind.UnzExec(&command), 4);
    bind.EndDllOperation();
    EXPECT_EQ(Copies().size(), 1u);
}

struct FoundCase {
    const char* variant;     // the library the folder holds
    std::int32_t build;      // the build that ends up loaded
    bool carriedCopy;        // whether it is the carried copy
};

std::ostream& operator<<(std::ostream& os, const FoundCase& c) { return os << c.variant; }

class FoundOrCarried : public CarriedTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(FoundOrCarried, TheCarriedCopyReplacesAnOlderOrUnusableLibrary)
{
    const FoundCase& c = GetParam();
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetDllDir(LibDir(c.variant));
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllOperation); }), "none");
    EXPECT_EQ(bind.GetLoadedBuild(), c.build);
    EXPECT_EQ(bind.GetDllPath(), c.carriedCopy ? bind.GetTempDllPath() : LibDir(c.variant) + "\\ZPWork179.dll");
    EXPECT_EQ(Copies().size(), c.carriedCopy ? 1u : 0u);
    bind.DllRelease(TZPDynamicBind::kDllOperation);
}

INSTANTIATE_TEST_SUITE_P(Zpdbind, FoundOrCarried,
                         ::testing::Values(FoundCase{"v300", 3000000, false}, FoundCase{"v179", 1790801, false},
                                           FoundCase{"v179old", 1790801, true}, FoundCase{"v301", 1790801, true},
                                           FoundCase{"v178", 1790801, true}, FoundCase{"noabort", 1790801, true}),
                         [](const auto& info) { return std::string(info.param.variant); });

TEST_F(CarriedTest, TheCopyIsExtractedOnceAndReused)
{
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetDllDir("><");
    bind.BeginDllOperation();
    bind.EndDllOperation();
    const std::string copy = bind.GetTempDllPath();
    EXPECT_FALSE(bind.IsLoaded());
    EXPECT_TRUE(FileExists(copy));

    bind.BeginDllOperation();
    EXPECT_EQ(bind.GetDllPath(), copy);
    bind.EndDllOperation();
    EXPECT_EQ(Extractions(), 1);
    EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(CarriedTest, ChangingTheFolderDropsTheCopyOnceUnloaded)
{
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetDllDir("><");
    bind.SetLoaded(true);
    const std::string copy = bind.GetTempDllPath();

    bind.SetDllDir(LibDir("v300"));
    EXPECT_TRUE(bind.GetTempDllPending());
    EXPECT_TRUE(FileExists(copy));
    bind.SetLoaded(false);
    EXPECT_FALSE(FileExists(copy));
    EXPECT_EQ(bind.GetTempDllPath(), "");
    EXPECT_FALSE(bind.GetTempDllPending());

    // Not loaded: the copy goes at once.
    bind.SetDllDir("><");
    bind.BeginDllOperation();
    bind.EndDllOperation();
    const std::string second = bind.GetTempDllPath();
    EXPECT_TRUE(FileExists(second));
    bind.SetDllDir("");
    EXPECT_FALSE(FileExists(second));
    EXPECT_EQ(bind.GetTempDllPath(), "");
}

TEST_F(CarriedTest, DestructionDeletesTheCopy)
{
    std::string copy;
    {
        TZPDynamicBind bind;
        Prepare(bind);
        bind.SetDllDir("><");
        bind.SetLoaded(true);
        copy = bind.GetTempDllPath();
        EXPECT_TRUE(FileExists(copy));
    }
    EXPECT_FALSE(FileExists(copy));
}

TEST_F(CarriedTest, AnUnwritableTempDirFallsBackToTheLibraryFound)
{
    TZPDynamicBind bind;
    Prepare(bind);
    bind.SetTempDir(folder_ + "\\missing");
    bind.SetDllDir(LibDir("v179old"));
    EXPECT_EQ(bind.DllAcquire(TZPDynamicBind::kDllCall), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790700);
    EXPECT_EQ(bind.GetTempDllPath(), "");
    bind.DllRelease(TZPDynamicBind::kDllCall);

    bind.SetDllDir("");
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllCall); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_EQ(Extractions(), 0);
}

} // namespace
