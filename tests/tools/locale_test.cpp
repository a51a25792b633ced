// The labels come from the resource library the library loads: a zlvctl
// beside the German _ZLDRVOB.LOC speaks German, while the texts meant for
// machines (JSON keys, result code names, mode texts) stay as they are.
#include "zlvctl_harness.h"

#include <gmock/gmock.h>

using namespace zlvtest;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class LocaleTest : public ZlvctlTest {
  protected:
    void SetUp() override {
        ZlvctlTest::SetUp();
        makeMachine();
        // A folder holding a copy of zlvctl and the German resource library
        // only; zldrvobj.dll is found through the search path.
        m_host = m_scratch / "de-host";
        fs::create_directories(m_host);
        fs::copy_file(ZLVCTL_PATH, m_host / "zlvctl");
        fs::copy_file(binDir() / "de" / "_ZLDRVOB.LOC", m_host / "_ZLDRVOB.LOC");
    }
    Result runGerman(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--machine", m_machine.string()};
        all.insert(all.end(), args.begin(), args.end());
        return runRaw(all, {{"ZLV_LIBRARY_PATH", binDir().string()}}, (m_host / "zlvctl").string());
    }
    fs::path m_host;
};

TEST_F(LocaleTest, StatusLabelsAreGermanAndUtf8) {
    Result r = runGerman({"status"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    std::vector<std::string> labels;
    for (const std::string& line : r.outLines())
        labels.push_back(line.substr(0, line.find(':')));
    EXPECT_THAT(labels, ElementsAre("Grafiktreiber", "Funktionen",
                                    "Desktopfl\xC3\xA4"
                                    "che",
                                    "Anzeigebereich", "Anzeigebereich-Rechteck", "Farbpalette",
                                    "Monitorgrenze", "Marke", "Programmordner", "Hilfedatei"));
    EXPECT_THAT(r.out, HasSubstr("Zolvane-Grafiktreiber"));
    EXPECT_THAT(r.out, HasSubstr("Schwenksperre, Schnelles Scrollen, Farbe aktivieren"));
    // Mode texts are the library's own, in any language.
    EXPECT_THAT(r.out, HasSubstr("1024 x 768 x 16 bpp"));
    EXPECT_THAT(r.out, HasSubstr("High Color (16 Bit) (16 bpp, 64K)"));

    Result english = run({"status"});
    EXPECT_THAT(english.out, HasSubstr("Desktop area"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Desktop area")));
}

TEST_F(LocaleTest, JsonKeysAndResultNamesStayEnglish) {
    Result r = runGerman({"--json", "set", "--viewport", "640 x 480"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    json s = r.json();
    EXPECT_EQ(s["resultName"], "DISP_CHANGE_SUCCESSFUL");
    EXPECT_EQ(s["message"], "Die Anzeigeeinstellungen wurden ge\xC3\xA4ndert.");
    EXPECT_EQ(s["viewport"]["text"], "640 x 480");

    Result status = runGerman({"--json", "status"});
    json st = status.json();
    EXPECT_EQ(st["driver"]["name"], "Zolvane-Grafiktreiber");
    EXPECT_EQ(st["colorDepth"]["label"], "High Color (16 Bit)");
    EXPECT_TRUE(st.contains("monitorLimit"));
}

TEST_F(LocaleTest, RefusalsSpeakGerman) {
    ASSERT_EQ(runGerman({"zoom", "in"}).exitCode, 0);
    Result r = runGerman({"zoom", "in"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_THAT(r.errLines(), ElementsAre("zlvctl: Weiteres Zoomen ist nicht m\xC3\xB6glich."));
    Result zoomOut = runGerman({"zoom", "out"});
    EXPECT_THAT(zoomOut.outLines(), ElementsAre("Verkleinern: 800 x 600"));
    Result volume = runGerman({"volume"});
    EXPECT_THAT(volume.outLines(), ElementsAre("Lautst\xC3\xA4rke: 50"));
}

} // namespace
