// The JSON reader of the machine's files: the reader of our own takes the
// plain JSON the machine writes and gives the same document as nlohmann-json
// does; what it does not take reads through nlohmann-json, with its messages.
#include "json_reader.h"
#include "profile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using zlv::sim::JsonDocument;
using zlv::sim::JsonReader;
using zlv::sim::JsonValue;

// nlohmann's own message for a text it refuses, as JsonReader reports it.
std::string nlohmannMessage(const std::string& text) {
    try {
        nlohmann::json j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        return what.substr(what.find("] ") + 2);
    }
    return {};
}

struct Text {
    const char* name;
    std::string text;
    bool quick; // whether the reader of our own takes it
};

std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

const std::vector<Text>& texts() {
    static const std::vector<Text> all = {
        {"object as the machine writes it",
         "{\n  \"name\": \"x\",\n  \"adapter\": {\"desktops\": [{\"width\": 640}], \"n\": "
         "null}\n}\n",
         true},
        {"members out of order", R"({"b": 1, "a": 2, "c": {"z": true, "y": false}})", true},
        {"a name given twice: the last counts", R"({"a": 1, "b": 2, "a": 3})", true},
        {"many members, some twice",
         R"({"k9":9,"k1":1,"k8":8,"k2":2,"k7":7,"k3":3,"k6":6,"k4":4,"k5":5,"k0":0,)"
         R"("ka":10,"kb":11,"kc":12,"kd":13,"ke":14,"kf":15,"kg":16,"k1":17,"k9":18})",
         true},
        {"empty containers", R"({"a": {}, "b": [], "c": [[], {}]})", true},
        {"whole numbers at the edges",
         R"([0, -0, 18446744073709551615, -9223372036854775808, 9223372036854775808, -1])", true},
        {"one-letter escapes", R"(["a\"b\\c\/d\be\ff\ng\rh\ti", "C:\\Program Files"])", true},
        {"a top-level number", " 42 ", true},
        {"a top-level string", "\"text\"", true},
        {"blanks everywhere", " \t\r\n{ \"a\" :\t[ 1 ,\n 2 ] }\r\n ", true},
        {"nesting to the deepest kept level", nested(JsonValue::kMaxDepth, "7"), true},
        {"nesting beyond it", nested(JsonValue::kMaxDepth + 10, "[1, {\"a\": 2}]"), false},
        {"fraction", R"({"a": 1.5})", false},
        {"exponent", R"({"a": 1e3})", false},
        {"beyond 64 bits", R"([18446744073709551616, -9223372036854775809])", false},
        {"unicode escape", R"({"caf\u00e9": "\u0041"})", false},
        {"a NUL by escape", R"({"a": "x\u0000y"})", false},
        {"UTF-8 as it is", "{\"caf\xc3\xa9\": \"\xe2\x82\xac\"}", false},
        {"byte order mark", "\xef\xbb\xbf{\"a\": 1}", false},
        {"syntax: two commas", R"({"adapter": [1, 2,,]})", false},
        {"syntax: trailing comma", R"({"a": 1,})", false},
        {"syntax: missing value", R"({"a": })", false},
        {"syntax: leading zero", R"({"a": 01})", false},
        {"syntax: bare word", R"({"a": tru})", false},
        {"syntax: key not a string", R"({a: 1})", false},
        {"syntax: text after the value", R"({"a": 1} x)", false},
        {"syntax: two values", R"({} {})", false},
        {"syntax: unclosed string", R"({"a": "abc)", false},
        {"syntax: control character in a string", "{\"a\": \"x\ty\"}", false},
        {"syntax: bad escape", R"({"a": "\q"})", false},
        {"syntax: bad UTF-8", "{\"a\": \"\xc3\"}", false},
        {"syntax: empty", "", false},
        {"syntax: blanks only", "  \n", false},
        {"syntax: unclosed object", R"({"a": [1, 2])", false},
        {"syntax: minus alone", R"([-])", false},
    };
    return all;
}

TEST(JsonReader, OurReaderAndNlohmannReadTheSameDocument) {
    for (const Text& t : texts()) {
        SCOPED_TRACE(t.name);
        JsonDocument quick, full;
        EXPECT_EQ(quick.parseQuick(t.text), t.quick);
        std::string message;
        bool fullOk = full.parseFull(t.text, message);
        EXPECT_EQ(fullOk, message.empty());
        EXPECT_EQ(message, nlohmannMessage(t.text));
        if (t.quick) {
            ASSERT_TRUE(fullOk) << message;
            EXPECT_TRUE(quick.root() == full.root());
        } else {
            EXPECT_TRUE(quick.root().isNull()); // nothing half read is left
        }
        // JsonReader takes whatever nlohmann takes, and reports its message.
        JsonReader r("file.json");
        JsonDocument doc;
        EXPECT_EQ(r.parse(t.text, doc), fullOk);
        if (fullOk)
            EXPECT_TRUE(doc.root() == full.root());
        else
            EXPECT_EQ(r.error(), "file.json: " + message);
    }
}

