// The registry's key tree with many sub-keys and values under one key: names
// found without case through the index, insertion order kept for
// enumeration, and removals (which move every later entry) keeping both
// right. A plain list searched in order is the model every answer is held to.
#include "../../platform/src/registry_regedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace reg = zlv::platform::registry;
using reg::Key;

namespace {

// Names from a small pool so that adds, finds and removals meet the same
// names again; each is given in a random case.
class Names {
  public:
    Names(size_t pool, std::uint32_t seed) : m_pool(pool), m_random(seed) {}
    std::string next() {
        std::string name = "Entry" + std::to_string(m_random() % m_pool);
        for (char& c : name) {
            unsigned char u = static_cast<unsigned char>(c);
            if (m_random() % 2)
                c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
        }
        return name;
    }
    std::uint32_t roll() { return m_random() % 100; }

  private:
    size_t m_pool;
    std::mt19937 m_random;
};

bool sameNoCase(const std::string& a, const std::string& b) {
    return zlv::platform::equalsNoCase(a, b);
}

// The model: names in insertion order, with the case first given.
struct Model {
    std::vector<std::string> names;
    std::vector<DWORD> types; // values only: what was set last
    ptrdiff_t find(const std::string& name) const {
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::string& n) { return sameNoCase(n, name); });
        return it == names.end() ? -1 : it - names.begin();
    }
};

struct SizeCase {
    size_t pool;
    int operations;
};

class RegistryTreeMany : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RegistryTreeMany, SubKeysStayFoundAndInOrder) {
    const SizeCase c = GetParam();
    auto root = reg::makeRoot();
    Model model;
    Names names(c.pool, 1234);
    std::vector<reg::KeyPtr> removed;
    for (int op = 0; op < c.operations; ++op) {
        std::string name = names.next();
        ptrdiff_t at = model.find(name);
        std::uint32_t roll = names.roll();
        if (roll < 55) {
            if (at < 0) {
                root->addChild(name, "");
                model.names.push_back(name);
            }
        } else if (roll < 75) {
            auto child = root->findChild(name);
            EXPECT_EQ(root->removeChild(name), at >= 0) << name << " at op " << op;
            if (at >= 0) {
                ASSERT_NE(child, nullptr);
                EXPECT_TRUE(child->deleted);
                model.names.erase(model.names.begin() + at);
            }
        } else {
            auto child = root->findChild(name);
            ASSERT_EQ(child != nullptr, at >= 0) << name << " at op " << op;
            if (child) {
                EXPECT_EQ(child->name(), model.names[static_cast<size_t>(at)]) << "op " << op;
            }
        }
    }
    ASSERT_EQ(root->children().size(), model.names.size());
    for (size_t i = 0; i < model.names.size(); ++i) {
        EXPECT_EQ(root->children()[i]->name(), model.names[i]) << "position " << i;
        // Every name is found in every case, and is the entry at its position.
        std::string upper = model.names[i], lower = model.names[i];
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(root->findChild(upper), root->children()[i]) << upper;
        EXPECT_EQ(root->findChild(lower), root->children()[i]) << lower;
    }
    for (size_t i = 0; i < c.pool; ++i) {
        std::string name = "entry" + std::to_string(i);
        EXPECT_EQ(root->findChild(name) != nullptr, model.find(name) >= 0) << name;
    }
}

