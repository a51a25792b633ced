// The feature probe and the feature question: what is sent, in which order,
// what the class-wide flags hold, and when the probe runs again.
#include "frame_support.h"

namespace {

using zlv::testing::FrameTest;

class FeaturesTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        object = std::make_unique<CZLVDisplayObject>();
        resetLibraryFlags();
        driver.escapes.clear();
        companion.calls.clear();
    }
    void TearDown() override {
        object.reset();
        FrameTest::TearDown();
    }
    static void resetLibraryFlags() { zlv::testing::resetLibraryState(); }
    // Marks every flag with its own sentinel.
    static void markFlags() {
        CZLVDisplayObject::m_bViewPort = 0x61;
        CZLVDisplayObject::m_bFastScroll = 0x62;
        CZLVDisplayObject::m_bColorEnable = 0x63;
        CZLVDisplayObject::m_bPanLock = 0x64;
        CZLVDisplayObject::m_bAudioSupport = 0x65;
        CZLVDisplayObject::m_bZolvaneDrvr = 0x66;
    }
    std::unique_ptr<CZLVDisplayObject> object;
};

TEST_F(FeaturesTest, ProbeSendsIdentifyThenQueriesFourThreeFiveSix) {
    maker.support[3] = 1;
    maker.support[4] = 1;
    maker.support[5] = 1;
    maker.support[6] = 1;
    useMakerDriver();
    object->DetermineFeatureSupport();

    ASSERT_EQ(driver.escapes.size(), 5u);
    const auto& identify = driver.escapes[0];
    EXPECT_EQ(identify.escapeCode, ZLVEXT_ESCAPE);
    EXPECT_EQ(identify.in, (std::vector<unsigned char>{0, 0}));
    EXPECT_EQ(identify.inSize, 2);
    EXPECT_EQ(identify.outSize, 2);
    EXPECT_TRUE(identify.sameBuffer);
    const WORD asked[4] = {4, 3, 5, 6};
    for (int i = 0; i < 4; ++i) {
        const auto& q = driver.escapes[i + 1];
        EXPECT_EQ(q.in, (std::vector<unsigned char>{1, 0, static_cast<unsigned char>(asked[i]), 0}))
            << "query " << i;
        EXPECT_EQ(q.inSize, 4);
        EXPECT_EQ(q.outSize, 4);
        EXPECT_TRUE(q.sameBuffer);
    }
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 1);
    EXPECT_EQ(CZLVDisplayObject::m_bZolvaneDrvr, 1);
}

// Each query gets a record of its own: a driver that scribbles over the
// answer buffer cannot change what the next query asks.
TEST_F(FeaturesTest, EveryQueryIsAFreshRecord) {
    driver.setScript([](const zlv::testing::Escape& e, void* out, int) {
        if (e.subfunction() == ZLVEXT_IDENTIFY)
            return static_cast<int>(ZLVEXT_IDENTIFY_ANSWER);
        if (out != nullptr)
            std::memset(out, 0xBD, 4);
        return 1;
    });
    object->DetermineFeatureSupport();
    ASSERT_EQ(driver.escapes.size(), 5u);
    EXPECT_EQ(driver.escapes[4].in, (std::vector<unsigned char>{1, 0, 6, 0}));
}

struct FlagCase {
    const char* name;
    int fastScroll, panLock, colorEnable, viewPort; // query answers
    DWORD audio;
    int expectFast, expectPan, expectColor, expectView, expectAudio;
};

class FeatureFlagsTest : public FeaturesTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FeatureFlagsTest, FlagsHoldTheAnswers) {
    const FlagCase& c = GetParam();
    maker.support[4] = c.fastScroll;
    maker.support[3] = c.panLock;
    maker.support[5] = c.colorEnable;
    maker.support[6] = c.viewPort;
    companion.audioAnswer = c.audio;
    useMakerDriver();
    object->DetermineFeatureSupport();
    EXPECT_EQ(CZLVDisplayObject::m_bFastScroll, c.expectFast) << c.name;
    EXPECT_EQ(CZLVDisplayObject::m_bPanLock, c.expectPan) << c.name;
    EXPECT_EQ(CZLVDisplayObject::m_bColorEnable, c.expectColor) << c.name;
    EXPECT_EQ(CZLVDisplayObject::m_bViewPort, c.expectView) << c.name;
    EXPECT_EQ(CZLVDisplayObject::m_bAudioSupport, c.expectAudio) << c.name;
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 1) << c.name;
    EXPECT_EQ(companion.count(ZLSWITCH_QUERYAUDIOSUPPORT), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FeatureFlagsTest,
    ::testing::Values(FlagCase{"all supported", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                      // Raw answers are kept as given.
                      FlagCase{"raw values", 7, -2, 300, 9, 0, 7, -2, 300, 9, 0},
                      // No viewports: pan lock forced off although its query said yes.
                      FlagCase{"no viewport", 1, 1, 1, 0, 0, 1, 0, 1, 0, 0},
                      FlagCase{"nothing supported", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      // Audio is stored as exactly 1 or 0.
                      FlagCase{"audio answer 5", 0, 0, 0, 1, 5, 0, 0, 0, 1, 1},
                      FlagCase{"audio answer 0x8000", 0, 0, 0, 1, 0x8000, 0, 0, 0, 1, 1},
                      // Only 16 bits of the companion's answer count.
                      FlagCase{"audio high word only", 0, 0, 0, 1, 0x10000, 0, 0, 0, 1, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(FeaturesTest, IdentifyFailureChangesOnlyTheDriverFlag) {
    for (int answer : {0, 1, -1, static_cast<int>(ZLVEXT_IDENTIFY_ANSWER) - 1}) {
        driver.escapes.clear();
        companion.calls.clear();
        markFlags();
        CZLVDisplayObject::m_bInitialized = 0;
        maker.identifyAnswer = answer;
        useMakerDriver();
        object->DetermineFeatureSupport();
        EXPECT_EQ(driver.escapes.size(), 1u) << "identify answered " << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bZolvaneDrvr, 0) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bViewPort, 0x61) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bFastScroll, 0x62) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bColorEnable, 0x63) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bPanLock, 0x64) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bAudioSupport, 0x65) << answer;
        EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 0) << answer;
        EXPECT_EQ(companion.count(ZLSWITCH_QUERYAUDIOSUPPORT), 0u) << answer;
    }
}