TEST(JsonReader, ValuesReadAsNlohmannHasThem) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parseQuick(
        R"({"b": [1, -2, "t", true, null], "a": 3, "a": 4, "c": {"y": 0, "x": 1}})"));
    const JsonValue& root = doc.root();
    ASSERT_TRUE(root.isObject());
    ASSERT_EQ(root.size(), 3u);
    // Sorted by name, the last of a repeated name kept.
    EXPECT_EQ(root[0].key(), "a");
    EXPECT_EQ(root[0].unsignedNumber(), 4u);
    EXPECT_EQ(root[1].key(), "b");
    EXPECT_EQ(root[2].key(), "c");
    EXPECT_EQ(root[2][0].key(), "x");
    const JsonValue* b = root.find("b");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isArray());
    ASSERT_EQ(b->size(), 5u);
    EXPECT_TRUE((*b)[0].isUnsigned());
    EXPECT_TRUE((*b)[1].isWholeNumber());
    EXPECT_FALSE((*b)[1].isUnsigned());
    EXPECT_EQ((*b)[1].integerNumber(), -2);
    EXPECT_EQ((*b)[2].text(), "t");
    EXPECT_TRUE((*b)[3].isBoolean() && (*b)[3].boolean());
    EXPECT_TRUE((*b)[4].isNull());
    EXPECT_EQ(root.find("missing"), nullptr);
    EXPECT_EQ(b->find("a"), nullptr); // an array has no members
    EXPECT_EQ(b->key(), "b");
    EXPECT_EQ((*b)[0].key(), ""); // an element has no name
}

TEST(JsonReader, WhatLiesBeyondTheDeepestLevelIsNull) {
    // Both readers keep the values down to depth kMaxDepth and nothing deeper.
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "ours" : "nlohmann");
        const int depth = JsonValue::kMaxDepth + (quick ? 0 : 5);
        JsonDocument doc;
        std::string text = nested(depth, "1");
        std::string message;
        ASSERT_TRUE(quick ? doc.parseQuick(text) : doc.parseFull(text, message)) << message;
        const JsonValue* v = &doc.root();
        int level = 0;
        while (v->isArray()) {
            ASSERT_EQ(v->size(), 1u);
            v = &(*v)[0];
            ++level;
        }
        // Arrays at the depths 0 .. kMaxDepth, then the number at the next
        // depth: kept when that is kMaxDepth itself, null below it.
        EXPECT_EQ(level, quick ? JsonValue::kMaxDepth : JsonValue::kMaxDepth + 1);
        EXPECT_EQ(v->type(), quick ? JsonValue::Type::Unsigned : JsonValue::Type::Null);
    }
}

TEST(JsonReader, KeyPathsOfErrors) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parseQuick(R"({"adapter": {"desktops": [{"bpp": "x"}], "extra": 1}})"));
    const JsonValue& adapter = *doc.root().find("adapter");
    zlv::sim::JsonPath root;
    zlv::sim::JsonPath at = root.member("adapter");
    JsonReader r("p.json");
    EXPECT_FALSE(r.object(adapter, at, {"desktops"}));
    EXPECT_EQ(r.error(), "p.json: adapter.extra: unknown key");
    std::optional<int64_t> n;
    zlv::sim::JsonPath desktops = at.member("desktops");
    zlv::sim::JsonPath mode = desktops.item(0);
    EXPECT_FALSE(r.integer((*adapter.find("desktops"))[0], mode, "bpp", 1, 32, true, n));
    EXPECT_EQ(r.error(), "p.json: adapter.desktops[0].bpp: expected a number");
    EXPECT_FALSE(r.integer(adapter, "adapter.x", "w", 1, 2, true, n));
    EXPECT_EQ(r.error(), "p.json: adapter.x.w: missing");
    EXPECT_FALSE(r.fail(root, "expected an object"));
    EXPECT_EQ(r.error(), "p.json: expected an object");
}

TEST(JsonReader, DeeplyNestedProfilesAreRefusedAsBefore) {
    // A value nested far too deep where the profile wants an object, or under
    // a key it does not know: the usual errors, read without recursing.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"{\"adapter\": " + nested(100000, "") + "}", "p.json: adapter: expected an object"},
        {"{\"zzz\": " + nested(100000, "") + ", \"adapter\": {}}", "p.json: zzz: unknown key"},
        {"{\"adapter\": " + nested(100000, "") + ", \"x\": 1.5e3}", "p.json: x: unknown key"},
    };
    for (const Case& c : cases) {
        zlv::sim::Profile p;
        std::string error;
        EXPECT_FALSE(zlv::sim::parseProfile(c.text, "p.json", "p", p, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(JsonReader, ProfilesReadTheSameThroughEitherReader) {
    // A profile the reader of our own does not take (here: a \u escape)
    // reads through nlohmann to the same profile as its plain twin.
    std::string plain = zlv::sim::builtinDefaultProfileJson();
    std::string escaped = plain;
    size_t at = escaped.find("\"ZOLVANE\"");
    ASSERT_NE(at, std::string::npos);
    escaped.replace(at, 9, "\"ZOLV\\u0041NE\"");
    JsonDocument doc;
    ASSERT_TRUE(doc.parseQuick(plain));
    ASSERT_FALSE(doc.parseQuick(escaped));
    zlv::sim::Profile a, b;
    std::string error;
    ASSERT_TRUE(zlv::sim::parseProfile(plain, "a", "a", a, error)) << error;
    ASSERT_TRUE(zlv::sim::parseProfile(escaped, "b", "b", b, error)) << error;
    EXPECT_EQ(zlv::sim::profileToJson(a), zlv::sim::profileToJson(b));
}

} // namespace
