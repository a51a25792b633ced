// The small request wrappers: the driver switches (pan lock, fast scroll,
// colour enable), the information block and the re-initialisation.
#include "frame_support.h"

#include <functional>

namespace {

using zlv::testing::Escape;
using zlv::testing::FrameTest;

class SwitchesTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        object = std::make_unique<CZLVDisplayObject>();
        driver.escapes.clear(); // the constructor's probe may have talked to the driver
    }
    void TearDown() override {
        object.reset();
        FrameTest::TearDown();
    }
    // The driver answers every request with `result` and writes `value` into
    // the value word of an output buffer.
    void answer(int result, WORD value) {
        driver.setScript([result, value](const Escape&, void* out, int outSize) {
            if (out != nullptr && outSize >= 4)
                static_cast<WORD*>(out)[1] = value;
            return result;
        });
    }
    std::unique_ptr<CZLVDisplayObject> object;
};

// The getters, seen through one shape: value out as a 32-bit number.
struct Getter {
    const char* name;
    WORD subfunction;
    std::function<int(CZLVDisplayObject&, DWORD* value)> get;
};

const Getter kGetters[] = {
    {"GetCurrentPanlock", ZLVEXT_PANLOCK,
     [](CZLVDisplayObject& o, DWORD* v) {
         int on = static_cast<int>(0xDEADDEAD);
         int r = o.GetCurrentPanlock(&on);
         *v = static_cast<DWORD>(on);
         return r;
     }},
    {"GetCurrentFastScroll", ZLVEXT_FASTSCROLL,
     [](CZLVDisplayObject& o, DWORD* v) {
         unsigned short level = 0xDEAD;
         int r = o.GetCurrentFastScroll(&level);
         *v = level;
         return r;
     }},
    {"GetCurrentColorEnable", ZLVEXT_COLORENABLE,
     [](CZLVDisplayObject& o, DWORD* v) {
         int on = static_cast<int>(0xDEADDEAD);
         int r = o.GetCurrentColorEnable(&on);
         *v = static_cast<DWORD>(on);
         return r;
     }},
};

TEST_F(SwitchesTest, GetSendsTheRecordAsBothBuffersAndTakesTheValueWord) {
    const struct {
        int result;
        WORD value;
        int expectResult;
        DWORD expectValue;
    } cases[] = {
        {1, 1, 1, 1},           {1, 0, 1, 0}, {3, 7, 3, 7}, // the escape's own value is the result
        {-5, 9, -5, 9},         // nonzero, negative included, counts as success
        {1, 0xFFFF, 1, 0xFFFF}, // widened without sign
        {0, 1, 0, 0},           // failure: out value cleared
    };
    for (const auto& g : kGetters) {
        for (const auto& c : cases) {
            driver.escapes.clear();
            answer(c.result, c.value);
            DWORD value = 0;
            EXPECT_EQ(g.get(*object, &value), c.expectResult) << g.name << " result " << c.result;
            EXPECT_EQ(value, c.expectValue) << g.name << " result " << c.result;
            ASSERT_EQ(driver.escapes.size(), 1u) << g.name;
            const Escape& e = driver.escapes[0];
            EXPECT_EQ(e.escapeCode, ZLVEXT_ESCAPE);
            EXPECT_EQ(e.subfunction(), g.subfunction) << g.name;
            EXPECT_EQ(e.inSize, 4) << g.name;
            EXPECT_EQ(e.outSize, 4) << g.name;
            EXPECT_TRUE(e.sameBuffer) << g.name;
        }
    }
}

TEST_F(SwitchesTest, GetWithoutDeviceContextClearsTheValue) {
    answer(1, 1);
    zlv::platform::testing::setScreenDCFails(true);
    for (const auto& g : kGetters) {
        DWORD value = 0xBDBDBDBD;
        EXPECT_EQ(g.get(*object, &value), 0) << g.name;
        EXPECT_EQ(value, 0u) << g.name;
    }
    EXPECT_TRUE(driver.escapes.empty());
}

