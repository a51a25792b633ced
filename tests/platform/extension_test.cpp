// Extension modules: AfxInitExtensionModule, the CDynLinkLibrary chain and the
// application state that an extension module clears at detach.
#include <afxwin.h>
#include <zlv/mfc.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

HMODULE fakeModule(int n) {
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1000 * n));
}

class ExtensionTest : public testing::Test {
  protected:
    void SetUp() override {
        zlv::platform::mfc::freeExtensionChain();
        zlv::platform::mfc::testing::resetAppState();
    }
    void TearDown() override {
        zlv::platform::mfc::freeExtensionChain();
        zlv::platform::mfc::testing::resetAppState();
    }
};

TEST_F(ExtensionTest, InitStoresTheHandleAsModuleAndResource) {
    AFX_EXTENSION_MODULE module{FALSE, nullptr, nullptr};
    EXPECT_EQ(AfxInitExtensionModule(module, fakeModule(3)), TRUE);
    EXPECT_EQ(module.bInitialized, TRUE);
    EXPECT_EQ(module.hModule, fakeModule(3));
    EXPECT_EQ(module.hResource, fakeModule(3));
}

TEST_F(ExtensionTest, FailHookFailsOnlyTheNextCallAndLeavesTheDescriptor) {
    AFX_EXTENSION_MODULE module;
    std::memset(&module, 0xBD, sizeof module);
    const AFX_EXTENSION_MODULE before = module;
    zlv::platform::mfc::testing::failNextInitExtension();
    EXPECT_EQ(AfxInitExtensionModule(module, fakeModule(1)), FALSE);
    EXPECT_EQ(std::memcmp(&module, &before, sizeof module), 0);
    EXPECT_EQ(AfxInitExtensionModule(module, fakeModule(1)), TRUE);
    EXPECT_EQ(module.hModule, fakeModule(1));
}

TEST_F(ExtensionTest, ChainHoldsModulesHeadFirstAndDestructorsUnlink) {
    EXPECT_TRUE(zlv::platform::mfc::extensionChain().empty());
    AFX_EXTENSION_MODULE m1{FALSE, nullptr, nullptr}, m2{FALSE, nullptr, nullptr},
        m3{FALSE, nullptr, nullptr};
    AfxInitExtensionModule(m1, fakeModule(1));
    AfxInitExtensionModule(m2, fakeModule(2));
    AfxInitExtensionModule(m3, fakeModule(3));
    CDynLinkLibrary* d1 = new CDynLinkLibrary(m1);
    CDynLinkLibrary* d2 = new CDynLinkLibrary(m2);
    CDynLinkLibrary* d3 = new CDynLinkLibrary(m3);
    EXPECT_EQ(d2->m_hModule, fakeModule(2));
    EXPECT_EQ(d2->m_hResource, fakeModule(2));
    EXPECT_EQ(zlv::platform::mfc::extensionChain(),
              (std::vector<HMODULE>{fakeModule(3), fakeModule(2), fakeModule(1)}));

    delete d2; // from the middle
    EXPECT_EQ(zlv::platform::mfc::extensionChain(),
              (std::vector<HMODULE>{fakeModule(3), fakeModule(1)}));
    delete d3; // the head
    EXPECT_EQ(zlv::platform::mfc::extensionChain(), (std::vector<HMODULE>{fakeModule(1)}));
    // The same module chained twice (InitDisplayObject called twice).
    new CDynLinkLibrary(m1);
    EXPECT_EQ(zlv::platform::mfc::extensionChain(),
              (std::vector<HMODULE>{fakeModule(1), fakeModule(1)}));
    delete d1;
    EXPECT_EQ(zlv::platform::mfc::extensionChain().size(), 1u);
    zlv::platform::mfc::freeExtensionChain();
    EXPECT_TRUE(zlv::platform::mfc::extensionChain().empty());
}

TEST_F(ExtensionTest, AppStateHasA32BitMemberAtOffset28) {
    AFX_MODULE_STATE* state = AfxGetAppState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(AfxGetAppState(), state) << "one state per process";
    EXPECT_EQ(offsetof(AFX_MODULE_STATE, m_nReserved28), 28u);
    EXPECT_EQ(state->m_nReserved28, 0x5A5A5A5A);
    // What an extension module does at detach: clear the member by offset.
    *reinterpret_cast<int*>(reinterpret_cast<char*>(state) + 28) = 0;
    EXPECT_EQ(state->m_nReserved28, 0);
    zlv::platform::mfc::testing::resetAppState();
    EXPECT_EQ(state->m_nReserved28, 0x5A5A5A5A);
}

TEST_F(ExtensionTest, NullHookMakesAppStateAnswerNull) {
    zlv::platform::mfc::testing::setAppStateNull(true);
    EXPECT_EQ(AfxGetAppState(), nullptr);
    zlv::platform::mfc::testing::setAppStateNull(false);
    EXPECT_NE(AfxGetAppState(), nullptr);
}

} // namespace
