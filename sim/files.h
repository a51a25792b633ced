// Whole-file reads and atomic writes, shared by the machine's files
// (profile.json, adapter.json, the help file) and the profiles.
#pragma once
#include <string>

namespace zlv::sim {

// Reads all of `path` into `text`; on failure `error` is
// "<path>: cannot be read: <reason>" and `text` is left as it was.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Writes `text` to `path` atomically: a temporary file beside it, fsync,
// rename over `path`, fsync of the folder. On failure `error` names the file
// and the reason, and `path` is as it was.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

} // namespace zlv::sim
