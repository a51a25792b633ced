// The maker's driver from the driver's side of the escape: every subfunction
// with the exact bytes it reads and writes, input and output sizes too small,
// and what it keeps in the machine folder.
#include "machine_fixture.h"

#include "zlvext.h"

#include <cstring>
#include <vector>

using namespace zlv::simtest;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes words(std::initializer_list<unsigned> ws) {
    Bytes b;
    for (unsigned w : ws) {
        b.push_back(static_cast<unsigned char>(w & 0xFF));
        b.push_back(static_cast<unsigned char>(w >> 8));
    }
    return b;
}

unsigned wordAt(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::string hex(const Bytes& b, size_t from, size_t to) {
    std::string s;
    char buf[4];
    for (size_t i = from; i < to && i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", b[i]);
        s += buf;
    }
    return s;
}

class DriverTest : public SimTest {
  protected:
    zlv::platform::DisplayDriver* driver() {
        auto* d = zlv::platform::installedDisplayDriver();
        EXPECT_NE(d, nullptr);
        return d;
    }
    // The record as the same buffer for input and output, `extra` sentinel
    // bytes after it.
    int same(Bytes& record, size_t extra = 0) {
        size_t size = record.size();
        record.resize(size + extra, 0xBD);
        return driver()->escape(ZLVEXT_ESCAPE, static_cast<int>(size), record.data(),
                                static_cast<int>(size), record.data());
    }
    int inputOnly(const Bytes& record) {
        return driver()->escape(ZLVEXT_ESCAPE, static_cast<int>(record.size()), record.data(), 0,
                                nullptr);
    }
    static Json withPan(int x, int y) {
        Json j = defaultProfile();
        j["adapter"]["pan"] = {{"x", x}, {"y", y}};
        return j;
    }
};

TEST_F(DriverTest, IdentifyAnswersTheProfilesAnswer) {
    const int64_t answers[] = {ZLVEXT_IDENTIFY_ANSWER, 1, 0, 0x31564C5B};
    int n = 0;
    for (int64_t answer : answers) {
        Json j = defaultProfile();
        j["driver"]["identifyAnswer"] = answer;
        openMachine(j, "m" + std::to_string(n++));
        Bytes r = words({ZLVEXT_IDENTIFY});
        EXPECT_EQ(same(r, 4), static_cast<int>(answer));
        EXPECT_EQ(hex(r, 0, r.size()), "00 00 BD BD BD BD ") << "identify wrote into its record";
        closeMachine();
    }
}

TEST_F(DriverTest, OnlyThePrivateEscapeIsKnown) {
    openShipped("default");
    const int codes[] = {0, 1, 0x7FFF, 0x8001, 0x10000 + ZLVEXT_ESCAPE, -ZLVEXT_ESCAPE};
    for (int code : codes) {
        Bytes r = words({ZLVEXT_IDENTIFY});
        EXPECT_EQ(driver()->escape(code, 2, r.data(), 2, r.data()), 0) << code;
    }
    // Unknown subfunctions answer 0 and write nothing.
    for (unsigned sub : {14u, 15u, 0x100u, 0xFFFFu}) {
        Bytes r = words({sub, 0xDEAD, 0xDEAD, 0xDEAD});
        EXPECT_EQ(same(r), 0) << sub;
        EXPECT_EQ(wordAt(r, 2), 0xDEADu) << sub;
    }
    EXPECT_EQ(driver()->escape(ZLVEXT_ESCAPE, 2, nullptr, 0, nullptr), 0);
}

TEST_F(DriverTest, QuerySupportFollowsTheProfile) {
    struct Case {
        const char* profile;
        int answers[16]; // for queries 0..15
    };
    const Case cases[] = {
        {"default", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"noviewport", {1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        openShipped(c.profile);
        for (unsigned q = 0; q < 16; ++q) {
            Bytes r = words({ZLVEXT_QUERYSUPPORT, q});
            EXPECT_EQ(same(r), c.answers[q]) << c.profile << " query " << q;
            EXPECT_EQ(hex(r, 0, 4), hex(words({ZLVEXT_QUERYSUPPORT, q}), 0, 4));
        }
        Bytes r = words({ZLVEXT_QUERYSUPPORT, 0xFFFF});
        EXPECT_EQ(same(r), 0) << c.profile;
        closeMachine();
    }
}

TEST_F(DriverTest, InfoBlockHasItsDocumentedLayout) {
    openMachine(withPan(224, 168));
    Bytes r = words({ZLVEXT_GETKORBINFO});
    r.resize(sizeof(ZLVGETKORBINFO), 0xBD);
    ASSERT_EQ(same(r, 4), 1);
    Bytes expected(1026 + 4, 0);
    expected[0] = 2; // the subfunction word stays
    auto put = [&](size_t at, const Bytes& b) {
        std::copy(b.begin(), b.end(), expected.begin() + 2 + at);
    };
    auto text = [&](size_t at, const char* s) {
        put(at, Bytes(reinterpret_cast<const unsigned char*>(s),
                      reinterpret_cast<const unsigned char*>(s) + std::strlen(s)));
    };
    text(0, "ZLVKORB");
    put(8, words({1, 0x78}));    // layout 1; optional requests 3, 4, 5, 6
    put(12, {0x00, 0x10, 0, 0}); // 4096 KiB
    text(16, "4.03.00.1096");
    text(48, "Zolvane KORB 64");
    text(80, "09/12/96");
    put(96, words({1024, 768, 16, 800, 600, 224, 168, 60}));
    for (size_t i = 1026; i < 1030; ++i)
        expected[i] = 0xBD; // past the record: untouched
    for (size_t i = 0; i < expected.size(); i += 16) {
        EXPECT_EQ(hex(r, i, i + 16), hex(expected, i, i + 16)) << "at offset " << i;
    }
}

TEST_F(DriverTest, InfoBlockFollowsProfileAndState) {
    Json j = defaultProfile();
    j["driver"]["optionalRequests"] = {4};
    j["driver"]["info"] = {{"driverVersion", "1.0"}, {"chipName", std::string(31, 'c')}};
    j["adapter"]["viewport"] = {{"width", 1024}, {"height", 768}};
    openMachine(j);
    Bytes r(sizeof(ZLVGETKORBINFO), 0xBD);
    r[0] = ZLVEXT_GETKORBINFO;
    r[1] = 0;
    ASSERT_EQ(same(r), 1);
    EXPECT_EQ(wordAt(r, 2 + 10), 0x10u) << "capabilities: only fast scroll";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[2 + 16])), "1.0");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[2 + 48])), std::string(31, 'c'));
    EXPECT_EQ(r[2 + 48 + 31], 0) << "the chip name keeps its terminator";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[2 + 80])), "09/12/96") << "default kept";
    EXPECT_EQ(wordAt(r, 2 + 102), 1024u);
}

