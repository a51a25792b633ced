// The registry's key tree and the replay of journalled changes.
#include "registry_tree.h"

#include <algorithm>

namespace zlv::platform::registry {

namespace {
bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}
} // namespace

bool isValidKeyName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeyNameLength &&
           name.find('\\') == std::string_view::npos && !hasLineBreakOrNul(name);
}

bool isValidValueName(std::string_view name) {
    return name.size() <= kMaxValueNameLength && !hasLineBreakOrNul(name);
}

bool isValidClassName(std::string_view name) {
    return !hasLineBreakOrNul(name);
}

std::shared_ptr<Key> Key::findChild(std::string_view childName) const {
    for (const auto& child : children)
        if (equalsNoCase(child->name, childName))
            return child;
    return nullptr;
}

std::shared_ptr<Key> Key::addChild(std::string childName, std::string childClass) {
    auto child = std::make_shared<Key>();
    child->name = std::move(childName);
    child->className = std::move(childClass);
    child->parent = this;
    children.push_back(child);
    return child;
}

bool Key::removeChild(std::string_view childName) {
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const auto& c) { return equalsNoCase(c->name, childName); });
    if (it == children.end())
        return false;
    markDeleted(**it);
    children.erase(it);
    return true;
}

Value* Key::findValue(std::string_view valueName) {
    for (auto& v : values)
        if (equalsNoCase(v.name, valueName))
            return &v;
    return nullptr;
}

const Value* Key::findValue(std::string_view valueName) const {
    for (const auto& v : values)
        if (equalsNoCase(v.name, valueName))
            return &v;
    return nullptr;
}

void Key::setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data) {
    if (Value* existing = findValue(valueName)) {
        existing->type = type;
        existing->data = std::move(data);
        return;
    }
    values.push_back(Value{std::string(valueName), type, std::move(data)});
}

bool Key::removeValue(std::string_view valueName) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return equalsNoCase(v.name, valueName); });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

Path Key::path() const {
    Path result;
    for (const Key* k = this; k != nullptr && k->parent != nullptr; k = k->parent)
        result.push_back(k->name);
    std::reverse(result.begin(), result.end());
    return result;
}

std::shared_ptr<Key> makeRoot() {
    return std::make_shared<Key>();
}

void markDeleted(Key& key) {
    // Iterative, so that a deep tree from a hostile file cannot exhaust the stack.
    std::vector<Key*> pending{&key};
    while (!pending.empty()) {
        Key* k = pending.back();
        pending.pop_back();
        k->deleted = true;
        for (auto& child : k->children)
            pending.push_back(child.get());
    }
}

std::shared_ptr<Key> findPath(const std::shared_ptr<Key>& root, const Path& path) {
    std::shared_ptr<Key> key = root;
    for (const auto& component : path) {
        key = key->findChild(component);
        if (!key)
            return nullptr;
    }
    return key;
}

std::shared_ptr<Key> createPath(const std::shared_ptr<Key>& root, const Path& path,
                                std::string_view className, bool* created) {
    if (created)
        *created = false;
    std::shared_ptr<Key> key = root;
    for (size_t i = 0; i < path.size(); ++i) {
        auto child = key->findChild(path[i]);
        if (!child) {
            child = key->addChild(path[i], i + 1 == path.size() ? std::string(className) : "");
            if (created)
                *created = true;
        }
        key = child;
    }
    return key;
}

bool sameTree(const Key& a, const Key& b) {
    std::vector<std::pair<const Key*, const Key*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->name != y->name || x->className != y->className ||
            x->values.size() != y->values.size() || x->children.size() != y->children.size())
            return false;
        for (size_t i = 0; i < x->values.size(); ++i) {
            const Value& u = x->values[i];
            const Value& v = y->values[i];
            if (u.name != v.name || u.type != v.type || u.data != v.data)
                return false;
        }
        for (size_t i = 0; i < x->children.size(); ++i)
            pending.emplace_back(x->children[i].get(), y->children[i].get());
    }
    return true;
}

void replay(const std::shared_ptr<Key>& root, const Change& change) {
    switch (change.kind) {
    case Change::Kind::CreateKey:
        createPath(root, change.path, change.name, nullptr);
        break;
    case Change::Kind::SetValue:
        createPath(root, change.path, "", nullptr)->setValue(change.name, change.type, change.data);
        break;
    case Change::Kind::DeleteValue:
        if (auto key = findPath(root, change.path))
            key->removeValue(change.name);
        break;
    case Change::Kind::DeleteKey:
        if (change.path.empty())
            break; // a hive's root is never deleted
        if (auto parent = findPath(root, Path(change.path.begin(), change.path.end() - 1)))
            parent->removeChild(change.path.back());
        break;
    }
}

} // namespace zlv::platform::registry
