// The registry's key tree and the replay of journalled changes.
#include "registry_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

namespace zlv::platform::registry {

namespace {
bool hasLineBreakOrNul(std::string_view s) {
    // The count 3 is given because the literal starts with a NUL: built from the bare literal, the
    // view would be empty and no character would match.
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

// A value costs its name's string, its type and its data's count and pointer.
static_assert(sizeof(void*) != 8 || sizeof(std::string) != 32 || sizeof(Value) == 48);

Bytes::Bytes(const BYTE* bytes, size_t count, bool zero) {
    // For example, "ab" with a zero takes 3 bytes and "" with a zero takes 1, while no bytes
    // without a zero keeps the null pointer and the size 0.
    const size_t total = count + (zero ? 1 : 0);
    if (total == 0)
        return;
    m_bytes = new BYTE[total];
    m_size = static_cast<std::uint32_t>(total);
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count > 0)
        std::memcpy(m_bytes, bytes, count);
    if (zero)
        m_bytes[count] = 0;
}

bool Bytes::equal(const Bytes& a, const BYTE* bytes, size_t count) {
    // Two empty values are equal without memcmp, as the data pointer of an empty Bytes is null.
    return a.size() == count && (count == 0 || std::memcmp(a.data(), bytes, count) == 0);
}

std::ostream& operator<<(std::ostream& out, const ClassText& text) {
    return out << text.view();
}

std::uint32_t NameIndex::hashOf(std::string_view name) {
    // FNV-1a over the folded bytes.
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        // Folding here must match equalsNoCase: find() compares hashes before names, so two
        // spellings of one name with different hashes would miss each other. The cast keeps bytes
        // above 0x7F from being sign-extended into the upper bits.
        h ^= static_cast<unsigned char>(lowerAscii(c));
        h *= 16777619u;
    }
    return h;
}

// Needs an existing table with a free slot, or the probe would not end; added() keeps it at most
// half full. It does not look for duplicates.
void NameIndex::insert(size_t position, std::uint32_t hash) {
    const size_t mask = tableSize() - 1;
    Slot* table = slots();
    size_t i = hash & mask;
    while (table[i].position != 0)
        i = (i + 1) & mask;
    // With base 3, position 4 is stored as 8, and find() takes 3 + 1 off again. The extra 1 keeps
    // 0 free to mark an empty slot.
    table[i] = Slot{static_cast<std::uint32_t>(position + 1 + base()), hash};
}

void NameIndex::removed(size_t position, size_t count, std::string_view name) {
    const size_t size = tableSize();
    if (size == 0)
        return;
    // An emptied list goes back to searching in order until it reaches kIndexFrom again. A list
    // that merely shrinks below that number keeps its table.
    if (count == 0) {
        m_table.reset();
        return;
    }
    const size_t mask = size - 1;
    Slot* const table = slots();
    // Computed with the base as it was before the removal, since the slots still hold numbers made
    // with it. Stored positions are unique, so the probe below needs no name compare.
    const auto stored = static_cast<std::uint32_t>(position + 1 + base());
    const std::uint32_t hash = hashOf(name);
    size_t hole = hash & mask;
    while (table[hole].position != stored)
        hole = (hole + 1) & mask; // the entry is in the table, on its name's probe run
    // Backward-shift deletion: later slots of the probe run move into the hole
    // where their home position allows, so that no lookup stops early.
    for (size_t next = (hole + 1) & mask; table[next].position != 0; next = (next + 1) & mask) {
        const size_t home = table[next].hash & mask;
        // `next` may fill the hole when its home is not cyclically within (hole, next].
        const bool homeAfterHole = hole <= next ? (home > hole && home <= next)
                                                : (home > hole || home <= next);
        // With the hole at 5 and `next` at 6, an entry whose home is 5 moves back, while one whose
        // home is 6 stays, as a lookup starting at 6 would miss it in slot 5. Across the end, with
        // the hole at 63 of 64 and `next` at 0, home 63 moves and home 0 stays.
        if (!homeAfterHole) {
            table[hole] = table[next];
            hole = next;
        }
    }
    // The last hole still holds the removed entry or the old copy of a moved one; clearing it
    // after the loop ends the probe run there.
    table[hole] = Slot{};
    if (position == count)
        return; // the last entry: no other moved
    // Raising the base shifts every remaining entry without touching its slot: one stored as 6 was
    // position 5 at base 0 and is position 4 at base 1. The bound keeps position + 1 + base within
    // 32 bits.
    if (position == 0 && size_t{base()} + count < (size_t{1} << 31)) {
        ++m_table[0].hash; // every other entry moved one place forward
        return;
    }
    // An entry between the ends, or a base grown too far: one pass renumbers.
    const std::uint32_t from = base();
    for (size_t i = 0; i < size; ++i) {
        std::uint32_t& p = table[i].position;
        if (p == 0)
            continue;
        // The compare comes before the base is taken off, because `stored` includes it. With base
        // 2, removing position 3 (stored 6) turns the next entry's 7 into 6 and then 4, which is
        // position 3 at base 0.
        if (p > stored)
            --p;
        p -= from;
    }
    m_table[0].hash = 0;
}

const ClassText Key::kNoClass;

// A leaf key with one value and a name of up to 16 characters fills 96 bytes
// of heap (the allocator's chunk of its 72 bytes, the name and the zero).
static_assert(sizeof(void*) != 8 || sizeof(std::string) != 32 || sizeof(Key) == 72);

KeyBody::KeyBody() = default;
KeyBody::~KeyBody() = default;

// Dropping the body releases the sub-keys, and each one whose last reference this was is destroyed
// in turn, so destruction recurses as deep as the tree.
Key::~Key() = default;

KeyPtr Key::make(std::string_view name) {
    // The length is kept in 16 bits; a longer name would be cut in m_nameLength and name() would
    // answer the wrong text.
    if (name.size() > 0xFFFF)
        throw std::length_error("key name too long");
    void* memory = ::operator new(sizeof(Key) + name.size() + 1);
    Key* key = new (memory) Key(name.size());
    char* text = reinterpret_cast<char*>(key + 1);
    if (!name.empty())
        std::memcpy(text, name.data(), name.size());
    text[name.size()] = 0;
    // The constructor starts the count at 1, and Adopt takes that reference over. Retaining here
    // would leave a count that no one releases.
    return KeyPtr(key, KeyPtr::Adopt{});
}

// Mirrors make(): the memory came from a raw ::operator new larger than the Key, so the destructor
// and the release are separate steps.
void Key::destroy(Key* key) {
    key->~Key();
    ::operator delete(key);
}

KeyBody& Key::makeBody() {
    m_body = std::make_unique<KeyBody>();
    if (m_hasValue) {
        // Both lengths are read before the value is moved out, which empties its data. The value
        // index needs no call, as a single entry is below kIndexFrom.
        m_body->valueName.add(m_first.name.size());
        m_body->valueData.add(m_first.data.size());
        m_body->values.emplace_back(std::move(m_first));
        m_first = Value{};
        m_hasValue = false;
    }
    return *m_body;
}

void Key::setClassName(std::string text) {
    // Clearing a class that is not there must not create a body, so that a leaf key stays one
    // allocation.
    if (text.empty() && !m_body)
        return;
    KeyBody& b = body();
    // The parent's record swaps the old length for the new while className still holds the old
    // text. A deleted key skips this, because its parent pointer may no longer be valid.
    if (parent != nullptr && !deleted && parent->m_body) {
        parent->m_body->childClass.remove(b.className.size());
        parent->m_body->childClass.add(text.size());
    }
    b.className = std::move(text);
}

size_t Key::childPosition(std::string_view childName, std::optional<std::uint32_t>* hash) const {
    if (!m_body)
        return NameIndex::npos;
    const auto& children = m_body->children;
    return m_body->childIndex.find(
        childName, children.size(),
        [&children](size_t i) -> std::string_view { return children[i]->name(); }, hash);
}

size_t Key::valuePosition(std::string_view valueName, std::optional<std::uint32_t>* hash) const {
    // Without a body there is at most one value, so the answer is 0 or npos and `hash` stays
    // unset.
    if (!m_body)
        return m_hasValue && equalsNoCase(m_first.name, valueName) ? 0 : NameIndex::npos;
    const auto& values = m_body->values;
    return m_body->valueIndex.find(
        valueName, values.size(),
        [&values](size_t i) -> std::string_view { return values[i].name; }, hash);
}

KeyPtr Key::findChild(std::string_view childName) const {
    size_t i = childPosition(childName);
    return i == NameIndex::npos ? nullptr : m_body->children[i];
}

Key* Key::childNamed(std::string_view childName) const {
    size_t i = childPosition(childName);
    return i == NameIndex::npos ? nullptr : m_body->children[i].get();
}

KeyPtr Key::linkChild(std::string_view childName, std::string_view childClass,
                      std::optional<std::uint32_t> hash) {
    KeyPtr child = make(childName);
    if (!childClass.empty())
        child->setClassName(std::string(childClass)); // before it has a parent to tell
    KeyBody& b = body();
    child->parent = this;
    // The child must be in the list before added() runs, since that reads the last entry's name
    // and may rebuild the table from the whole list.
    b.children.push_back(child);
    const auto& children = b.children;
    b.childIndex.added(
        children.size(), [&children](size_t i) -> std::string_view { return children[i]->name(); },
        hash);
    b.childName.add(childName.size());
    b.childClass.add(childClass.size());
    return child;
}

KeyPtr Key::addChild(std::string_view childName, std::string childClass) {
    return linkChild(childName, childClass, {});
}

KeyPtr Key::findOrAddChild(std::string_view childName, std::string_view childClass, bool& created) {
    std::optional<std::uint32_t> hash;
    // A failed search through the table leaves the name's hash here, so linkChild need not compute
    // it again. For a list without a table it stays empty.
    size_t i = childPosition(childName, &hash);
    created = i == NameIndex::npos;
    if (!created)
        return m_body->children[i];
    return linkChild(childName, childClass, hash);
}

bool Key::removeChild(std::string_view childName) {
    size_t i = childPosition(childName);
    if (i == NameIndex::npos)
        return false;
    KeyBody& b = *m_body;
    // This reference keeps the child alive while its lengths are read and its subtree is marked,
    // even if the list held the last other one.
    KeyPtr child = b.children.take(i);
    b.childName.remove(child->name().size());
    b.childClass.remove(child->className().size());
    markDeleted(*child);
    // The count is taken after the removal, as removed() expects: it tells the last entry by
    // position == count.
    b.childIndex.removed(i, b.children.size(), childName);
    return true;
}

// The pointer holds until the key's values next change: adding one may move the list or shift the
// value into a body, and removing one may move those after it.
const Value* Key::findValue(std::string_view valueName) const {
    size_t i = valuePosition(valueName);
    return i == NameIndex::npos ? nullptr : &valueAt(i);
}

void Key::setValue(std::string_view valueName, DWORD type, Bytes data) {
    if (!m_body) {
        if (!m_hasValue) {
            m_first = Value{std::string(valueName), type, std::move(data)};
            m_hasValue = true;
            return;
        }
        if (equalsNoCase(m_first.name, valueName)) {
            m_first.type = type;
            m_first.data = std::move(data);
            return;
        }
        // A second, different name does not fit in the key itself, so the first value moves to the
        // body and the general path below adds the new one.
        makeBody();
    }
    KeyBody& b = *m_body;
    auto& values = b.values;
    auto nameOf = [&values](size_t k) -> std::string_view { return values[k].name; };
    std::optional<std::uint32_t> hash;
    const size_t i = b.valueIndex.find(valueName, values.size(), nameOf, &hash);
    if (i != NameIndex::npos) {
        Value& v = values[i];
        // Old and new sizes are read before the data moves. If the only longest value, say 10
        // bytes, shrinks to 4, the length becomes unknown, the add is ignored and the next info()
        // finds it by a pass.
        b.valueData.remove(v.data.size());
        b.valueData.add(data.size());
        v.type = type;
        v.data = std::move(data);
        return;
    }
    b.valueName.add(valueName.size());
    b.valueData.add(data.size());
    values.emplace_back(Value{std::string(valueName), type, std::move(data)});
    b.valueIndex.added(values.size(), nameOf, hash);
}

bool Key::removeValue(std::string_view valueName) {
    size_t i = valuePosition(valueName);
    if (i == NameIndex::npos)
        return false;
    if (!m_body) {
        m_first = Value{};
        m_hasValue = false;
        return true;
    }
    // A key keeps its body once it has one, even with one value or none left, so the inline value
    // stays unused from then on.
    KeyBody& b = *m_body;
    b.valueName.remove(valueAt(i).name.size());
    b.valueData.remove(valueAt(i).data.size());
    b.values.take(i);
    b.valueIndex.removed(i, valueCount(), valueName);
    return true;
}

// Although const, this may rewrite the cached lengths in Longest, so calls on one key must not run
// at the same time.
KeyInfo Key::info() const {
    KeyInfo info;
    if (!m_body) {
        if (m_hasValue) {
            info.longestValueName = m_first.name.size();
            info.longestValueData = m_first.data.size();
        }
        return info;
    }
    const KeyBody& b = *m_body;
    const auto& children = b.children;
    info.longestChildName = b.childName.get(
        children.size(), [&children](size_t i) { return children[i]->name().size(); });
    info.longestChildClass = b.childClass.get(
        children.size(), [&children](size_t i) { return children[i]->className().size(); });
    info.longestValueName =
        b.valueName.get(valueCount(), [this](size_t i) { return valueAt(i).name.size(); });
    info.longestValueData =
        b.valueData.get(valueCount(), [this](size_t i) { return valueAt(i).data.size(); });
    return info;
}

Path Key::path() const {
    Path result;
    // The climb stops at the root, which has no parent and is left out: C in B in A gives C, B, A,
    // then reversed A, B, C. Needs a key that is not deleted, as `parent` is valid only then.
    for (const Key* k = this; k != nullptr && k->parent != nullptr; k = k->parent)
        result.emplace_back(k->name());
    std::reverse(result.begin(), result.end());
    return result;
}

KeyPtr makeRoot() {
    return Key::make("");
}

void markDeleted(Key& key) {
    // Iterative, so that a deep tree from a hostile file cannot exhaust the stack.
    std::vector<Key*> pending{&key};
    while (!pending.empty()) {
        Key* k = pending.back();
        pending.pop_back();
        // The keys stay linked to each other, so a removed subtree can still be read through a
        // handle, but every key in it reports itself deleted.
        k->deleted = true;
        for (auto& child : k->children())
            pending.push_back(child.get());
    }
}

KeyPtr findPath(const KeyPtr& root, const Path& path) {
    if (path.empty())
        return root;
    // The walk holds plain pointers: every key on it is held by its parent.
    const Key* key = root.get();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        key = key->childNamed(path[i]);
        if (key == nullptr)
            return nullptr;
    }
    // The last step uses findChild to answer a counted reference, which outlives a later removal
    // of the key.
    return key->findChild(path.back());
}

