// One commit per change: a change that cannot be saved (a full disk) is
// answered as failed and leaves the hardware as it was; eight processes
// making a hundred changes each lose none of them; records ride on the
// change's commit.
#include "environment.h"
#include "machine_fixture.h"

#include "zlvext.h"

#include <zlv/kernel.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zlv::simtest;

namespace {

class CommitTest : public SimTest {};

int fastScroll() {
    ZLVSETTING get{ZLVEXT_FASTSCROLL, 0xDEAD};
    zlv::platform::installedDisplayDriver()->escape(ZLVEXT_ESCAPE, sizeof get, &get, sizeof get,
                                                    &get);
    return get.wValue;
}

TEST_F(CommitTest, AChangeThatCannotBeSavedFailsAndLeavesTheHardwareAsItWas) {
    std::string mount = path("small");
    fs::create_directories(mount);
    std::string result = inTmpfs(mount, "size=256k", [&]() -> std::string {
        std::string folder = mount + "/m";
        std::string error;
        if (!zlv::sim::Machine::create(folder, "", false, error))
            return "create: " + error;
        auto machine = zlv::sim::Machine::open(folder, error);
        if (!machine)
            return "open: " + error;
        std::string adapterBefore = readFile(folder + "/adapter.json");
        std::string systemBefore = readFile(folder + "/system.reg");
        fillDisk(mount);

        std::string failures;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok)
                failures += what + "; ";
        };
        // The registry value the change is made with is part of its commit.
        check(regSetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", "1152,864"),
              "registry write");
        DEVMODEA dm{};
        dm.dmSize = sizeof dm;
        dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        dm.dmPelsWidth = 1152;
        dm.dmPelsHeight = 864;
        check(ChangeDisplaySettingsA(&dm, 0) == DISP_CHANGE_FAILED, "the mode change answered "
                                                                    "other than failed");
        HDC dc = GetDC(nullptr);
        check(GetDeviceCaps(dc, HORZRES) == 1024, "the adapter changed its mode");
        ReleaseDC(nullptr, dc);
        check(machine->lastCommitError().find("No space left on device") != std::string::npos,
              "commit error: " + machine->lastCommitError());
        ZLVSETTING set{ZLVEXT_FASTSCROLL, 9};
        check(zlv::platform::installedDisplayDriver()->escape(ZLVEXT_ESCAPE, sizeof set, &set, 0,
                                                              nullptr) == 0,
              "the switch answered set");
        check(fastScroll() == 5, "the switch changed");
        check(readFile(folder + "/adapter.json") == adapterBefore, "adapter.json changed");
        check(readFile(folder + "/system.reg") == systemBefore, "system.reg changed");

        // With room again the same change works, registry and all.
        ::unlink((mount + "/fill").c_str());
        check(ChangeDisplaySettingsA(&dm, 0) == DISP_CHANGE_SUCCESSFUL, "the change with room");
        check(machine->lastCommitError().empty(), "an error after success");
        check(adapterJson(folder)["desktop"]["width"] == 1152, "adapter.json not saved");
        check(readFile(folder + "/system.reg").find("\"Resolution\"=\"1152,864\"") !=
                  std::string::npos,
              "the registry value was not committed with the change");
        if (!machine->close(error))
            failures += "close: " + error;
        return failures;
    });
    if (result.rfind("skip: ", 0) == 0)
        ZLV_SKIP_UNLESS_REQUIRED() << result.substr(6) << " (run as root to test a full disk)";
    EXPECT_EQ(result, "");
}

// Eight processes, each making a hundred changes of its own (a registry value
// and a switch, committed together), lose none: a commit that worked on a
// stale copy of the hive would drop the other processes' values.
std::string changeTogether(const std::string& folder) {
    std::string error;
    if (!zlv::sim::Machine::create(folder, "", false, error))
        return "create: " + error;
    constexpr int kProcesses = 8;
    constexpr int kChanges = 100;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string err;
            auto machine = zlv::sim::Machine::open(folder, err);
            bool ok = machine != nullptr;
            std::string key = "Software\\Txn\\P" + std::to_string(p);
            for (int k = 0; ok && k < kChanges; ++k) {
                ok = regSetString(HKEY_LOCAL_MACHINE, key, "v" + std::to_string(k), "x");
                ZLVSETTING set{ZLVEXT_FASTSCROLL, static_cast<WORD>((p + k) % 11)};
                ok = ok && zlv::platform::installedDisplayDriver()->escape(
                               ZLVEXT_ESCAPE, sizeof set, &set, 0, nullptr) == 1;
            }
            if (machine && !machine->close(err))
                ok = false;
            ::_exit(ok ? 0 : 1);
        }
        if (pid < 0)
            return "fork failed";
        children.push_back(pid);
    }
    std::string failures;
    for (pid_t pid : children) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failures += "a process failed its changes; ";
    }
    auto machine = zlv::sim::Machine::open(folder, error);
    if (!machine)
        return failures + "open: " + error;
    for (int p = 0; p < kProcesses; ++p) {
        std::string key = "Software\\Txn\\P" + std::to_string(p);
        int missing = 0;
        for (int k = 0; k < kChanges; ++k)
            missing += regString(HKEY_LOCAL_MACHINE, key, "v" + std::to_string(k)) != "x";
        if (missing != 0) {
            failures +=
                std::to_string(missing) + " values lost of process " + std::to_string(p) + "; ";
        }
    }
    int last = fastScroll();
    bool someonesLast = false;
    for (int p = 0; p < kProcesses; ++p)
        someonesLast = someonesLast || last == (p + kChanges - 1) % 11;
    if (!someonesLast)
        failures += "fast scroll " + std::to_string(last) + " is no process's last value; ";
    machine->close(error);
    return failures;
}

