// The registry store behind the Reg*A functions: a key tree kept in memory,
// persisted as REGEDIT4 files in a machine folder (system.reg for
// HKEY_LOCAL_MACHINE, user.reg for HKEY_USERS).
#pragma once
#include <windows.h>

#include <string>

namespace zlv::platform::registry {

// Loads the machine folder's registry files (a missing file is an empty hive).
// A file that does not parse fails the open, with "file:line: reason" in
// `error`, and the file is left untouched. Until a folder is opened the
// registry is an empty in-memory store that is never saved.
bool openMachine(const std::string& folder, std::string& error);
// Saves both hives atomically under the machine lock, merging this process's
// changes onto what other processes saved meanwhile.
bool flush(std::string& error);
// Flushes and detaches from the folder; the store is empty afterwards.
bool closeMachine(std::string& error);
// Drops everything, in memory only (for tests): an empty, unattached store.
void reset();

namespace testing {
// Faults, matched on the full key path below its root ("Display\Settings"),
// case-insensitively. `root` is one of the HKEY_* roots.
void failOpenKey(HKEY root, const std::string& path); // RegOpenKeyExA and RegCreateKeyExA fail
void failDeleteValue(HKEY root, const std::string& path, const std::string& value);
void failWrites(bool fail); // every RegSetValueExA answers ERROR_CANTWRITE
void clearFaults();
// Keys opened by RegOpenKeyExA/RegCreateKeyExA and not yet closed.
int openHandles();
} // namespace testing

} // namespace zlv::platform::registry

namespace zlv::platform {
// An exclusive lock on a machine folder (its ".lock" file), held for the
// object's life. Everything that rewrites a file of the machine folder takes
// it, so that two processes on one machine lose no update.
//
// Between processes it is flock(2) on "<folder>/.lock" (created when missing;
// the constructor waits until the lock is free). Within one process it is
// re-entrant for the thread that holds it (a nested MachineLock on the same
// folder does not deadlock against its own flock) and other threads wait.
// held() is false when the lock file cannot be opened (no such folder).
class MachineLock {
  public:
    explicit MachineLock(const std::string& folder);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
    std::string m_key; // the folder as the process-wide lock table knows it
};
} // namespace zlv::platform