KeyPtr createPath(const KeyPtr& root, const Path& path, std::string_view className, bool* created) {
    if (created)
        *created = false;
    KeyPtr key = root;
    for (size_t i = 0; i < path.size(); ++i) {
        bool made = false;
        // For A\B\C with only A present, B is made without a class and C with `className`. A key
        // that already exists keeps the class it has.
        key = key->findOrAddChild(path[i], i + 1 == path.size() ? className : "", made);
        if (made && created)
            *created = true;
    }
    return key;
}

bool sameTree(const Key& a, const Key& b) {
    std::vector<std::pair<const Key*, const Key*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        // Stricter than lookup: names must match in case too, and entries are paired by index, so
        // the same entries in another order count as different. Equal counts are checked first so
        // that the indexes below hold for both keys.
        if (x->name() != y->name() || !(x->className() == y->className()) ||
            x->values().size() != y->values().size() ||
            x->children().size() != y->children().size())
            return false;
        for (size_t i = 0; i < x->values().size(); ++i) {
            const Value& u = x->values()[i];
            const Value& v = y->values()[i];
            if (u.name != v.name || u.type != v.type || u.data != v.data)
                return false;
        }
        for (size_t i = 0; i < x->children().size(); ++i)
            pending.emplace_back(x->children()[i].get(), y->children()[i].get());
    }
    return true;
}

// Changes must be replayed in the order they were journalled: setting a value and then deleting
// its key leaves no key, while the reverse brings the key back with that value.
void replay(const KeyPtr& root, const Change& change) {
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
        // The path without its last component finds the parent, which drops the key with all below
        // it. The empty path was ruled out above, as end() - 1 needs at least one component.
        if (auto parent = findPath(root, Path(change.path.begin(), change.path.end() - 1)))
            parent->removeChild(change.path.back());
        break;
    }
}

} // namespace zlv::platform::registry
