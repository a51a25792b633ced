// Two zlvctl processes changing one machine at the same moment: every change
// of every round is there afterwards.
#include "zlvctl_harness.h"

#include <memory>

using namespace zlvtest;
using nlohmann::json;

namespace {

class ConcurrencyTest : public ZlvctlTest {
  protected:
    void SetUp() override {
        ZlvctlTest::SetUp();
        makeMachine();
    }
    std::unique_ptr<Process> start(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--machine", m_machine.string()};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Process>(program(), all, EnvChanges{}, m_scratch);
    }
};

TEST_F(ConcurrencyTest, VolumeAndPanLockTogetherLoseNothing) {
    for (int round = 0; round < 8; ++round) {
        const int volume = 10 + 7 * round;
        const bool panLock = round % 2 == 0;
        auto a = start({"volume", std::to_string(volume)});
        auto b = start({"panlock", panLock ? "on" : "off"});
        Result ra = a->wait();
        Result rb = b->wait();
        ASSERT_EQ(ra.exitCode, 0) << "round " << round << "\n" << ra.describe();
        ASSERT_EQ(rb.exitCode, 0) << "round " << round << "\n" << rb.describe();
        EXPECT_EQ(runJson({"volume"})["volume"], volume) << "round " << round;
        EXPECT_EQ(runJson({"panlock"})["panLock"], panLock) << "round " << round;
    }
}

TEST_F(ConcurrencyTest, ARegistryChangeAndASwitchTogetherLoseNothing) {
    const char* viewports[] = {"640 x 480", "800 x 600", "1024 x 768"};
    for (int round = 0; round < 6; ++round) {
        const std::string viewport = viewports[round % 3];
        const int level = round;
        auto a = start({"set", "--viewport", viewport});
        auto b = start({"fastscroll", std::to_string(level)});
        auto c = start({"status"}); // a reader in between changes nothing
        Result ra = a->wait();
        Result rb = b->wait();
        Result rc = c->wait();
        ASSERT_EQ(ra.exitCode, 0) << ra.describe();
        ASSERT_EQ(rb.exitCode, 0) << rb.describe();
        ASSERT_EQ(rc.exitCode, 0) << rc.describe();
        json s = runJson({"status"});
        EXPECT_EQ(s["viewport"]["text"], viewport) << "round " << round;
        EXPECT_EQ(runJson({"fastscroll"})["fastScroll"], level) << "round " << round;
        // A viewport as large as the desktop is recorded by deleting the value.
        std::optional<std::string> recorded;
        if (viewport != "1024 x 768")
            recorded = viewport.substr(0, 3) + "," + viewport.substr(6);
        EXPECT_EQ(displaySetting(m_machine, "ScreenResolution"), recorded) << "round " << round;
    }
}

} // namespace
