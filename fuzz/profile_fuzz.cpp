// Feeds arbitrary bytes to the reader of the machine's JSON files and to the
// profile reader above it. Neither may crash; whatever the reader of our own
// takes, nlohmann-json must take too and read as the same document (the two
// roads of JsonReader::parse); a profile that reads must be written back as
// text that reads as the same profile. Seeds (the shipped profiles and a few
// odd texts) are in fuzz/seeds/profile:
// build/fuzz/bin/fuzz/profile_fuzz CORPUS fuzz/seeds/profile
#include "../sim/json_reader.h"
#include "../sim/profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zlv::sim::JsonDocument quick, full;
    std::string message;
    bool fullOk = full.parseFull(text, message);
    if (quick.parseQuick(text) && (!fullOk || !(quick.root() == full.root())))
        std::abort();
    zlv::sim::Profile profile;
    std::string error;
    if (!zlv::sim::parseProfile(text, "fuzz.json", "fuzz", profile, error)) {
        if (error.rfind("fuzz.json: ", 0) != 0)
            std::abort(); // every error names the file
        return 0;
    }
    zlv::sim::Profile again;
    if (!zlv::sim::parseProfile(zlv::sim::profileToJson(profile), "again.json", "fuzz", again,
                                error) ||
        zlv::sim::profileToJson(again) != zlv::sim::profileToJson(profile)) {
        std::abort();
    }
    return 0;
}