TEST_F(SwitchesTest, GetWithNullOutSendsNothing) {
    answer(1, 1);
    EXPECT_EQ(object->GetCurrentPanlock(nullptr), 0);
    EXPECT_EQ(object->GetCurrentFastScroll(nullptr), 0);
    EXPECT_EQ(object->GetCurrentColorEnable(nullptr), 0);
    EXPECT_TRUE(driver.escapes.empty());
}

// The getters do not ask the feature probe first.
TEST_F(SwitchesTest, WrappersDoNotProbeFeatures) {
    answer(1, 1);
    int on = 0;
    object->GetCurrentPanlock(&on);
    object->SetCurrentColorEnable(1);
    ASSERT_EQ(driver.escapes.size(), 2u);
    EXPECT_EQ(driver.count(ZLVEXT_IDENTIFY), 0u);
    EXPECT_EQ(driver.count(ZLVEXT_QUERYSUPPORT), 0u);
}

struct SetCase {
    const char* name;
    WORD subfunction;
    std::function<int(CZLVDisplayObject&)> set;
    WORD sent;
};

const SetCase kSets[] = {
    {"SetCurrentPanlock(7)", 3, [](CZLVDisplayObject& o) { return o.SetCurrentPanlock(7); }, 1},
    {"SetCurrentPanlock(1)", 3, [](CZLVDisplayObject& o) { return o.SetCurrentPanlock(1); }, 1},
    {"SetCurrentPanlock(0)", 3, [](CZLVDisplayObject& o) { return o.SetCurrentPanlock(0); }, 0},
    {"SetCurrentPanlock(-1)", 3, [](CZLVDisplayObject& o) { return o.SetCurrentPanlock(-1); }, 1},
    {"SetCurrentPanlock(0x10000)", 3,
     [](CZLVDisplayObject& o) { return o.SetCurrentPanlock(0x10000); }, 1},
    {"SetCurrentFastScroll(0)", 4, [](CZLVDisplayObject& o) { return o.SetCurrentFastScroll(0); },
     0},
    {"SetCurrentFastScroll(5)", 4, [](CZLVDisplayObject& o) { return o.SetCurrentFastScroll(5); },
     5},
    {"SetCurrentFastScroll(10)", 4, [](CZLVDisplayObject& o) { return o.SetCurrentFastScroll(10); },
     10},
    {"SetCurrentFastScroll(11)", 4, [](CZLVDisplayObject& o) { return o.SetCurrentFastScroll(11); },
     10},
    {"SetCurrentFastScroll(65535)", 4,
     [](CZLVDisplayObject& o) { return o.SetCurrentFastScroll(65535); }, 10},
    {"SetCurrentColorEnable(0)", 5, [](CZLVDisplayObject& o) { return o.SetCurrentColorEnable(0); },
     0},
    {"SetCurrentColorEnable(1)", 5, [](CZLVDisplayObject& o) { return o.SetCurrentColorEnable(1); },
     1},
    {"SetCurrentColorEnable(300)", 5,
     [](CZLVDisplayObject& o) { return o.SetCurrentColorEnable(300); }, 1},
};

TEST_F(SwitchesTest, SetSendsInputOnlyWithTheValueOfTheTable) {
    for (const auto& s : kSets) {
        for (int result : {1, 0, -4, 12}) {
            driver.escapes.clear();
            answer(result, 0);
            EXPECT_EQ(s.set(*object), result) << s.name;
            ASSERT_EQ(driver.escapes.size(), 1u) << s.name;
            const Escape& e = driver.escapes[0];
            EXPECT_EQ(e.escapeCode, ZLVEXT_ESCAPE) << s.name;
            EXPECT_EQ(e.inSize, 4) << s.name;
            EXPECT_FALSE(e.hasOut) << s.name;
            EXPECT_EQ(e.outSize, 0) << s.name;
            EXPECT_EQ(e.subfunction(), s.subfunction) << s.name;
            EXPECT_EQ(e.word(1), s.sent) << s.name;
        }
    }
}

