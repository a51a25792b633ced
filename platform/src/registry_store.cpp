// The registry store: hives, handles, faults, and the hive files of a
// machine folder.
//
// Persistence. openMachine reads system.reg (HKEY_LOCAL_MACHINE) and user.reg
// (HKEY_USERS) under the machine lock; a missing file is an empty hive, a file
// that does not parse fails the open and leaves the store as it was (the
// folder is then not attached, so nothing is ever written to it). From then
// on every change is applied in memory and journalled per hive. flush takes
// the machine lock, and for each hive with journalled changes re-reads its
// file, replays the journal onto what it read, and writes the result: the
// changes another process saved meanwhile are kept and none of ours is lost.
// The merged tree becomes the in-memory state. A hive without changes is not
// written, nor is one whose new text equals the file. Writing is atomic: the
// text goes to a temporary file in the folder, is synced, the previous file's
// text is kept as system.re0 / user.re0, the temporary file is renamed over
// the hive file and the folder is synced.
#include "registry_store.h"
#include "registry_regedit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlv::platform::registry::detail {

namespace {

struct HiveFile {
    const char* rootName;
    const char* fileName;
    const char* backupName;
};
constexpr HiveFile kHiveFiles[kHiveCount] = {
    {"HKEY_LOCAL_MACHINE", "system.reg", "system.re0"},
    {"HKEY_USERS", "user.reg", "user.re0"},
};

uintptr_t handleValue(HKEY h) {
    return reinterpret_cast<uintptr_t>(h);
}

bool samePath(const Path& a, const Path& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equalsNoCase(a[i], b[i]))
            return false;
    return true;
}