TEST_F(DriverTest, SwitchGetsWriteTheValueWordOnly) {
    Json j = defaultProfile();
    j["driver"]["panLock"] = 1;
    j["driver"]["fastScroll"] = 7;
    j["driver"]["colorEnable"] = 0;
    openMachine(j);
    struct Case {
        unsigned sub;
        unsigned value;
    };
    const Case cases[] = {{ZLVEXT_PANLOCK, 1}, {ZLVEXT_FASTSCROLL, 7}, {ZLVEXT_COLORENABLE, 0}};
    for (const auto& c : cases) {
        Bytes r = words({c.sub, 0xDEAD});
        EXPECT_EQ(same(r, 2), 1) << c.sub;
        EXPECT_EQ(hex(r, 0, r.size()), hex(words({c.sub, c.value, 0xBDBD}), 0, 6)) << c.sub;
    }
}

TEST_F(DriverTest, SwitchSetsStoreValuesInRange) {
    openShipped("default");
    struct Case {
        unsigned sub;
        unsigned value;
        int answer;
        const char* key;
        int stored; // in adapter.json afterwards
    };
    const Case cases[] = {
        {ZLVEXT_PANLOCK, 1, 1, "panLock", 1},
        {ZLVEXT_PANLOCK, 2, 0, "panLock", 1},
        {ZLVEXT_PANLOCK, 0, 1, "panLock", 0},
        {ZLVEXT_FASTSCROLL, 10, 1, "fastScroll", 10},
        {ZLVEXT_FASTSCROLL, 11, 0, "fastScroll", 10},
        {ZLVEXT_FASTSCROLL, 0xFFFF, 0, "fastScroll", 10},
        {ZLVEXT_FASTSCROLL, 0, 1, "fastScroll", 0},
        {ZLVEXT_COLORENABLE, 0, 1, "colorEnable", 0},
        {ZLVEXT_COLORENABLE, 7, 0, "colorEnable", 0},
        {ZLVEXT_COLORENABLE, 1, 1, "colorEnable", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        EXPECT_EQ(inputOnly(words({c.sub, c.value})), c.answer);
        EXPECT_EQ(adapterJson(m_folder)[c.key], c.stored);
        Bytes get = words({c.sub, 0xDEAD});
        ASSERT_EQ(same(get), 1);
        EXPECT_EQ(wordAt(get, 2), static_cast<unsigned>(c.stored));
    }
}

TEST_F(DriverTest, SwitchesAreKeptAcrossOpens) {
    openShipped("default");
    ASSERT_EQ(inputOnly(words({ZLVEXT_FASTSCROLL, 9})), 1);
    ASSERT_EQ(inputOnly(words({ZLVEXT_PANLOCK, 1})), 1);
    reopen();
    Bytes fast = words({ZLVEXT_FASTSCROLL, 0xDEAD});
    ASSERT_EQ(same(fast), 1);
    EXPECT_EQ(wordAt(fast, 2), 9u);
    Bytes lock = words({ZLVEXT_PANLOCK, 0xDEAD});
    ASSERT_EQ(same(lock), 1);
    EXPECT_EQ(wordAt(lock, 2), 1u);
}

TEST_F(DriverTest, UnsupportedSwitchAnswersZeroAndWritesNothing) {
    openShipped("noviewport"); // fast scroll and colour enable only
    std::string before = readFile(m_folder + "/adapter.json");
    Bytes get = words({ZLVEXT_PANLOCK, 0xDEAD});
    EXPECT_EQ(same(get), 0);
    EXPECT_EQ(wordAt(get, 2), 0xDEADu);
    EXPECT_EQ(inputOnly(words({ZLVEXT_PANLOCK, 1})), 0);
    EXPECT_EQ(readFile(m_folder + "/adapter.json"), before);
    Bytes fast = words({ZLVEXT_FASTSCROLL, 0xDEAD});
    EXPECT_EQ(same(fast), 1);
    EXPECT_EQ(wordAt(fast, 2), 5u);
}

TEST_F(DriverTest, ViewportAnswersSizeAndRectangle) {
    openMachine(withPan(224, 168));
    Bytes r = words({ZLVEXT_GETVIEWPORT, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD});
    ASSERT_EQ(same(r, 2), 1);
    EXPECT_EQ(hex(r, 0, r.size()),
              hex(words({ZLVEXT_GETVIEWPORT, 800, 600, 224, 168, 1024, 768, 0xBDBD}), 0, 16));
}

TEST_F(DriverTest, ViewportUnsupportedWritesNothing) {
    openShipped("noviewport");
    Bytes r = words({ZLVEXT_GETVIEWPORT, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD});
    EXPECT_EQ(same(r), 0);
    for (size_t w = 1; w < 7; ++w)
        EXPECT_EQ(wordAt(r, 2 * w), 0xDEADu) << "word " << w;
}

TEST_F(DriverTest, ReinitializeTakesTheRecordedViewport) {
    struct Case {
        const char* what;
        std::function<void()> record; // sets up "ScreenResolution"
        int answer;
        int width, height, panX, panY; // the viewport afterwards
    };
    auto set = [](const char* text) {
        return [text] {
            ASSERT_TRUE(
                regSetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ScreenResolution", text));
        };
    };
    auto absent = [] {
        ASSERT_TRUE(regDeleteValue(HKEY_CURRENT_CONFIG, "Display\\Settings", "ScreenResolution"));
    };
    auto dword = [] {
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display\\Settings", 0, KEY_ALL_ACCESS, &h),
                  ERROR_SUCCESS);
        DWORD v = 800;
        RegSetValueExA(h, "ScreenResolution", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
        RegCloseKey(h);
    };
    // The machine starts at 1024 x 768 x 16 showing 800 x 600 at (224, 168).
    const Case cases[] = {
        {"absent: the whole desktop", absent, 1, 1024, 768, 0, 0},
        {"800,600 keeps the pan position", set("800,600"), 1, 800, 600, 224, 168},
        {"640,480", set("640,480"), 1, 640, 480, 224, 168},
        {"blanks around the numbers", set(" 1024 , 768 "), 1, 1024, 768, 0, 0},
        {"larger than the desktop", set("1280,1024"), 0, 800, 600, 224, 168},
        {"one line taller", set("1024,769"), 0, 800, 600, 224, 168},
        {"not a size", set("800x600"), 0, 800, 600, 224, 168},
        {"empty", set(""), 0, 800, 600, 224, 168},
        {"zero", set("0,0"), 0, 800, 600, 224, 168},
        {"not a string", dword, 0, 800, 600, 224, 168},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openMachine(withPan(224, 168), "m" + std::to_string(n++));
        c.record();
        std::string before = readFile(m_folder + "/adapter.json");
        Bytes r = words({ZLVEXT_REINITIALIZE, 0xDEAD});
        EXPECT_EQ(same(r), c.answer);
        EXPECT_EQ(wordAt(r, 2), 0xDEADu);
        Json s = adapterJson(m_folder);
        EXPECT_EQ(s["viewport"], (Json{{"width", c.width}, {"height", c.height}})) << s.dump();
        EXPECT_EQ(s["pan"], (Json{{"x", c.panX}, {"y", c.panY}})) << s.dump();
        if (c.answer == 0) {
            EXPECT_EQ(readFile(m_folder + "/adapter.json"), before);
        }
        Bytes vp = words({ZLVEXT_GETVIEWPORT, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(same(vp), 1);
        EXPECT_EQ(wordAt(vp, 2), static_cast<unsigned>(c.width));
        EXPECT_EQ(wordAt(vp, 6), static_cast<unsigned>(c.panX));
        closeMachine();
    }
}

TEST_F(DriverTest, ReinitializeRespectsMonitorDriverAndFault) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        const char* recorded; // null: absent
        int answer;
    };
    const Case cases[] = {
        {"whole desktop larger than the monitor",
         [](Json& j) { j["monitor"]["maxResolution"] = "800,600"; }, nullptr, 0},
        {"viewport within a small monitor",
         [](Json& j) { j["monitor"]["maxResolution"] = "800,600"; }, "800,600", 1},
        {"a damaged monitor value sets no limit",
         [](Json& j) { j["monitor"]["maxResolution"] = "abc,600"; }, "1024,768", 1},
        {"the fault knob", [](Json& j) { j["faults"]["reinitialize"] = "fail"; }, "800,600", 0},
        {"no viewport request: no panning",
         [](Json& j) {
             j["driver"]["optionalRequests"] = {3, 4, 5};
             j["adapter"]["viewport"] = {{"width", 1024}, {"height", 768}};
         },
         "800,600", 0},
        {"no viewport request: the whole desktop",
         [](Json& j) {
             j["driver"]["optionalRequests"] = {3, 4, 5};
             j["adapter"]["viewport"] = {{"width", 1024}, {"height", 768}};
         },
         nullptr, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json j = defaultProfile();
        c.edit(j);
        openMachine(j, "m" + std::to_string(n++));
        if (c.recorded) {
            ASSERT_TRUE(regSetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ScreenResolution",
                                     c.recorded));
        } else {
            regDeleteValue(HKEY_CURRENT_CONFIG, "Display\\Settings", "ScreenResolution");
        }
        Bytes r = words({ZLVEXT_REINITIALIZE});
        EXPECT_EQ(same(r), c.answer);
        closeMachine();
    }
}

TEST_F(DriverTest, ReinitializeFailsWhenTheRegistryCannotBeRead) {
    openShipped("default");
    zlv::platform::registry::testing::failOpenKey(HKEY_CURRENT_CONFIG, "Display\\Settings");
    Bytes r = words({ZLVEXT_REINITIALIZE});
    EXPECT_EQ(same(r), 0);
    zlv::platform::registry::testing::clearFaults();
    EXPECT_EQ(adapterJson(m_folder)["viewport"], (Json{{"width", 800}, {"height", 600}}));
}

// The DEVMODE an enumeration answers, as bytes of the 152-byte record.
Bytes enumAnswer(unsigned sub, unsigned index, unsigned width, unsigned height, unsigned bpp) {
    Bytes b(152, 0);
    b[0] = static_cast<unsigned char>(sub);
    b[2] = static_cast<unsigned char>(index);
    b[3] = static_cast<unsigned char>(index >> 8);
    auto dword = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[4 + 36] = 148;                                                  // dmSize
    dword(4 + 40, 0x00040000 | 0x00080000 | 0x00100000 | 0x00400000); // dmFields
    dword(4 + 104, bpp);
    dword(4 + 108, width);
    dword(4 + 112, height);
    dword(4 + 120, 60); // dmDisplayFrequency
    return b;
}

TEST_F(DriverTest, EnumerationAnswersTheListsInTheDriversOrder) {
    openShipped("default");
    struct Case {
        unsigned sub;
        unsigned index;
        int answer;
        unsigned width, height, bpp;
    };
    // 4 MiB leave out 1600 x 1200 x 24, 1600 x 1200 x 32 and 1280 x 1024 x 32:
    // 21 of the 24 listed desktops are enumerated.
    const Case cases[] = {
        {ZLVEXT_ENUMMODES, 0, 1, 1600, 1200, 8},    {ZLVEXT_ENUMMODES, 5, 1, 640, 480, 8},
        {ZLVEXT_ENUMMODES, 6, 1, 1600, 1200, 16},   {ZLVEXT_ENUMMODES, 12, 1, 1280, 1024, 24},
        {ZLVEXT_ENUMMODES, 17, 1, 1152, 864, 32},   {ZLVEXT_ENUMMODES, 20, 1, 640, 480, 32},
        {ZLVEXT_ENUMMODES, 21, 0, 0, 0, 0},         {ZLVEXT_ENUMDESKTOPS, 0, 1, 1600, 1200, 8},
        {ZLVEXT_ENUMDESKTOPS, 9, 1, 1024, 768, 16}, {ZLVEXT_ENUMDESKTOPS, 12, 1, 1280, 1024, 24},
        {ZLVEXT_ENUMDESKTOPS, 20, 1, 640, 480, 32}, {ZLVEXT_ENUMDESKTOPS, 21, 0, 0, 0, 0},
        {ZLVEXT_ENUMDESKTOPS, 0xFFFF, 0, 0, 0, 0},  {ZLVEXT_ENUMVIEWPORTS, 0, 1, 1024, 768, 8},
        {ZLVEXT_ENUMVIEWPORTS, 4, 1, 800, 600, 16}, {ZLVEXT_ENUMVIEWPORTS, 11, 1, 640, 480, 32},
        {ZLVEXT_ENUMVIEWPORTS, 12, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sub " + std::to_string(c.sub) + " index " + std::to_string(c.index));
        // The request as the library sends it: dmSize 148, the rest as it
        // happens to be (here the sentinel).
        Bytes r(152, 0xBD);
        r[0] = static_cast<unsigned char>(c.sub);
        r[1] = 0;
        r[2] = static_cast<unsigned char>(c.index);
        r[3] = static_cast<unsigned char>(c.index >> 8);
        r[40] = 148;
        r[41] = 0;
        Bytes sent = r;
        EXPECT_EQ(same(r, 2), c.answer);
        Bytes expected = c.answer ? enumAnswer(c.sub, c.index, c.width, c.height, c.bpp) : sent;
        expected.push_back(0xBD);
        expected.push_back(0xBD);
        for (size_t i = 0; i < expected.size(); i += 16) {
            EXPECT_EQ(hex(r, i, i + 16), hex(expected, i, i + 16)) << "at offset " << i;
        }
    }
}

// Every mode one enumeration delivers, as "W x H x BPP", up to the first 0.
std::vector<std::string> enumerateAll(zlv::platform::DisplayDriver* driver, unsigned sub) {
    std::vector<std::string> modes;
    for (unsigned index = 0; index <= 0xFFFF; ++index) {
        Bytes r(152, 0);
        r[0] = static_cast<unsigned char>(sub);
        r[2] = static_cast<unsigned char>(index);
        r[3] = static_cast<unsigned char>(index >> 8);
        if (driver->escape(ZLVEXT_ESCAPE, 152, r.data(), 152, r.data()) == 0)
            break;
        modes.push_back(std::to_string(wordAt(r, 112)) + " x " + std::to_string(wordAt(r, 116)) +
                        " x " + std::to_string(wordAt(r, 108)));
    }
    return modes;
}

TEST_F(DriverTest, DesktopsThatDoNotFitTheMemoryAreNotEnumerated) {
    openShipped("smallvram"); // 1 MiB; the monitor (1280 x 1024) does not filter
    const std::vector<std::string> expected = {"1152 x 864 x 8", "1024 x 768 x 8", "800 x 600 x 8",
                                               "640 x 480 x 8",  "800 x 600 x 16", "640 x 480 x 16",
                                               "640 x 480 x 24"};
    for (unsigned sub : {ZLVEXT_ENUMMODES, ZLVEXT_ENUMDESKTOPS}) {
        EXPECT_EQ(enumerateAll(driver(), sub), expected) << "sub " << sub;
    }
    // Viewports take no memory of their own: the whole list.
    EXPECT_EQ(enumerateAll(driver(), ZLVEXT_ENUMVIEWPORTS).size(), 12u);
}

TEST_F(DriverTest, NoViewportDriverListsNoViewports) {
    openShipped("noviewport");
    Bytes r(152, 0);
    r[0] = ZLVEXT_ENUMVIEWPORTS;
    EXPECT_EQ(same(r), 0);
    Bytes m(152, 0);
    m[0] = ZLVEXT_ENUMMODES;
    EXPECT_EQ(same(m), 1);
    EXPECT_EQ(wordAt(m, 112), 1600u);
}

TEST_F(DriverTest, ADriverThatCannotPanValidatesEachDesktopShownWhole) {
    openShipped("noviewport"); // no viewport list at all
    struct Case {
        unsigned width, height;
        std::initializer_list<unsigned> desktop;
        int answer;
    };
    const Case cases[] = {
        {800, 600, {8, 16, 800, 600}, 0},
        {1280, 1024, {8, 32, 1280, 1024}, 0},
        {640, 480, {8, 16, 800, 600}, 1}, // a part of the desktop: it cannot pan
        {800, 600, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 1},
    };
    for (const Case& c : cases) {
        Bytes r = words({ZLVEXT_VALIDATEVIEWPORT});
        Bytes d = words(c.desktop);
        r.insert(r.end(), d.begin(), d.end());
        Bytes v = words({8, 16, c.width, c.height});
        r.insert(r.end(), v.begin(), v.end());
        EXPECT_EQ(same(r), c.answer) << c.width << " x " << c.height << " in " << hex(r, 2, 10);
    }
}

Bytes validateMode(unsigned sub, unsigned bpp, unsigned w, unsigned h) {
    return words({sub, 0, bpp, w, h});
}

TEST_F(DriverTest, ValidateModeAndDesktop) {
    openShipped("default"); // 4 MiB, monitor 1280 x 1024
    struct Case {
        unsigned sub;
        unsigned bpp, width, height;
        int answer; // 0 valid
    };
    const Case cases[] = {
        {ZLVEXT_VALIDATEMODE, 16, 1024, 768, 0},     {ZLVEXT_VALIDATEMODE, 8, 1280, 1024, 0},
        {ZLVEXT_VALIDATEMODE, 24, 1280, 1024, 0},   // 3 932 160 bytes: fits
        {ZLVEXT_VALIDATEMODE, 32, 1280, 1024, 1},   // 5 242 880 bytes: too much
        {ZLVEXT_VALIDATEMODE, 8, 1600, 1200, 1},    // larger than the monitor
        {ZLVEXT_VALIDATEMODE, 16, 1000, 700, 1},    // not listed
        {ZLVEXT_VALIDATEMODE, 15, 800, 600, 1},     // no such depth
        {ZLVEXT_VALIDATEDESKTOP, 8, 1600, 1200, 0}, // panned: the monitor does not matter
        {ZLVEXT_VALIDATEDESKTOP, 16, 1600, 1200, 0}, {ZLVEXT_VALIDATEDESKTOP, 24, 1600, 1200, 1},
        {ZLVEXT_VALIDATEDESKTOP, 32, 1024, 768, 0},  {ZLVEXT_VALIDATEDESKTOP, 16, 1000, 700, 1},
        {ZLVEXT_VALIDATEDESKTOP, 16, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Bytes r = validateMode(c.sub, c.bpp, c.width, c.height);
        Bytes sent = r;
        EXPECT_EQ(same(r), c.answer)
            << "sub " << c.sub << ": " << c.width << " x " << c.height << " x " << c.bpp;
        EXPECT_EQ(r, sent) << "validation wrote into its record";
    }
}

TEST_F(DriverTest, ValidateModeAgainstSmallMemory) {
    openShipped("smallvram"); // 1 MiB
    struct Case {
        unsigned bpp, width, height;
        int answer;
    };
    const Case cases[] = {{8, 1024, 768, 0}, {16, 1024, 768, 1}, {16, 800, 600, 0},
                          {24, 800, 600, 1}, {8, 1280, 1024, 1}, {32, 640, 480, 1},
                          {24, 640, 480, 0}};
    for (const auto& c : cases) {
        Bytes r = validateMode(ZLVEXT_VALIDATEDESKTOP, c.bpp, c.width, c.height);
        EXPECT_EQ(same(r), c.answer) << c.width << " x " << c.height << " x " << c.bpp;
    }
}

TEST_F(DriverTest, ValidateViewportWithinADesktop) {
    struct Case {
        const char* monitor;
        std::initializer_list<unsigned> desktop; // the four words of the desktop block
        unsigned bpp, width, height;             // the viewport block
        int answer;
    };
    const Case cases[] = {
        {"1280,1024", {8, 16, 1024, 768}, 16, 800, 600, 0},
        {"1280,1024", {8, 16, 1024, 768}, 16, 1024, 768, 0},
        {"1280,1024", {8, 16, 800, 600}, 16, 1024, 768, 1},  // wider than the desktop
        {"1280,1024", {8, 16, 1024, 600}, 16, 1024, 768, 1}, // taller than the desktop
        {"1280,1024", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 16, 1024, 768, 0}, // any desktop
        {"1280,1024", {0xFFFF, 16, 800, 600}, 16, 1024, 768, 1}, // a lead word alone is no "any"
        {"1280,1024", {8, 16, 1024, 768}, 16, 700, 500, 1},      // not listed
        {"1280,1024", {8, 16, 1600, 1200}, 15, 800, 600, 1},     // not listed at that depth
        {"1280,1024", {8, 8, 1600, 1200}, 8, 1024, 768, 0},
        {"800,600", {8, 16, 1024, 768}, 16, 1024, 768, 1}, // larger than the monitor
        // A desktop shown whole needs no listed viewport, only the monitor.
        {"1280,1024", {8, 16, 1280, 1024}, 16, 1280, 1024, 0},
        {"1280,1024", {8, 16, 1600, 1200}, 16, 1600, 1200, 1},
        {"1280,1024", {8, 16, 1280, 1024}, 16, 1152, 864, 1}, // neither listed nor whole
        {"1280,1024", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 16, 1280, 1024, 1}, // any: the list
        {"800,600", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 16, 800, 600, 0},
        {"abc,600", {8, 16, 1024, 768}, 16, 1024, 768, 0}, // no monitor limit
    };
    std::string current;
    int n = 0;
    for (const auto& c : cases) {
        if (current != c.monitor) {
            if (m_machine)
                closeMachine();
            Json j = defaultProfile();
            j["monitor"]["maxResolution"] = c.monitor;
            openMachine(j, "m" + std::to_string(n++));
            current = c.monitor;
        }
        Bytes r = words({ZLVEXT_VALIDATEVIEWPORT});
        Bytes d = words(c.desktop);
        r.insert(r.end(), d.begin(), d.end());
        Bytes v = words({8, c.bpp, c.width, c.height});
        r.insert(r.end(), v.begin(), v.end());
        ASSERT_EQ(r.size(), 18u);
        EXPECT_EQ(same(r), c.answer)
            << "monitor " << c.monitor << " desktop " << hex(r, 2, 10) << "viewport " << c.width
            << " x " << c.height << " x " << c.bpp;
    }
}

struct SizeCase {
    const char* what;
    Bytes record;
    int inSize;
    int outSize; // 0: no output buffer
};

// Refused with 0, or with 1 (invalid) for the validations, whose 0 is "valid".
TEST_F(DriverTest, InputsAndOutputsTooSmallAreRefused) {
    openMachine(withPan(224, 168));
    std::string before = readFile(m_folder + "/adapter.json");
    Bytes enumRecord(152, 0);
    enumRecord[0] = ZLVEXT_ENUMDESKTOPS;
    Bytes info(1026, 0);
    info[0] = ZLVEXT_GETKORBINFO;
    const SizeCase cases[] = {
        {"identify, 1 byte", words({0}), 1, 0},
        {"query, 3 bytes", words({1, 3}), 3, 0},
        {"info, output 1025", info, 2, 1025},
        {"pan lock get, output 3", words({3, 0}), 2, 3},
        {"pan lock set, input 3", words({3, 1}), 3, 0},
        {"fast scroll set, input 2", words({4, 9}), 2, 0},
        {"viewport, output 13", words({6, 0, 0, 0, 0, 0, 0}), 2, 13},
        {"reinitialize, 1 byte", words({7}), 1, 0},
        {"enumeration, input 3", enumRecord, 3, 152},
        {"enumeration, output 151", enumRecord, 152, 151},
        {"validate mode, input 9", validateMode(11, 16, 1024, 768), 9, 0},
        {"validate desktop, input 9", validateMode(13, 16, 1024, 768), 9, 0},
        {"validate viewport, input 17", words({12, 8, 16, 1024, 768, 8, 16, 800, 600}), 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Separate heap buffers of exactly the given sizes: a read or write
        // beyond them is caught by the sanitizer build.
        Bytes in(c.record.begin(), c.record.begin() + c.inSize);
        Bytes out(static_cast<size_t>(c.outSize), 0xBD);
        int answer = driver()->escape(ZLVEXT_ESCAPE, c.inSize, in.data(), c.outSize,
                                      c.outSize ? out.data() : nullptr);
        // Validation answers 0 for "valid"; a too-short record must not get it.
        int refused = (c.record[0] >= 11 && c.record[0] <= 13) ? 1 : 0;
        EXPECT_EQ(answer, refused);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xBD) << "written at " << i;
    }
    EXPECT_EQ(readFile(m_folder + "/adapter.json"), before);
}

TEST_F(DriverTest, ExactMinimumSizesAreEnough) {
    openShipped("default");
    struct Case {
        const char* what;
        Bytes in;
        int outSize;
        int answer;
    };
    Bytes enumIn = words({ZLVEXT_ENUMVIEWPORTS, 1});
    const Case cases[] = {
        {"identify", words({0}), 0, ZLVEXT_IDENTIFY_ANSWER},
        {"query", words({1, 6}), 0, 1},
        {"info", words({2}), 1026, 1},
        {"get", words({4}), 4, 1},
        {"set", words({4, 3}), 0, 1},
        {"viewport", words({6}), 14, 1},
        {"reinitialize", words({7}), 0, 1},
        {"enumeration", enumIn, 152, 1},
        {"validate mode (valid)", validateMode(11, 16, 1024, 768), 0, 0},
        {"validate viewport (valid)", words({12, 8, 16, 1024, 768, 8, 16, 800, 600}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes in = c.in;
        Bytes out(static_cast<size_t>(c.outSize), 0xBD);
        EXPECT_EQ(driver()->escape(ZLVEXT_ESCAPE, static_cast<int>(in.size()), in.data(), c.outSize,
                                   c.outSize ? out.data() : nullptr),
                  c.answer);
    }
    // The separate output buffer of an enumeration receives the mode.
    Bytes out(152, 0xBD);
    Bytes in = words({ZLVEXT_ENUMVIEWPORTS, 1});
    ASSERT_EQ(driver()->escape(ZLVEXT_ESCAPE, 4, in.data(), 152, out.data()), 1);
    EXPECT_EQ(hex(out, 0, 4), "BD BD BD BD ") << "the request words of the output stay";
    EXPECT_EQ(wordAt(out, 112), 800u);
    EXPECT_EQ(wordAt(out, 116), 600u);
}

TEST_F(DriverTest, ThroughExtEscapeOnTheScreen) {
    openShipped("default");
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    ZLVGETVIEWPORT vp{};
    vp.wSubFunction = ZLVEXT_GETVIEWPORT;
    EXPECT_EQ(ExtEscape(dc, ZLVEXT_ESCAPE, sizeof vp, reinterpret_cast<LPCSTR>(&vp), sizeof vp,
                        reinterpret_cast<LPSTR>(&vp)),
              1);
    EXPECT_EQ(vp.wHorz, 800);
    EXPECT_EQ(vp.wVert, 600);
    EXPECT_EQ(vp.wRight, 800);
    EXPECT_EQ(vp.wBottom, 600);
    ZLVVALIDATEMODE vm{ZLVEXT_VALIDATEDESKTOP, {0, 16, 800, 600}};
    EXPECT_EQ(ExtEscape(dc, ZLVEXT_ESCAPE, sizeof vm, reinterpret_cast<LPCSTR>(&vm), sizeof vm,
                        reinterpret_cast<LPSTR>(&vm)),
              0);
    ReleaseDC(nullptr, dc);
}

} // namespace