TEST_P(RegistryTreeMany, ValuesStayFoundAndInOrder) {
    const SizeCase c = GetParam();
    auto root = reg::makeRoot();
    Model model;
    Names names(c.pool, 99);
    for (int op = 0; op < c.operations; ++op) {
        std::string name = names.next();
        ptrdiff_t at = model.find(name);
        std::uint32_t roll = names.roll();
        if (roll < 55) {
            DWORD type = static_cast<DWORD>(op);
            root->setValue(name, type, {static_cast<BYTE>(op)});
            if (at < 0) {
                model.names.push_back(name);
                model.types.push_back(type);
            } else {
                model.types[static_cast<size_t>(at)] = type; // in place, first case kept
            }
        } else if (roll < 75) {
            EXPECT_EQ(root->removeValue(name), at >= 0) << name << " at op " << op;
            if (at >= 0) {
                model.names.erase(model.names.begin() + at);
                model.types.erase(model.types.begin() + at);
            }
        } else {
            const reg::Value* v = root->findValue(name);
            ASSERT_EQ(v != nullptr, at >= 0) << name << " at op " << op;
            if (v) {
                EXPECT_EQ(v->name, model.names[static_cast<size_t>(at)]);
                EXPECT_EQ(v->type, model.types[static_cast<size_t>(at)]);
            }
        }
    }
    ASSERT_EQ(root->values().size(), model.names.size());
    for (size_t i = 0; i < model.names.size(); ++i) {
        EXPECT_EQ(root->values()[i].name, model.names[i]) << "position " << i;
        EXPECT_EQ(root->values()[i].type, model.types[i]) << "position " << i;
        EXPECT_EQ(root->findValue(model.names[i]), &root->values()[i]) << model.names[i];
    }
}

// Below the index's threshold, across it, and well past it with removals
// thinning the list back below it.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistryTreeMany,
                         ::testing::Values(SizeCase{12, 400}, SizeCase{40, 2000},
                                           SizeCase{300, 6000}, SizeCase{1500, 15000}));

// What RegQueryInfoKeyA reports, found the slow way: one pass over the entries.
reg::KeyInfo countedInfo(const Key& key) {
    reg::KeyInfo info;
    for (const auto& child : key.children()) {
        info.longestChildName = std::max(info.longestChildName, child->name().size());
        info.longestChildClass = std::max(info.longestChildClass, child->className().size());
    }
    for (const reg::Value& v : key.values()) {
        info.longestValueName = std::max(info.longestValueName, v.name.size());
        info.longestValueData = std::max(info.longestValueData, v.data.size());
    }
    return info;
}

void expectInfo(const Key& key, const std::string& when) {
    const reg::KeyInfo kept = key.info();
    const reg::KeyInfo counted = countedInfo(key);
    EXPECT_EQ(kept.longestChildName, counted.longestChildName) << when;
    EXPECT_EQ(kept.longestChildClass, counted.longestChildClass) << when;
    EXPECT_EQ(kept.longestValueName, counted.longestValueName) << when;
    EXPECT_EQ(kept.longestValueData, counted.longestValueData) << when;
}

// A key's only value is kept in the key itself until the key needs more
// room: found in any case, replaced in place with its first case kept,
// removed, and reported by info(); a second value, a sub-key or a class text
// keep it first, with its data, and it is found and replaced as before.
TEST(RegistryTree, AKeysOnlyValueBehavesAsAnyOther) {
    enum Then { kSecondValue, kSubKey, kClass };
    for (Then then : {kSecondValue, kSubKey, kClass}) {
        SCOPED_TRACE(then);
        auto root = reg::makeRoot();
        auto key = root->addChild("Leaf", "");
        EXPECT_TRUE(key->values().empty());
        EXPECT_FALSE(key->removeValue("Only"));
        key->setValue("Only", REG_SZ, {'a', 0});
        key->setValue("ONLY", REG_BINARY, {1, 2, 3});
        ASSERT_EQ(key->values().size(), 1u);
        EXPECT_EQ(key->values()[0].name, "Only");
        EXPECT_EQ(key->values()[0].type, DWORD{REG_BINARY});
        EXPECT_EQ(key->findValue("only"), &key->values()[0]);
        expectInfo(*key, "one value");
        EXPECT_EQ(key->info().longestValueData, 3u);
        if (then == kSecondValue)
            key->setValue("Second", REG_DWORD, {1, 0, 0, 0});
        else if (then == kSubKey)
            key->addChild("Child", "");
        else
            key->setClassName("Cls");
        ASSERT_EQ(key->values()[0].name, "Only");
        EXPECT_EQ(key->values()[0].data, (std::vector<BYTE>{1, 2, 3}));
        EXPECT_EQ(key->findValue("ONLY"), &key->values()[0]);
        key->setValue("only", REG_SZ, {'b', 'c', 0, 0, 0});
        EXPECT_EQ(key->values()[0].name, "Only");
        expectInfo(*key, "after growing");
        EXPECT_EQ(key->info().longestValueData, 5u);
        EXPECT_TRUE(key->removeValue("Only"));
        EXPECT_EQ(key->findValue("Only"), nullptr);
        EXPECT_EQ(key->values().size(), then == kSecondValue ? 1u : 0u);
        expectInfo(*key, "after removal");
    }
}

