// A simulated machine: a folder (like a Wine prefix) holding system.reg,
// user.reg, the adapter's state (adapter.json), the profile it was made from
// (profile.json) and drive_c/. Opening it loads the registry and installs the
// adapter, the maker's display driver (or a driver that does not know the
// escape), the companion "zlswitch.dll", the drives and the system colours
// into the platform. Changes are written back to the folder as they happen
// (adapter state) or at close (registry), under the machine lock.
#pragma once
#include <memory>
#include <string>

namespace zlv::sim {

class MachineImpl;

class Machine {
public:
    // Makes a machine folder from a profile. `profile` is a profile name
    // shipped in sim/profiles ("default", "nodriver", ...), a path to a JSON
    // file, or empty for the built-in default. Refuses an existing machine
    // folder unless `force`. Nothing is left behind on failure.
    static bool create(const std::string& folder, const std::string& profile, bool force,
                       std::string& error);
    // Whether `folder` holds a machine (its profile.json and system.reg).
    static bool exists(const std::string& folder);
    // Opens a machine folder and installs it into the platform. Fails with a
    // clear error for a folder that is not a machine or a file that does not parse.
    static std::unique_ptr<Machine> open(const std::string& folder, std::string& error);
    // The names of the profiles shipped with the project.
    static std::string builtinDefaultProfileJson();

    ~Machine(); // closes (saving) if still open
    // Saves the registry and detaches everything from the platform.
    bool close(std::string& error);

    const std::string& folder() const;
    const std::string& profileName() const;

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

private:
    explicit Machine(std::unique_ptr<MachineImpl> impl);
    std::unique_ptr<MachineImpl> m_impl;
};

} // namespace zlv::sim
