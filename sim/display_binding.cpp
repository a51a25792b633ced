#include "display_binding.h"

#include "json_reader.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace zlv::sim {

bool parseDisplayBinding(const std::string& text, const std::string& label,
                         DisplayBinding& binding, std::string& error) {
    JsonReader r(label);
    JsonDocument doc;
    std::optional<std::string> display, output;
    if (!r.parse(text, doc) || !r.object(doc.root(), "", {"display", "output"}) ||
        !r.string(doc.root(), "", "display", 256, true, display) ||
        !r.string(doc.root(), "", "output", 256, true, output)) {
        error = r.error();
        return false;
    }
    if (display->empty() || output->empty()) {
        error = label + ": " + (display->empty() ? "display" : "output") + ": empty";
        return false;
    }
    binding = {*display, *output};
    return true;
}

std::string displayBindingToJson(const DisplayBinding& binding) {
    nlohmann::ordered_json root;
    root["display"] = binding.display;
    root["output"] = binding.output;
    return root.dump(2) + "\n";
}

} // namespace zlv::sim
