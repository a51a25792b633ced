// A display change that waits for the user's confirmation, as recorded in the
// machine folder (pending-change.json), so that other processes can see it,
// answer it (zlvctl confirm / revert) and, when the waiting process is gone,
// put the old state back before they do anything else.
//
// pending-change.json:
//   {"version": 1,
//    "process": {"pid": 1234, "start": 56789},   // start: /proc/PID/stat field 22
//    "command": "set", "flags": 6, "seconds": 15,
//    "deadline": "2026-12-24T00:12:34Z", "deadlineMs": 1798071154000,
//    "before": {"desktop": {"width": 1024, "height": 768, "bpp": 16},
//               "viewport": {"width": 800, "height": 600}, "pan": {"x": 0, "y": 0},
//               "settings": [{"name": "BitsPerPixel", "type": 1, "data": "313600"}, ...]},
//    "after": {...the same shape, the mode the change made...},
//    "answer": null}                              // "keep" or "revert" from another process
//
// A missing desktop, viewport or pan is null (the library could not read it);
// "settings" is null when HKEY_CURRENT_CONFIG\Display\Settings did not exist.
//
// The waiting process is known by its pid and its start time, so a pid used
// again by another process after a crash does not count as the waiter.
//
// The record is one of the machine's records (sim/commit.h): it is written
// and removed in the machine's own transactions, together with the adapter
// state and the hives. Staged before the change is made, it reaches the
// folder in the very commit that carries the change out, so no state of the
// folder has the change without the record to undo it.
#pragma once
#include "display_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlv::sim {
class Machine;
}

namespace zlv::ctl {

struct PendingChange {
    long pid = 0;
    std::uint64_t processStart = 0;
    std::string command; // "set", "zoom in", "zoom out"
    unsigned long flags = 0;
    unsigned seconds = 0;
    std::int64_t deadlineMs = 0; // wall clock, milliseconds since 1970 (UTC)
    DisplayState before;         // what a revert puts back
    DisplayState after;          // what the change made
    std::string answer;          // "", "keep" or "revert"
};

std::string pendingChangePath(const std::string& folder);

// Reads the record as committed in the folder now (a snapshot of the folder,
// so an answer another process has just given is seen): true with `change`
// empty when there is none; false with the reason when the file cannot be
// read or is not such a record.
bool loadPendingChange(const std::string& folder, std::optional<PendingChange>& change,
                       std::string& error);
// The record as the open machine read it with the rest of its state (or as
// this process last committed it), with loadPendingChange's answers; errors
// name the record below `folder`. While the process holds the session lock
// (session.h) nobody else changes it, so it is what the folder holds now.
bool pendingChangeOf(zlv::sim::Machine& machine, const std::string& folder,
                     std::optional<PendingChange>& change, std::string& error);
// Stages the record on the open machine: the next commit writes it (the
// change the hardware carries out, or commitPendingChange).
bool stagePendingChange(zlv::sim::Machine& machine, const PendingChange& change,
                        std::string& error);
// Stages the record and commits it now, with what else the machine has.
bool savePendingChange(zlv::sim::Machine& machine, const PendingChange& change, std::string& error);
// Removes the record in a commit now (with what else the machine has); a
// record that was only staged is dropped.
bool removePendingChange(zlv::sim::Machine& machine, std::string& error);

// This process as the record names it.
void describeThisProcess(PendingChange& change);
// Whether the process that waits for the answer is still running.
bool waiterAlive(const PendingChange& change);

// "2026-12-24T00:12:34Z"
std::string utcText(std::int64_t epochMs);
std::int64_t nowMs();

} // namespace zlv::ctl
