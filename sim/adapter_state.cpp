#include "adapter_state.h"

#include "json_reader.h"

#include <zlv/registry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zlv::sim {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

bool readFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    text = ss.str();
    return true;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

AdapterState AdapterState::fromProfile(const Profile& p) {
    AdapterState s;
    s.desktop = p.desktop;
    s.viewport = p.viewport;
    s.pan = p.pan;
    s.panLock = p.panLock;
    s.fastScroll = p.fastScroll;
    s.colorEnable = p.colorEnable;
    s.volume = p.volume;
    return s;
}

bool parseAdapterState(const std::string& text, const std::string& label, const Profile& profile,
                       AdapterState& state, std::string& error) {
    JsonReader r(label);
    Json root;
    AdapterState s;
    auto done = [&](bool ok) {
        if (!ok)
            error = r.error();
        return ok;
    };
    if (!r.parse(text, root))
        return done(false);
    if (!r.object(
            root, "",
            {"desktop", "viewport", "pan", "panLock", "fastScroll", "colorEnable", "volume"})) {
        return done(false);
    }
    const Json* obj = nullptr;
    std::optional<int64_t> a, b, c;
    if (!r.member(root, "", "desktop", true, obj) ||
        !r.object(*obj, "desktop", {"width", "height", "bpp"}) ||
        !r.integer(*obj, "desktop", "width", 1, 65535, true, a) ||
        !r.integer(*obj, "desktop", "height", 1, 65535, true, b) ||
        !r.integer(*obj, "desktop", "bpp", 1, 32, true, c)) {
        return done(false);
    }
    s.desktop = Mode{static_cast<int>(*a), static_cast<int>(*b), static_cast<int>(*c)};
    if (!r.member(root, "", "viewport", true, obj) ||
        !r.object(*obj, "viewport", {"width", "height"}) ||
        !r.integer(*obj, "viewport", "width", 1, 65535, true, a) ||
        !r.integer(*obj, "viewport", "height", 1, 65535, true, b)) {
        return done(false);
    }
    s.viewport = Size{static_cast<int>(*a), static_cast<int>(*b)};
    if (!r.member(root, "", "pan", true, obj) || !r.object(*obj, "pan", {"x", "y"}) ||
        !r.integer(*obj, "pan", "x", 0, 65535, true, a) ||
        !r.integer(*obj, "pan", "y", 0, 65535, true, b)) {
        return done(false);
    }
    s.pan = Point{static_cast<int>(*a), static_cast<int>(*b)};
    if (!r.integer(root, "", "panLock", 0, 1, true, a))
        return done(false);
    s.panLock = static_cast<int>(*a);
    if (!r.integer(root, "", "fastScroll", 0, 10, true, a))
        return done(false);
    s.fastScroll = static_cast<int>(*a);
    if (!r.integer(root, "", "colorEnable", 0, 1, true, a))
        return done(false);
    s.colorEnable = static_cast<int>(*a);
    if (!r.integer(root, "", "volume", 0, 100, true, a))
        return done(false);
    s.volume = static_cast<int>(*a);

    if (std::find(profile.desktops.begin(), profile.desktops.end(), s.desktop) ==
        profile.desktops.end()) {
        return done(r.fail("desktop", "not a desktop of the adapter"));
    }
    if (s.viewport.width > s.desktop.width || s.viewport.height > s.desktop.height) {
        return done(r.fail("viewport", "larger than the desktop"));
    }
    if (s.pan.x + s.viewport.width > s.desktop.width ||
        s.pan.y + s.viewport.height > s.desktop.height) {
        return done(r.fail("pan", "puts the viewport outside the desktop"));
    }
    state = s;
    return true;
}

std::string adapterStateToJson(const AdapterState& s) {
    OrderedJson root;
    root["desktop"] = OrderedJson{
        {"width", s.desktop.width}, {"height", s.desktop.height}, {"bpp", s.desktop.bpp}};
    root["viewport"] = OrderedJson{{"width", s.viewport.width}, {"height", s.viewport.height}};
    root["pan"] = OrderedJson{{"x", s.pan.x}, {"y", s.pan.y}};
    root["panLock"] = s.panLock;
    root["fastScroll"] = s.fastScroll;
    root["colorEnable"] = s.colorEnable;
    root["volume"] = s.volume;
    return root.dump(2) + "\n";
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    std::string temp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        if (ok)
            savedErrno = errno;
        ::unlink(temp.c_str());
        error = path + ": cannot be written: " + std::strerror(savedErrno);
        return false;
    }
    // The rename is durable once the folder itself is on disk.
    std::string folder =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

StateStore::StateStore(std::string folder, const Profile& profile)
    : m_folder(std::move(folder)), m_profile(profile), m_state(AdapterState::fromProfile(profile)) {
}

bool StateStore::load(std::string& error) {
    std::string text;
    if (!readFile(path(), text, error))
        return false;
    AdapterState s;
    if (!parseAdapterState(text, path(), m_profile, s, error))
        return false;
    m_state = s;
    return true;
}

bool StateStore::update(const std::function<bool(AdapterState&)>& change, std::string& error) {
    zlv::platform::MachineLock lock(m_folder);
    if (!lock.held()) {
        error = m_folder + ": the machine lock cannot be taken";
        return false;
    }
    std::string text;
    if (!readFile(path(), text, error))
        return false;
    AdapterState fresh;
    if (!parseAdapterState(text, path(), m_profile, fresh, error))
        return false;
    AdapterState changed = fresh;
    if (!change(changed)) {
        m_state = fresh; // what we read is the newest state all the same
        return false;
    }
    if (!writeFileAtomically(path(), adapterStateToJson(changed), error)) {
        m_state = fresh;
        return false;
    }
    m_state = changed;
    return true;
}

} // namespace zlv::sim