// Removals at the front (as a delete-all loop makes them), at the back and
// between, mixed with additions, on lists long enough to be indexed: after
// each step every name left is found at its place in the enumeration order,
// and no removed name is found.
TEST(RegistryTree, RemovalsAtEitherEndOrBetweenKeepEveryEntryFound) {
    auto root = reg::makeRoot();
    std::vector<std::string> model; // sub-keys and values alike, by name
    std::mt19937 random(5);
    int next = 0;
    auto add = [&] {
        std::string name = "Entry" + std::to_string(next++);
        root->addChild(name, "");
        root->setValue(name, REG_DWORD, {1, 0, 0, 0});
        model.push_back(name);
    };
    for (int i = 0; i < 600; ++i)
        add();
    std::vector<std::string> gone;
    for (int step = 0; step < 1500; ++step) {
        const std::uint32_t roll = random() % 10;
        if (roll < 3 || model.size() < 20) {
            add();
        } else {
            size_t at = roll < 6 ? 0 : roll < 8 ? model.size() - 1 : random() % model.size();
            // Given in another case: the index folds it.
            std::string name = model[at];
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ASSERT_TRUE(root->removeChild(name)) << name << " step " << step;
            ASSERT_TRUE(root->removeValue(name)) << name << " step " << step;
            gone.push_back(model[at]);
            model.erase(model.begin() + static_cast<ptrdiff_t>(at));
        }
        if (step % 50 != 0)
            continue;
        ASSERT_EQ(root->children().size(), model.size()) << "step " << step;
        ASSERT_EQ(root->values().size(), model.size()) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(root->children()[i]->name(), model[i]) << "step " << step;
            ASSERT_EQ(root->findChild(model[i]), root->children()[i]) << model[i];
            ASSERT_EQ(root->values()[i].name, model[i]) << "step " << step;
            ASSERT_EQ(root->findValue(model[i]), &root->values()[i]) << model[i];
        }
        for (const std::string& name : gone) {
            ASSERT_EQ(root->findChild(name), nullptr) << name;
            ASSERT_EQ(root->findValue(name), nullptr) << name;
        }
    }
}

