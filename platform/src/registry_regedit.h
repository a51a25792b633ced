// REGEDIT4 text: the form in which the registry's hives live in a machine
// folder (system.reg for HKEY_LOCAL_MACHINE, user.reg for HKEY_USERS).
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Zolvane]
//   ;class="Zolvane Class"
//   "Zolvane Dir"="C:\\Program Files\\Zolvane"
//   @="default value"
//   "Count"=dword:0000001f
//   "Blob"=hex:01,02,ff
//   "Raw"=hex(1):41,42
//
// Reading:
// - the first line is "REGEDIT4"; lines end in LF or CR LF; blank lines and
//   lines starting with ';' are ignored, except that a ';class="..."' line
//   right after a section header gives that key's class text;
// - a section "[ROOT\a\b]" names a key (and creates the keys above it); ROOT
//   must be the hive's root name; "[ROOT]" is the root key itself;
// - "name"= or @= followed by "string" (escapes \\ and \", and \r, \n and
//   \0 as Wine's regedit writes them for control bytes; no other),
//   dword:XXXXXXXX (1 to 8 hex digits), hex: (REG_BINARY) or hex(N): (type N
//   in hex) with comma-separated bytes of exactly two hex digits each; a hex
//   list continues on the next line after a trailing backslash. A repeated
//   value name replaces the earlier value.
// Writing: every key gets a section, parents before children, in insertion
// order; the root key only when it has values or a class. A REG_SZ value that
// is exactly printable bytes plus one terminating zero is written "string";
// any other string (no terminator, embedded zeros, control bytes, empty data)
// is written hex(1): so that its bytes survive. REG_DWORD of exactly four
// bytes is dword:, REG_BINARY hex:, every other type hex(N):. Lines end in LF.
// Reading what was written gives the same tree, byte for byte.
#pragma once
#include "registry_tree.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zlv::platform::registry {

// Parses `text` into `root` (a fresh root from makeRoot()). Every section must lie
// below `rootName` ("HKEY_LOCAL_MACHINE"). On failure returns false with
// "<fileName>:<line>: <reason>" in `error`; `root` is then partly filled and
// is to be dropped. Never throws except std::bad_alloc.
bool parseRegedit(std::string_view text, std::string_view rootName, std::string_view fileName,
                  const KeyPtr& root, std::string& error);

// The same reading, of a text handed over in pieces (a file as it is read),
// so that the text is never held whole beside the tree it becomes.
class RegeditReader {
  public:
    RegeditReader(std::string_view rootName, std::string_view fileName, const KeyPtr& root);
    ~RegeditReader();
    RegeditReader(const RegeditReader&) = delete;
    RegeditReader& operator=(const RegeditReader&) = delete;
    // The next piece, in order; ignored once the text has been refused.
    void feed(std::string_view piece);
    // The end of the text: false with the error as parseRegedit gives it.
    bool finish(std::string& error);

  private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_fileName;
};

// The REGEDIT4 text of the tree below `root`, whose sections are named below
// `rootName`.
std::string writeRegedit(const Key& root, std::string_view rootName);
// The same text, handed to `sink` in pieces (in order, together the whole text).
void writeRegedit(const Key& root, std::string_view rootName,
                  const std::function<void(std::string_view)>& sink);

} // namespace zlv::platform::registry
