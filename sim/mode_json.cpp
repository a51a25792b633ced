#include "mode_json.h"

namespace zlv::sim {

bool readModeJson(JsonReader& r, const JsonReader::Json& value, const JsonPath& path, int minSize,
                  Mode& mode) {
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