// A fault's path: split like a sub-key path, empty components dropped.
Path splitFaultPath(const std::string& path) {
    Path out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('\\', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string errnoText(int err) {
    return std::strerror(err);
}

bool readWholeFile(const std::string& path, std::string& text, bool& exists, std::string& error) {
    text.clear();
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error = path + ": cannot read: " + errnoText(errno);
        return false;
    }
    exists = true;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = path + ": cannot read: " + errnoText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeSynced(const std::string& path, const std::string& text, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + errnoText(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot write " + path + ": " + errnoText(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot write " + path + ": " + errnoText(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces <folder>/<file> by `text` atomically; the text it had (`oldText`,
// when it existed) becomes <folder>/<backup>.
bool saveHiveFile(const std::string& folder, const HiveFile& hf, const std::string& text,
                  bool existed, const std::string& oldText, std::string& error) {
    const std::string target = folder + "/" + hf.fileName;
    const std::string temp = folder + "/." + hf.fileName + ".tmp";
    if (!writeSynced(temp, text, error))
        return false;
    if (existed) {
        const std::string backup = folder + "/" + hf.backupName;
        const std::string backupTemp = folder + "/." + hf.backupName + ".tmp";
        if (!writeSynced(backupTemp, oldText, error) ||
            ::rename(backupTemp.c_str(), backup.c_str()) != 0) {
            if (error.empty())
                error = "cannot write " + backup + ": " + errnoText(errno);
            ::unlink(backupTemp.c_str());
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + errnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

// Reads and parses one hive file of `folder` into a fresh tree.
bool loadHive(const std::string& folder, const HiveFile& hf, std::shared_ptr<Key>& root,
              std::string& text, bool& exists, std::string& error) {
    const std::string path = folder + "/" + hf.fileName;
    if (!readWholeFile(path, text, exists, error))
        return false;
    root = makeRoot();
    if (!exists)
        return true;
    return parseRegedit(text, hf.rootName, path, root, error);
}

} // namespace

LONG parseSubKey(LPCSTR subKey, Path& out) {
    out.clear();
    if (subKey == nullptr)
        return ERROR_SUCCESS;
    std::string_view s(subKey);
    if (!s.empty() && s.front() == '\\')
        s.remove_prefix(1);
    if (s.empty())
        return ERROR_SUCCESS;
    if (s.back() == '\\') {
        s.remove_suffix(1);
        if (s.empty())
            return ERROR_BADKEY;
    }
    size_t start = 0;
    while (true) {
        size_t slash = s.find('\\', start);
        std::string_view component =
            s.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!isValidKeyName(component))
            return ERROR_BADKEY;
        if (out.size() >= kMaxKeyDepth)
            return ERROR_BADKEY;
        out.emplace_back(component);
        if (slash == std::string_view::npos)
            return ERROR_SUCCESS;
        start = slash + 1;
    }
}

Store& store() {
    static Store* instance = new Store(); // never destroyed: usable from static destructors
    return *instance;
}

bool Store::rootTarget(HKEY root, int& hive, Path& prefix) {
    prefix.clear();
    if (root == HKEY_LOCAL_MACHINE) {
        hive = kMachineHive;
    } else if (root == HKEY_USERS) {
        hive = kUsersHive;
    } else if (root == HKEY_CURRENT_CONFIG) {
        hive = kMachineHive; // Windows 95: HKLM\Config\0001
        prefix = {"Config", "0001"};
    } else if (root == HKEY_CURRENT_USER) {
        hive = kUsersHive; // Windows 95: HKEY_USERS\.Default
        prefix = {".Default"};
    } else if (root == HKEY_CLASSES_ROOT) {
        hive = kMachineHive;
        prefix = {"SOFTWARE", "Classes"};
    } else {
        return false; // HKEY_DYN_DATA and the rest are not kept by this registry
    }
    return true;
}

LONG Store::resolve(HKEY handle, KeyRef& out) {
    int hive = 0;
    Path prefix;
    if (rootTarget(handle, hive, prefix)) {
        bool created = false;
        out.hive = hive;
        out.key = createPath(m_hives[hive].root, prefix, "", &created);
        if (created)
            record(hive, Change{Change::Kind::CreateKey, prefix, "", REG_NONE, {}});
        return ERROR_SUCCESS;
    }
    auto it = m_handles.find(handleValue(handle));
    if (handle == nullptr || it == m_handles.end())
        return ERROR_INVALID_HANDLE;
    if (it->second.key->deleted)
        return ERROR_KEY_DELETED;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY Store::addHandle(KeyRef ref) {
    uintptr_t value = m_nextHandle;
    m_nextHandle += 4;
    m_handles.emplace(value, std::move(ref));
    return reinterpret_cast<HKEY>(value);
}

LONG Store::closeHandle(HKEY handle) {
    int hive = 0;
    Path prefix;
    if (rootTarget(handle, hive, prefix))
        return ERROR_SUCCESS; // closing a predefined root does nothing, as on Windows
    if (handle == nullptr || m_handles.erase(handleValue(handle)) == 0)
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

void Store::record(int hive, Change change) {
    if (!m_folder.empty())
        m_hives[hive].journal.push_back(std::move(change));
}

bool Store::openKeyFaulted(int hive, const Path& fullPath) const {
    for (const auto& f : m_openFaults)
        if (f.hive == hive && samePath(f.path, fullPath))
            return true;
    return false;
}

bool Store::deleteValueFaulted(int hive, const Path& fullPath, std::string_view name) const {
    for (const auto& f : m_deleteValueFaults)
        if (f.hive == hive && samePath(f.path, fullPath) && equalsNoCase(f.value, name))
            return true;
    return false;
}

void Store::replaceHive(int hive, std::shared_ptr<Key> root) {
    for (auto& [value, ref] : m_handles) {
        if (ref.hive != hive || ref.key->deleted)
            continue;
        if (auto moved = findPath(root, ref.key->path()))
            ref.key = std::move(moved);
    }
    // Handles left on the old tree now see their key deleted.
    markDeleted(*m_hives[hive].root);
    m_hives[hive].root = std::move(root);
    m_hives[hive].journal.clear();
}

bool Store::openMachine(const std::string& folder, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (!m_folder.empty()) {
        error = "registry: a machine is already open: " + m_folder;
        return false;
    }
    struct stat st {};
    if (folder.empty()) {
        error = "registry: no machine folder given";
        return false;
    }
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        int err = errno;
        if (::stat(folder.c_str(), &st) == 0)
            err = ENOTDIR;
        error = "cannot open machine folder " + folder + ": " + errnoText(err);
        return false;
    }
    MachineLock machineLock(folder);
    if (!machineLock.held()) {
        error = "cannot lock " + folder + "/.lock";
        return false;
    }
    std::shared_ptr<Key> roots[kHiveCount];
    for (int h = 0; h < kHiveCount; ++h) {
        std::string text;
        bool exists = false;
        if (!loadHive(folder, kHiveFiles[h], roots[h], text, exists, error))
            return false;
    }
    for (int h = 0; h < kHiveCount; ++h)
        replaceHive(h, std::move(roots[h]));
    m_folder = folder;
    return true;
}

bool Store::flushLocked(std::string& error) {
    if (m_folder.empty())
        return true; // an unattached store is never saved
    bool anyChange = false;
    for (const auto& hive : m_hives)
        anyChange = anyChange || !hive.journal.empty();
    if (!anyChange)
        return true;
    MachineLock machineLock(m_folder);
    if (!machineLock.held()) {
        error = "cannot lock " + m_folder + "/.lock";
        return false;
    }
    bool ok = true;
    for (int h = 0; h < kHiveCount; ++h) {
        if (m_hives[h].journal.empty())
            continue;
        std::string hiveError;
        std::shared_ptr<Key> root;
        std::string diskText;
        bool exists = false;
        if (!loadHive(m_folder, kHiveFiles[h], root, diskText, exists, hiveError)) {
            // A file that another process left unreadable is never overwritten;
            // this hive's changes stay journalled.
            if (ok)
                error = hiveError;
            ok = false;
            continue;
        }
        for (const Change& change : m_hives[h].journal)
            replay(root, change);
        std::string text = writeRegedit(*root, kHiveFiles[h].rootName);
        if (!exists || text != diskText) {
            if (!saveHiveFile(m_folder, kHiveFiles[h], text, exists, diskText, hiveError)) {
                if (ok)
                    error = hiveError;
                ok = false;
                continue;
            }
        }
        replaceHive(h, std::move(root));
    }
    return ok;
}

bool Store::flush(std::string& error) {
    std::lock_guard lock(m_mutex);
    return flushLocked(error);
}

bool Store::closeMachine(std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_folder.empty())
        return true;
    // The store detaches even when saving failed: the error is reported, the
    // files stay as they were, and the unsaved changes are dropped.
    bool ok = flushLocked(error);
    for (int h = 0; h < kHiveCount; ++h)
        replaceHive(h, makeRoot());
    m_folder.clear();
    return ok;
}

void Store::reset() {
    std::lock_guard lock(m_mutex);
    for (auto& hive : m_hives) {
        markDeleted(*hive.root);
        hive.root = makeRoot();
        hive.journal.clear();
    }
    m_handles.clear();
    m_folder.clear();
    m_openFaults.clear();
    m_deleteValueFaults.clear();
    m_failWrites = false;
}

void Store::addOpenKeyFault(HKEY root, const std::string& path) {
    std::lock_guard lock(m_mutex);
    OpenFault fault{};
    if (!rootTarget(root, fault.hive, fault.path))
        return;
    Path rest = splitFaultPath(path);
    fault.path.insert(fault.path.end(), rest.begin(), rest.end());
    m_openFaults.push_back(std::move(fault));
}

void Store::addDeleteValueFault(HKEY root, const std::string& path, const std::string& value) {
    std::lock_guard lock(m_mutex);
    DeleteValueFault fault{};
    if (!rootTarget(root, fault.hive, fault.path))
        return;
    Path rest = splitFaultPath(path);
    fault.path.insert(fault.path.end(), rest.begin(), rest.end());
    fault.value = value;
    m_deleteValueFaults.push_back(std::move(fault));
}

void Store::setFailWrites(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

void Store::clearFaults() {
    std::lock_guard lock(m_mutex);
    m_openFaults.clear();
    m_deleteValueFaults.clear();
    m_failWrites = false;
}

int Store::openHandles() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_handles.size());
}

} // namespace zlv::platform::registry::detail

namespace zlv::platform::registry {

bool openMachine(const std::string& folder, std::string& error) {
    try {
        return detail::store().openMachine(folder, error);
    } catch (const std::exception& e) {
        error = std::string("registry: ") + e.what();
        return false;
    }
}

bool flush(std::string& error) {
    try {
        return detail::store().flush(error);
    } catch (const std::exception& e) {
        error = std::string("registry: ") + e.what();
        return false;
    }
}

bool closeMachine(std::string& error) {
    try {
        return detail::store().closeMachine(error);
    } catch (const std::exception& e) {
        error = std::string("registry: ") + e.what();
        return false;
    }
}

void reset() {
    detail::store().reset();
}

namespace testing {
void failOpenKey(HKEY root, const std::string& path) {
    detail::store().addOpenKeyFault(root, path);
}
void failDeleteValue(HKEY root, const std::string& path, const std::string& value) {
    detail::store().addDeleteValueFault(root, path, value);
}
void failWrites(bool fail) {
    detail::store().setFailWrites(fail);
}
void clearFaults() {
    detail::store().clearFaults();
}
int openHandles() {
    return detail::store().openHandles();
}
} // namespace testing

} // namespace zlv::platform::registry
