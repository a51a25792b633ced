// MachineLock: flock on "<folder>/.lock" between processes, re-entrant per
// thread within the process.
#include <zlv/registry.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zlv::platform {

namespace {

struct HeldLock {
    std::thread::id owner;
    int depth = 0;
    bool ready = false; // false while the owner is still acquiring the flock
    bool exclusive = false;
    int fd = -1; // -1 for a shared lock held without a lock file
};

struct LockTable {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, HeldLock> locks;
};

LockTable& lockTable() {
    static LockTable* table = new LockTable(); // never destroyed
    return *table;
}

// The folder as the lock table knows it: its device and inode, so that every
// path to it (through a symlink, a bind mount, "..") names one entry, as it is
// one lock file to flock; the path itself when the folder cannot be looked at
// (then opening its lock file fails too). `st` gets what stat answered.
std::string lockKey(const std::string& folder, struct stat& st, bool& found) {
    found = ::stat(folder.c_str(), &st) == 0;
    if (!found)
        return "path:" + folder;
    return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Opens and locks the lock file: the fd, -1 on failure, or -2 for a shared
// lock in a folder that has no lock file and may not be written (held
// without a lock). `st` is the folder's stat when `found`.
int openAndLock(const std::string& folder, bool exclusive, struct stat st, bool found) {
    const std::string path = folder + "/.lock";
    mode_t mode = 0600;
    if (found)
        mode = st.st_mode & 0666;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            ::access(folder.c_str(), W_OK) != 0) {
            return -2;
        }
    }
    if (fd < 0)
        return -1;
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

MachineLock::MachineLock(const std::string& folder, Mode mode) {
    struct stat st {};
    bool found = false;
    m_key = lockKey(folder, st, found);
    const bool exclusive = mode == Mode::Exclusive;
    LockTable& table = lockTable();
    std::unique_lock lock(table.mutex);
    const auto self = std::this_thread::get_id();
    while (true) {
        auto it = table.locks.find(m_key);
        if (it == table.locks.end())
            break;
        if (it->second.owner == self && it->second.ready) {
            if (exclusive && !it->second.exclusive) {
                m_failure = EDEADLK; // no upgrade inside one thread
                return;
            }
            ++it->second.depth;
            m_held = true;
            return;
        }
        table.released.wait(lock);
    }
    table.locks[m_key] = HeldLock{self, 1, false, exclusive, -1};
    lock.unlock();
    int fd = openAndLock(folder, exclusive, st, found); // may wait for another process
    int failure = errno;
    lock.lock();
    if (fd == -1) {
        m_failure = failure != 0 ? failure : EIO;
        table.locks.erase(m_key);
        table.released.notify_all();
        return;
    }
    HeldLock& held = table.locks[m_key];
    held.fd = fd < 0 ? -1 : fd;
    held.ready = true;
    m_held = true;
}

MachineLock::~MachineLock() {
    if (!m_held)
        return;
    LockTable& table = lockTable();
    std::lock_guard lock(table.mutex);
    auto it = table.locks.find(m_key);
    if (it == table.locks.end())
        return;
    if (--it->second.depth > 0)
        return;
    if (it->second.fd >= 0) {
        ::flock(it->second.fd, LOCK_UN);
        ::close(it->second.fd);
    }
    table.locks.erase(it);
    table.released.notify_all();
}

} // namespace zlv::platform
