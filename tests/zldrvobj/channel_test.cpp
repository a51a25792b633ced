// The escape channel to the maker's driver: what CallTheDriver sends and how
// it turns the escape's answer into its result.
#include "frame_support.h"

namespace {

using zlv::testing::Escape;
using zlv::testing::FrameTest;

// CallTheDriver is private; an explicit instantiation may name it, and hands
// the member pointer out through a friend.
using CallPointer = int (CZLVDisplayObject::*)(void*, int, void*, int);
CallPointer callTheDriverMember();
template <CallPointer P> struct ExposeCall {
    friend CallPointer callTheDriverMember() { return P; }
};
template struct ExposeCall<&CZLVDisplayObject::CallTheDriver>;

class ChannelTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The constructor's monitor probe may talk to the driver; start clean.
        object = std::make_unique<CZLVDisplayObject>();
        driver.escapes.clear();
    }
    void TearDown() override {
        object.reset();
        FrameTest::TearDown();
    }
    int call(void* in, int inSize, void* out, int outSize) {
        return (object.get()->*callTheDriverMember())(in, inSize, out, outSize);
    }
    std::unique_ptr<CZLVDisplayObject> object;
};

struct ResultCase {
    WORD subfunction;
    int answer;
    int expected;
};

class ChannelResultTest : public ChannelTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ChannelResultTest, AnswerBecomesResultByTheSubfunctionsRule) {
    const ResultCase& c = GetParam();
    driver.setScript([&](const Escape&, void*, int) { return c.answer; });
    BYTE record[6] = {static_cast<BYTE>(c.subfunction & 0xFF),
                      static_cast<BYTE>(c.subfunction >> 8),
                      0x11,
                      0x22,
                      0x33,
                      0x44};
    EXPECT_EQ(call(record, sizeof record, record, sizeof record), c.expected)
        << "subfunction " << c.subfunction << " answered " << c.answer;
    ASSERT_EQ(driver.escapes.size(), 1u);
    const Escape& e = driver.escapes[0];
    EXPECT_EQ(e.escapeCode, ZLVEXT_ESCAPE);
    EXPECT_EQ(e.inSize, 6);
    EXPECT_EQ(e.outSize, 6);
    EXPECT_TRUE(e.sameBuffer);
    EXPECT_EQ(e.in, std::vector<unsigned char>(record, record + 6));
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
}

const int kIdentify = static_cast<int>(ZLVEXT_IDENTIFY_ANSWER);

INSTANTIATE_TEST_SUITE_P(Rules, ChannelResultTest,
                         ::testing::Values(
                             // Identify: the exact answer only.
                             ResultCase{0, kIdentify, 1}, ResultCase{0, 1, 0}, ResultCase{0, 0, 0},
                             ResultCase{0, kIdentify + 1, 0}, ResultCase{0, -1, 0},
                             // Validations: 0 is valid.
                             ResultCase{11, 0, 1}, ResultCase{11, 1, 0}, ResultCase{12, 0, 1},
                             ResultCase{12, -1, 0}, ResultCase{13, 0, 1}, ResultCase{13, 5, 0},
                             ResultCase{13, kIdentify, 0},
                             // Everything else passes through, negatives and unknown numbers too.
                             ResultCase{1, 7, 7}, ResultCase{2, -3, -3}, ResultCase{6, 0, 0},
                             ResultCase{7, 123456, 123456}, ResultCase{8, kIdentify, kIdentify},
                             ResultCase{10, -2147483647 - 1, -2147483647 - 1},
                             ResultCase{14, 42, 42}, ResultCase{0x0100, 9, 9},
                             ResultCase{0xFFFF, -9, -9}));

TEST_F(ChannelTest, InputOnlyRequestPassesNoOutputBuffer) {
    driver.setScript([](const Escape&, void* out, int outSize) {
        return out == nullptr && outSize == 0 ? 5 : -5;
    });
    tagZLVSETTING record = {ZLVEXT_PANLOCK, 1};
    EXPECT_EQ(call(&record, sizeof record, nullptr, 0), 5);
    ASSERT_EQ(driver.escapes.size(), 1u);
    EXPECT_FALSE(driver.escapes[0].hasOut);
    EXPECT_EQ(driver.escapes[0].word(1), 1);
}

TEST_F(ChannelTest, NoRequestSendsNothing) {
    driver.setScript([](const Escape&, void*, int) { return 77; });
    BYTE record[4] = {0, 0, 0, 0};
    struct Case {
        const char* name;
        void* in;
        int inSize;
    } cases[] = {{"null record", nullptr, 4}, {"size 0", record, 0}, {"negative size", record, -4}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.in, c.inSize, record, 4), 0) << c.name;
        EXPECT_TRUE(driver.escapes.empty()) << c.name;
        EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0) << c.name;
    }
}

TEST_F(ChannelTest, NoDeviceContextSendsNothing) {
    driver.setScript([](const Escape&, void*, int) { return kIdentify; });
    zlv::platform::testing::setScreenDCFails(true);
    tagZLVREQUEST identify = {ZLVEXT_IDENTIFY};
    EXPECT_EQ(call(&identify, 2, &identify, 2), 0);
    EXPECT_TRUE(driver.escapes.empty());
}

// A one-byte request carries only the low byte of its subfunction; no byte
// past the record is read for the high one.
TEST_F(ChannelTest, OneByteRequestReadsOnlyItsByte) {
    driver.setScript([](const Escape&, void*, int) { return 0; });
    BYTE validate[2] = {ZLVEXT_VALIDATEMODE, 0xFF}; // the 0xFF lies past the request
    EXPECT_EQ(call(validate, 1, validate, 1), 1);
    ASSERT_EQ(driver.escapes.size(), 1u);
    EXPECT_EQ(driver.escapes[0].inSize, 1);
}

} // namespace