// Eight processes, each making a hundred changes of its own (a registry value
// and a switch, committed together), lose none: a commit that worked on a
// stale copy of the hive would drop the other processes' values. (On a tmpfs
// where one can be mounted: the syncs of 800 commits on a disk take long.)
TEST_F(CommitTest, EightProcessesMakingAHundredChangesEachLoseNone) {
    std::string mount = path("fast");
    fs::create_directories(mount);
    std::string result =
        inTmpfs(mount, "size=64m", [&] { return changeTogether(mount + "/shared"); });
    if (result.rfind("skip: ", 0) == 0)
        result = changeTogether(path("shared"));
    EXPECT_EQ(result, "");
}

// A staged record is written by the change's own commit, and read back by the
// next open with the rest of the machine; removing it is staged the same way.
TEST_F(CommitTest, RecordsRideOnTheChangesCommit) {
    openShipped("default");
    const std::string name = zlv::sim::Machine::kPendingChangeFile;
    EXPECT_EQ(m_machine->record(name), std::nullopt);
    EXPECT_FALSE(m_machine->stageRecord("adapter.json", "{}")) << "a machine file is no record";
    EXPECT_FALSE(m_machine->stageRecord("../escape", "{}"));
    EXPECT_FALSE(m_machine->stageRecord(".hidden", "{}"));
    ASSERT_TRUE(m_machine->stageRecord(name, "{\"waiting\": true}\n"));
    EXPECT_FALSE(fs::exists(m_folder + "/" + name)) << "written before any commit";
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    dm.dmPelsWidth = 1152;
    dm.dmPelsHeight = 864;
    ASSERT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(readFile(m_folder + "/" + name), "{\"waiting\": true}\n");
    reopen();
    EXPECT_EQ(m_machine->record(name), "{\"waiting\": true}\n");
    ASSERT_TRUE(m_machine->stageRecord(name, std::nullopt));
    std::string error;
    ASSERT_TRUE(m_machine->commit(error)) << error;
    EXPECT_FALSE(fs::exists(m_folder + "/" + name));
    EXPECT_EQ(m_machine->record(name), std::nullopt);
    // A staged record that is dropped again is not written at close.
    ASSERT_TRUE(m_machine->stageRecord(name, "x"));
    m_machine->unstageRecord(name);
    closeMachine();
    EXPECT_FALSE(fs::exists(m_folder + "/" + name));
}

} // namespace

namespace {

struct FileId {
    ino_t inode = 0;
    std::string text;
};
FileId fileId(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, readFile(path)};
}

void setFastScroll(int value) {
    ZLVSETTING set{ZLVEXT_FASTSCROLL, static_cast<WORD>(value)};
    ASSERT_EQ(zlv::platform::installedDisplayDriver()->escape(ZLVEXT_ESCAPE, sizeof set, &set, 0,
                                                              nullptr),
              1);
}

// A change that leaves the adapter's state as the file holds it does not
// write the file again (the same file, not a copy of it); one that changes
// it does, and so does one made over a file in another form than the
// machine's own (it is written in the machine's form).
TEST_F(CommitTest, AChangeToWhatTheFileHoldsLeavesTheFileAlone) {
    openShipped("default");
    const std::string adapter = m_folder + "/adapter.json";
    setFastScroll(7);
    ASSERT_EQ(fastScroll(), 7);
    FileId before = fileId(adapter);
    setFastScroll(7);
    EXPECT_EQ(fastScroll(), 7);
    FileId after = fileId(adapter);
    EXPECT_EQ(after.inode, before.inode) << "adapter.json was written again";
    EXPECT_EQ(after.text, before.text);
    setFastScroll(3);
    EXPECT_EQ(fastScroll(), 3);
    FileId changed = fileId(adapter);
    EXPECT_NE(changed.inode, before.inode);
    EXPECT_NE(changed.text, before.text);

    // The same state written compactly by someone else is rewritten in the
    // machine's form by the next change, even one that changes nothing.
    closeMachine();
    std::string compact = changed.text;
    compact.erase(std::remove_if(compact.begin(), compact.end(),
                                 [](char c) { return c == ' ' || c == '\n'; }),
                  compact.end());
    writeFile(adapter, compact);
    std::string error;
    m_machine = zlv::sim::Machine::open(m_folder, error);
    ASSERT_NE(m_machine, nullptr) << error;
    setFastScroll(3);
    EXPECT_EQ(readFile(adapter), changed.text);
}

} // namespace
