#include "mode_json.h"

namespace zlv::sim {

namespace {
// A mode as the machine writes it -- exactly "bpp", "height" and "width"
// (the document's order), each a whole number in range -- read in one pass;
// anything else goes through the checks below, which report what is wrong.
bool plainMode(const JsonReader::Json& value, int minSize, Mode& mode) {
    if (!value.isObject() || value.size() != 3)
        return false;
    const JsonReader::Json& bpp = value[0];
    const JsonReader::Json& height = value[1];
    const JsonReader::Json& width = value[2];
    auto within = [](const JsonReader::Json& v, uint64_t min, uint64_t max) {
        return v.isUnsigned() && v.unsignedNumber() >= min && v.unsignedNumber() <= max;
    };
    if (bpp.key() != "bpp" || height.key() != "height" || width.key() != "width" ||
        !within(bpp, 1, 32) || !within(height, static_cast<uint64_t>(minSize), 65535) ||
        !within(width, static_cast<uint64_t>(minSize), 65535)) {
        return false;
    }
    mode = Mode{static_cast<int>(width.unsignedNumber()), static_cast<int>(height.unsignedNumber()),
                static_cast<int>(bpp.unsignedNumber())};
    return true;
}
} // namespace

bool readModeJson(JsonReader& r, const JsonReader::Json& value, const JsonPath& path, int minSize,
                  Mode& mode) {
    if (plainMode(value, minSize, mode))
        return true;
    if (!r.object(value, path, {"width", "height", "bpp", "bitsPerPixel"}))
        return false;
    // The depth is "bpp" as the machine writes it; "bitsPerPixel", the name
    // zlvctl --json prints, is read too, so a mode copied from there reads.
    bool longName = value.find("bitsPerPixel") != nullptr;
    if (longName && value.find("bpp") != nullptr)
        return r.fail(path, "give \"bpp\" or \"bitsPerPixel\", not both");
    std::optional<int64_t> w, h, bpp;
    if (!r.integer(value, path, "width", minSize, 65535, true, w) ||
        !r.integer(value, path, "height", minSize, 65535, true, h) ||
        !r.integer(value, path, longName ? "bitsPerPixel" : "bpp", 1, 32, true, bpp)) {
        return false;
    }
    mode = Mode{static_cast<int>(*w), static_cast<int>(*h), static_cast<int>(*bpp)};
    return true;
}

bool readPairJson(JsonReader& r, const JsonReader::Json& value, const JsonPath& path, const char* a,
                  const char* b, int64_t min, int64_t max, int& outA, int& outB) {
    if (!r.object(value, path, {a, b}))
        return false;
    std::optional<int64_t> va, vb;
    if (!r.integer(value, path, a, min, max, true, va) ||
        !r.integer(value, path, b, min, max, true, vb)) {
        return false;
    }
    outA = static_cast<int>(*va);
    outB = static_cast<int>(*vb);
    return true;
}

nlohmann::ordered_json modeJson(const Mode& m) {
    return nlohmann::ordered_json{{"width", m.width}, {"height", m.height}, {"bpp", m.bpp}};
}

nlohmann::ordered_json sizeJson(const Size& s) {
    return nlohmann::ordered_json{{"width", s.width}, {"height", s.height}};
}

nlohmann::ordered_json pointJson(const Point& p) {
    return nlohmann::ordered_json{{"x", p.x}, {"y", p.y}};
}

} // namespace zlv::sim
