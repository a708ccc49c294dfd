// The loader in programs whose carried copy cannot serve: string 11612
// announces build 1790801, but RCDATA 11613 holds a library missing an
// entry point (ZP_BAD_CARRIED "unusable"), or is not there at all
// ("missing"). Neither may leave a temporary copy behind.
#include "tests/archive/loader/LoaderFixture.h"

#include "core/base/Exception.h"

namespace {

class BadCarriedTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        folder_ = SystemTempFolder() + "zpdbind_" ZP_BAD_CARRIED;
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(CopiesIn(folder_), std::vector<std::string>()) << "a copy was left in the TempDir";
        RemoveDirectoryA(folder_.c_str());
        LoaderTest::TearDown();
    }
    std::string folder_;
};

#if defined(ZP_BAD_CARRIED_UNUSABLE)

TEST_F(BadCarriedTest, AnUnusableCopyIsDroppedAndTheLibraryFoundServes)
{
    TZPDynamicBind bind;
    bind.SetTempDir(folder_);
    bind.SetDllDir(LibDir("v179old"));
    EXPECT_EQ(bind.DllAcquire(TZPDynamicBind::kDllOperation), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790700);
    // Deleted at once, not kept for the next operation to trip over.
    EXPECT_EQ(bind.GetTempDllPath(), "");
    // The component's private folder stays until the component ends; the
    // copy in it is gone.
    for (const std::string& copy : CopiesIn(folder_))
        EXPECT_EQ(copy.back(), '\\') << copy;
    bind.DllRelease(TZPDynamicBind::kDllOperation);

    // Again: still the library found.
    EXPECT_EQ(bind.DllAcquire(TZPDynamicBind::kDllOperation), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790700);
    bind.DllRelease(TZPDynamicBind::kDllOperation);
}

TEST_F(BadCarriedTest, AnUnusableCopyAndNoLibraryIsAFailureToLoad)
{
    TZPDynamicBind bind;
    bind.SetTempDir(folder_);
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllOperation); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_EQ(bind.GetRequesters(), 0);

    // Only the carried copy: it is the one reported.
    bind.SetDllDir("><");
    const std::string raised = RaisedBy([&] { bind.BeginDllOperation(); });
    EXPECT_EQ(raised.rfind("10651: Unable to load " + folder_ + "\\ZPWork-", 0), 0u) << raised;
    EXPECT_EQ(bind.GetTempDllPath(), "");
    EXPECT_EQ(bind.GetRequesters(), 0);
}

#else

TEST_F(BadCarriedTest, AMissingImageIsTheProgramsResourceError)
{
    TZPDynamicBind bind;
    bind.SetTempDir(folder_);
    bind.SetDllDir("><");
    try {
        bind.DllAcquire(TZPDynamicBind::kDllOperation);
        ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource # not found");
    }
    EXPECT_EQ(bind.GetRequesters(), 0);
    EXPECT_EQ(bind.GetTempDllPath(), "");
    EXPECT_EQ(bind.GetCursorNesting(), 0);
}

#endif

} // namespace
