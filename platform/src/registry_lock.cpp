// MachineLock: flock on "<folder>/.lock" between processes, re-entrant per
// thread within the process.
#include <zlv/registry.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zlv::platform {

namespace {

struct HeldLock {
    std::thread::id owner;
    int depth = 0;
    int fd = -1; // -1 while the owner is still acquiring the flock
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

std::string lockKey(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) != nullptr)
        return resolved;
    return folder;
}

int openAndLock(const std::string& folder) {
    const std::string path = folder + "/.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

MachineLock::MachineLock(const std::string& folder) : m_key(lockKey(folder)) {
    LockTable& table = lockTable();
    std::unique_lock lock(table.mutex);
    const auto self = std::this_thread::get_id();
    while (true) {
        auto it = table.locks.find(m_key);
        if (it == table.locks.end())
            break;
        if (it->second.owner == self && it->second.fd >= 0) {
            ++it->second.depth;
            m_fd = it->second.fd;
            return;
        }
        table.released.wait(lock);
    }
    table.locks[m_key] = HeldLock{self, 1, -1};
    lock.unlock();
    int fd = openAndLock(folder); // may wait for another process
    lock.lock();
    if (fd < 0) {
        table.locks.erase(m_key);
        table.released.notify_all();
        return;
    }
    table.locks[m_key].fd = fd;
    m_fd = fd;
}

MachineLock::~MachineLock() {
    if (m_fd < 0)
        return;
    LockTable& table = lockTable();
    std::lock_guard lock(table.mutex);
    auto it = table.locks.find(m_key);
    if (it == table.locks.end())
        return;
    if (--it->second.depth > 0)
        return;
    ::flock(it->second.fd, LOCK_UN);
    ::close(it->second.fd);
    table.locks.erase(it);
    table.released.notify_all();
}

} // namespace zlv::platform