// The longest sub-key name, sub-key class, value name and value data are
// kept as entries come and go, not counted on every query: after every add,
// replacement (a longer, shorter or equal class or data) and removal they
// are what a pass over the entries finds, in random order, and while every
// entry is removed again from the front (as a delete-all loop does), from
// the back and longest first.
TEST(RegistryTree, LongestLengthsStayRightAcrossAddsReplacementsAndRemovals) {
    enum Order { kFront, kBack, kLongestFirst };
    for (Order order : {kFront, kBack, kLongestFirst}) {
        SCOPED_TRACE(order);
        auto root = reg::makeRoot();
        std::mt19937 random(77 + order);
        // Names of 1 to 40 characters from a pool of 120, so that lengths repeat.
        auto nameOf = [](unsigned id) {
            return std::string(1 + id % 37, static_cast<char>('a' + id % 26)) + std::to_string(id);
        };
        auto text = [&](size_t max) { return std::string(random() % (max + 1), 'c'); };
        expectInfo(*root, "empty");
        for (int op = 0; op < 3000; ++op) {
            const std::string name = nameOf(random() % 120);
            const std::string when = "op " + std::to_string(op) + " " + name;
            switch (random() % 6) {
            case 0:
            case 1: {
                bool created = false;
                root->findOrAddChild(name, text(20), created);
                break;
            }
            case 2:
                if (auto child = root->findChild(name))
                    child->setClassName(text(20));
                break;
            case 3:
                root->removeChild(name);
                break;
            case 4:
                root->setValue(name, REG_BINARY, std::vector<BYTE>(random() % 300, 1));
                break;
            case 5:
                root->removeValue(name);
                break;
            }
            expectInfo(*root, when);
            if (::testing::Test::HasFailure())
                return;
        }
        ASSERT_GT(root->children().size(), 10u);
        ASSERT_GT(root->values().size(), 10u);
        auto pick = [&](auto list, auto lengthOf) {
            if (order == kFront)
                return size_t{0};
            if (order == kBack)
                return list.size() - 1;
            size_t best = 0;
            for (size_t i = 1; i < list.size(); ++i)
                if (lengthOf(list[i]) > lengthOf(list[best]))
                    best = i;
            return best;
        };
        while (!root->children().empty() || !root->values().empty()) {
            if (!root->children().empty()) {
                const auto& children = root->children();
                size_t i = pick(children, [](const reg::KeyPtr& k) { return k->name().size(); });
                const std::string name(children[i]->name());
                ASSERT_TRUE(root->removeChild(name));
                expectInfo(*root, "child " + name + " removed");
            }
            if (!root->values().empty()) {
                size_t i = pick(root->values(), [](const reg::Value& v) { return v.data.size(); });
                const std::string name = root->values()[i].name;
                ASSERT_TRUE(root->removeValue(name));
                expectInfo(*root, "value " + name + " removed");
            }
            if (::testing::Test::HasFailure())
                return;
        }
        expectInfo(*root, "all removed");
    }
}

// A value's data holds its byte count beside its bytes: every length, the
// empty data included, reads back exactly, through a copy and a move, and a
// value's data replaced in place with a longer, shorter or empty one.
TEST(RegistryTree, ValueDataKeepsEveryLengthExactly) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{4}, size_t{255}, size_t{65536},
                          reg::kMaxValueDataSize}) {
        SCOPED_TRACE(length);
        std::vector<BYTE> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<BYTE>(i * 7 + length);
        const reg::Bytes data(bytes);
        EXPECT_EQ(data.size(), length);
        EXPECT_EQ(data.empty(), length == 0);
        EXPECT_EQ(data.vector(), bytes);
        EXPECT_TRUE(data == bytes);
        reg::Bytes copy(data);
        EXPECT_TRUE(copy == data);
        reg::Bytes moved(std::move(copy));
        EXPECT_TRUE(moved == bytes);
        if (length > 0) {
            std::vector<BYTE> other = bytes;
            other.back() ^= 1;
            EXPECT_FALSE(data == other);
            other.pop_back();
            EXPECT_FALSE(data == other);
        }
        std::string text(length, 'x');
        const reg::Bytes sz = reg::Bytes::withZero(text);
        ASSERT_EQ(sz.size(), length + 1);
        EXPECT_EQ(sz.back(), 0);
        EXPECT_EQ(std::string(sz.begin(), sz.end() - 1), text);
    }
    auto root = reg::makeRoot();
    const std::vector<std::vector<BYTE>> steps = {
        {1, 2, 3}, std::vector<BYTE>(300, 9), {}, {7}, std::vector<BYTE>(5, 0)};
    for (const auto& step : steps) {
        root->setValue("v", REG_BINARY, step);
        root->setValue("w", REG_DWORD, {1, 2, 3, 4});
        ASSERT_EQ(root->values().size(), 2u);
        EXPECT_EQ(root->findValue("V")->data.vector(), step);
        EXPECT_EQ(root->values()[1].data.vector(), (std::vector<BYTE>{1, 2, 3, 4}));
    }
}