TEST_F(FeaturesTest, SuccessfulProbeIsCachedForEveryQuestion) {
    maker.support[6] = 1;
    useMakerDriver();
    EXPECT_EQ(object->IsFeatureSupported(6), 1);
    size_t sent = driver.escapes.size();
    EXPECT_EQ(sent, 5u);
    for (int id : {0, 3, 4, 5, 6, 0xFFFF, 1})
        object->IsFeatureSupported(id);
    EXPECT_EQ(driver.escapes.size(), sent) << "questions after a successful probe sent escapes";
    // A new object's construction reads the viewport, but probes nothing.
    CZLVDisplayObject other;
    other.IsFeatureSupported(0);
    EXPECT_EQ(driver.count(ZLVEXT_IDENTIFY), 1u);
    EXPECT_EQ(driver.count(ZLVEXT_QUERYSUPPORT), 4u);
    EXPECT_EQ(companion.count(ZLSWITCH_QUERYAUDIOSUPPORT), 1u);
}

TEST_F(FeaturesTest, MissingDriverProbesAtEveryQuestion) {
    driver.setScript({}); // a driver that does not know the escape answers 0
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(object->IsFeatureSupported(i == 4 ? 0xFFFF : 3), 0);
        EXPECT_EQ(driver.escapes.size(), static_cast<size_t>(i));
        EXPECT_EQ(driver.escapes.back().subfunction(), ZLVEXT_IDENTIFY);
        EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 0);
    }
    // A driver that starts answering is found at the next question.
    maker.support[4] = 1;
    maker.support[6] = 1;
    useMakerDriver();
    EXPECT_EQ(object->IsFeatureSupported(4), 1);
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 1);
}

TEST_F(FeaturesTest, DirectCallProbesAgainAndKeepsFlagsWhenIdentifyFails) {
    maker.support[3] = 1;
    maker.support[6] = 1;
    useMakerDriver();
    object->DetermineFeatureSupport();
    driver.escapes.clear();
    maker.support[3] = 0;
    object->DetermineFeatureSupport(); // runs although the probe has run
    EXPECT_EQ(driver.escapes.size(), 5u);
    EXPECT_EQ(CZLVDisplayObject::m_bPanLock, 0);

    maker.support[3] = 1;
    object->DetermineFeatureSupport();
    maker.identifyAnswer = 0;
    driver.escapes.clear();
    object->DetermineFeatureSupport();
    EXPECT_EQ(driver.escapes.size(), 1u);
    EXPECT_EQ(CZLVDisplayObject::m_bZolvaneDrvr, 0);
    EXPECT_EQ(CZLVDisplayObject::m_bPanLock, 1);
    EXPECT_EQ(CZLVDisplayObject::m_bViewPort, 1);
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 1);
    // Still initialised: questions are answered from the flags.
    EXPECT_EQ(object->IsFeatureSupported(0), 0);
    EXPECT_EQ(object->IsFeatureSupported(3), 1);
    EXPECT_EQ(driver.escapes.size(), 1u);
}

TEST_F(FeaturesTest, FeatureIdsMapToTheirFlags) {
    CZLVDisplayObject::m_bInitialized = 1;
    markFlags();
    const struct {
        int id;
        int expected;
    } cases[] = {{0, 0x66},
                 {3, 0x64},
                 {4, 0x62},
                 {5, 0x63},
                 {6, 0x61},
                 {0xFFFF, 0x65},
                 {1, 0},
                 {2, 0},
                 {7, 0},
                 {8, 0},
                 {13, 0},
                 {-1, 0},
                 {-65535, 0},
                 {0x1FFFF, 0},
                 {0x10000, 0},
                 {0x7FFFFFFF, 0},
                 {-2147483647 - 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(object->IsFeatureSupported(c.id), c.expected) << "feature id " << c.id;
    EXPECT_TRUE(driver.escapes.empty());
}

TEST_F(FeaturesTest, UnlistedIdsAreZeroWithTheDriverPresent) {
    for (int i = 0; i < 16; ++i)
        maker.support[i] = 1;
    useMakerDriver();
    companion.audioAnswer = 1;
    for (int id : {1, 2, 7, -1, -3, 65534, 65536})
        EXPECT_EQ(object->IsFeatureSupported(id), 0) << "feature id " << id;
    EXPECT_EQ(object->IsFeatureSupported(0), 1);
    EXPECT_EQ(object->IsFeatureSupported(0xFFFF), 1);
}

TEST_F(FeaturesTest, FlagsAreSharedByAllObjects) {
    maker.support[5] = 4;
    useMakerDriver();
    CZLVDisplayObject a;
    CZLVDisplayObject b;
    a.DetermineFeatureSupport();
    driver.escapes.clear();
    EXPECT_EQ(b.IsFeatureSupported(5), 4);
    EXPECT_TRUE(driver.escapes.empty());
}

} // namespace