TEST_F(SwitchesTest, SetWithoutDeviceContextFails) {
    answer(1, 0);
    zlv::platform::testing::setScreenDCFails(true);
    for (const auto& s : kSets)
        EXPECT_EQ(s.set(*object), 0) << s.name;
    EXPECT_TRUE(driver.escapes.empty());
}

TEST_F(SwitchesTest, KorbInfoFillsOnlyTheSubfunctionAndPassesTheBlock) {
    driver.setScript([](const Escape& e, void* out, int outSize) {
        if (e.subfunction() != ZLVEXT_GETKORBINFO || out == nullptr || outSize != 1026)
            return 0;
        auto* bytes = static_cast<BYTE*>(out);
        for (int i = 2; i < 1026; ++i)
            bytes[i] = static_cast<BYTE>(i * 7);
        return 6;
    });
    tagZLVGETKORBINFO info;
    std::memset(&info, 0xBD, sizeof info);
    EXPECT_EQ(object->GetKORBInfo(&info), 6);
    ASSERT_EQ(driver.escapes.size(), 1u);
    const Escape& e = driver.escapes[0];
    EXPECT_EQ(e.inSize, 1026);
    EXPECT_EQ(e.outSize, 1026);
    EXPECT_TRUE(e.sameBuffer);
    EXPECT_EQ(e.subfunction(), ZLVEXT_GETKORBINFO);
    // The block went to the driver as the caller left it.
    for (int i = 2; i < 1026; ++i)
        ASSERT_EQ(e.in[i], 0xBD) << "byte " << i;
    EXPECT_EQ(info.wSubFunction, ZLVEXT_GETKORBINFO);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(info.abInfo[i], static_cast<BYTE>((i + 2) * 7)) << "block byte " << i;
}

TEST_F(SwitchesTest, KorbInfoFailures) {
    driver.setScript([](const Escape&, void*, int) { return 0; });
    tagZLVGETKORBINFO info;
    std::memset(&info, 0xBD, sizeof info);
    EXPECT_EQ(object->GetKORBInfo(&info), 0);
    EXPECT_EQ(driver.escapes.size(), 1u);
    // A null record: refused, nothing sent.
    EXPECT_EQ(object->GetKORBInfo(nullptr), 0);
    EXPECT_EQ(driver.escapes.size(), 1u);
}

TEST_F(SwitchesTest, ReInitializeSendsSubfunctionSevenAndKeepsState) {
    CZLVDisplayObject::m_bInitialized = 1;
    CZLVDisplayObject::m_bViewPort = 1;
    CZLVDisplayObject::m_bPanLock = 1;
    object->m_MonitorMaxResolution = {1280, 1024, 0xDEAD};
    _tagDESKTOP d = {800, 600, 8};
    object->m_Desktops.Add(d);
    for (int result : {1, 0, -1, 99}) {
        driver.escapes.clear();
        driver.setScript([result](const Escape&, void*, int) { return result; });
        EXPECT_EQ(object->ReInitialize(), result);
        ASSERT_EQ(driver.escapes.size(), 1u);
        EXPECT_EQ(driver.escapes[0].in, (std::vector<unsigned char>{7, 0}));
        EXPECT_TRUE(driver.escapes[0].sameBuffer);
        EXPECT_EQ(driver.escapes[0].outSize, 2);
    }
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 1);
    EXPECT_EQ(CZLVDisplayObject::m_bViewPort, 1);
    EXPECT_EQ(CZLVDisplayObject::m_bPanLock, 1);
    EXPECT_EQ(object->m_MonitorMaxResolution.wHorz, 1280);
    EXPECT_EQ(object->m_MonitorMaxResolution.wBitsPerPixel, 0xDEAD);
    EXPECT_EQ(object->m_Desktops.GetSize(), 1);
}

} // namespace