// Every key's class text: none by default, kept as given, replaced, cleared
// by an empty text; trees that differ only in a class are not the same; the
// text survives a save and a read.
TEST(RegistryTree, ClassTextIsKeptReplacedAndCleared) {
    struct Case {
        const char* first;
        const char* second; // nullptr: left as first given
        const char* expected;
    };
    const Case cases[] = {
        {"", nullptr, ""},
        {"Zolvane Class", nullptr, "Zolvane Class"},
        {"Zolvane Class", "Other", "Other"},
        {"Zolvane Class", "", ""},
        {"", "Late", "Late"},
    };
    for (const Case& c : cases) {
        auto root = reg::makeRoot();
        auto key = reg::createPath(root, {"Software", "Classy"}, c.first, nullptr);
        if (c.second != nullptr)
            key->setClassName(std::string(c.second));
        EXPECT_EQ(key->className(), c.expected) << c.first;
        EXPECT_EQ(key->className().size(), std::string_view(c.expected).size()) << c.first;
        EXPECT_STREQ(key->className().c_str(), c.expected) << c.first;
        EXPECT_EQ(key->className().empty(), *c.expected == 0) << c.first;
        EXPECT_EQ(reg::findPath(root, {"Software"})->className(), "") << c.first;

        auto other = reg::makeRoot();
        reg::createPath(other, {"Software", "Classy"}, "", nullptr);
        EXPECT_EQ(reg::sameTree(*root, *other), *c.expected == 0) << c.first;

        std::string text = reg::writeRegedit(*root, "HKEY_LOCAL_MACHINE");
        auto back = reg::makeRoot();
        std::string error;
        ASSERT_TRUE(reg::parseRegedit(text, "HKEY_LOCAL_MACHINE", "class.reg", back, error))
            << error;
        EXPECT_TRUE(reg::sameTree(*root, *back)) << c.first;
        EXPECT_EQ(reg::findPath(back, {"Software", "Classy"})->className(), c.expected) << c.first;
    }
}

TEST(RegistryTree, ManyKeysAndValuesLoadAndSaveInInsertionOrder) {
    // 3,000 sub-keys below one key and 3,000 values in one key, made as the
    // hive reader makes them; names that differ only in case name the same
    // entries; the text written reads back as the same tree.
    auto root = reg::makeRoot();
    for (int i = 0; i < 3000; ++i)
        reg::createPath(root, {"Software", "Key" + std::to_string((i * 7919) % 3000)}, "",
                        nullptr);
    auto values = reg::createPath(root, {"Software", "Values"}, "", nullptr);
    for (int i = 0; i < 3000; ++i)
        values->setValue("Value" + std::to_string(2999 - i), REG_DWORD, {BYTE(i), 0, 0, 0});
    auto software = reg::findPath(root, {"SOFTWARE"});
    ASSERT_NE(software, nullptr);
    ASSERT_EQ(software->children().size(), 3001u);
    for (int i = 0; i < 3000; i += 7) {
        bool created = true;
        std::string name = std::to_string((i * 7919) % 3000);
        auto key = reg::createPath(root, {"software", "KEY" + name}, "", &created);
        EXPECT_FALSE(created) << i;
        EXPECT_EQ(key, software->children()[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(key->name(), "Key" + name);
        const reg::Value* v = values->findValue("VALUE" + std::to_string(2999 - i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v, &values->values()[static_cast<size_t>(i)]);
    }
    std::string text = reg::writeRegedit(*root, "HKEY_LOCAL_MACHINE");
    auto back = reg::makeRoot();
    std::string error;
    ASSERT_TRUE(reg::parseRegedit(text, "HKEY_LOCAL_MACHINE", "many.reg", back, error)) << error;
    EXPECT_TRUE(reg::sameTree(*root, *back));
    EXPECT_EQ(reg::writeRegedit(*back, "HKEY_LOCAL_MACHINE"), text);
}

} // namespace
