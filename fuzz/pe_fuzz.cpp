// Feeds arbitrary bytes to the PE resource reader, then reads every string
// id the image could hold and checks that each leaf stays inside the bytes.
#include <zlv/pe.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zlv::platform::pe::ResourceImage;
    ResourceImage image;
    if (ResourceImage::parse(std::span<const uint8_t>(data, size), image) !=
        zlv::platform::pe::ParseError::None)
        return 0;
    for (const auto& entry : image.entries()) {
        if (entry.offset > size || entry.size > size - entry.offset ||
            image.data(entry).size() != entry.size)
            std::abort();
        if (!entry.type.isString && entry.type.id == 6 && !entry.name.isString &&
            entry.name.id != 0) {
            UINT first = (UINT(entry.name.id) - 1) * 16;
            for (UINT id = first; id < first + 16; ++id) {
                if (auto text = image.findString(id))
                    (void)zlv::platform::pe::toCodePage1252(*text);
            }
        }
    }
    return 0;
}
