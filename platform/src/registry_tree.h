// The registry's key tree: keys with sub-keys and values in insertion order,
// names compared case-insensitively (ASCII) and kept with the case first
// given, and the journal of changes that a flush replays onto the files.
// Private to the platform; the Reg*A functions and the store use it, and the
// REGEDIT4 reader and writer fill and read it.
#pragma once
#include "ascii_internal.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zlv::platform::registry {

// Limits. Key name components and value names: 255 characters, as on
// Windows 95; a longer name is refused (ERROR_BADKEY for a key,
// ERROR_INVALID_PARAMETER for a value), never truncated. Value data: at most
// 1 MiB, a limit of this store (Windows 95 itself allowed far less per value).
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 255;
inline constexpr size_t kMaxValueDataSize = size_t{1} << 20;
// Deepest key below a hive's root, in components (Windows' own limit is 512
// levels). Keeps every walk of the tree, and its destruction, shallow.
inline constexpr size_t kMaxKeyDepth = 512;

// Names compare with equalsNoCase (ascii_internal.h): ASCII case only.

// A key name component: 1..255 characters, no backslash, no NUL, CR or LF
// (the last three could not be written to a REGEDIT4 file and read back).
bool isValidKeyName(std::string_view name);
// A value name: 0..255 characters ("" is the default value), no NUL, CR or LF.
bool isValidValueName(std::string_view name);
// A class text: no NUL, CR or LF.
bool isValidClassName(std::string_view name);

// A value's data: its byte count and one allocation of the bytes, none for
// no bytes. Packed to 4-byte alignment, so that beside a value's name and
// type it fills the 48 bytes of a Value with the count read without touching
// the bytes. Read like a vector of bytes; replaced whole, never grown in place.
#pragma pack(push, 4)
class Bytes {
  public:
    using value_type = BYTE;
    using const_iterator = const BYTE*;
    using iterator = const BYTE*;

    Bytes() = default;
    Bytes(const BYTE* bytes, size_t count) : Bytes(bytes, count, false) {}
    Bytes(const std::vector<BYTE>& bytes) : Bytes(bytes.data(), bytes.size()) {} // NOLINT: implicit
    Bytes(std::initializer_list<BYTE> bytes) : Bytes(bytes.begin(), bytes.size()) {}
    // The characters of `text` and a terminating zero (a REG_SZ's data).
    static Bytes withZero(std::string_view text) {
        return Bytes(reinterpret_cast<const BYTE*>(text.data()), text.size(), true);
    }
    Bytes(const Bytes& other) : Bytes(other.data(), other.size()) {}
    Bytes& operator=(const Bytes& other) {
        if (this != &other)
            *this = Bytes(other);
        return *this;
    }
    Bytes(Bytes&& other) noexcept : m_size(other.m_size), m_bytes(other.m_bytes) {
        other.m_size = 0;
        other.m_bytes = nullptr;
    }
    Bytes& operator=(Bytes&& other) noexcept {
        if (this != &other) {
            delete[] m_bytes;
            m_size = other.m_size;
            m_bytes = other.m_bytes;
            other.m_size = 0;
            other.m_bytes = nullptr;
        }
        return *this;
    }
    ~Bytes() { delete[] m_bytes; }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const BYTE* data() const { return m_bytes; }
    const BYTE* begin() const { return m_bytes; }
    const BYTE* end() const { return m_bytes + m_size; }
    BYTE operator[](size_t i) const { return m_bytes[i]; }
    BYTE back() const { return m_bytes[m_size - 1]; }
    std::vector<BYTE> vector() const { return std::vector<BYTE>(begin(), end()); }

    friend bool operator==(const Bytes& a, const Bytes& b) { return equal(a, b.data(), b.size()); }
    friend bool operator==(const Bytes& a, const std::vector<BYTE>& b) {
        return equal(a, b.data(), b.size());
    }

  private:
    Bytes(const BYTE* bytes, size_t count, bool zero);
    static bool equal(const Bytes& a, const BYTE* bytes, size_t count);

    std::uint32_t m_size = 0; // at most kMaxValueDataSize + 1
    BYTE* m_bytes = nullptr;  // owned; null when m_size is 0
};
#pragma pack(pop)

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    Bytes data;
};

// Key components below a hive's root, as stored or as given.
using Path = std::vector<std::string>;

// The positions of the entries of an insertion-ordered list (a key's sub-keys
// or values), found by name with ASCII case folded. Short lists are searched
// in order: a few compares cost less than hashing. From kIndexFrom entries on
// an open-addressing table (linear probing, at most half full) maps the
// folded name's hash to positions, so that finding, adding and replacing cost
// the same for the 100,000th entry as for the first. Removing the first or the
// last entry costs as little (the table stores positions from a base that
// moves when the first goes), removing one between them one pass over the
// table, as removing it from the list costs one move of the entries after it.
// The list itself stays the order of enumeration.
class NameIndex {
  public:
    static constexpr size_t kIndexFrom = 16;
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Every NameOf is a callable answering the name of the list's entry i.
    // The position of `name` among the `count` entries, or npos. `hash`
    // (optional) receives the name's hash when the search computed it.
    template <class NameOf>
    size_t find(std::string_view name, size_t count, const NameOf& nameOf,
                std::optional<std::uint32_t>* hash = nullptr) const;
    // The list's last entry (of the `count` now there) was just appended;
    // `hash` is its name's hash when find() gave it.
    template <class NameOf>
    void added(size_t count, const NameOf& nameOf, std::optional<std::uint32_t> hash = {});
    // The entry at `position`, named `name`, was just erased; `count`
    // entries are left.
    void removed(size_t position, size_t count, std::string_view name);

    static std::uint32_t hashOf(std::string_view name);

  private:
    struct Slot {
        // entry position + 1 + base(); 0 marks a free slot
        std::uint32_t position = 0;
        std::uint32_t hash = 0;
    };
    void insert(size_t position, std::uint32_t hash);
    template <class NameOf> void rebuild(size_t count, const NameOf& nameOf);
    // The table's slot count (a power of two), 0 while there is no table.
    size_t tableSize() const { return m_table ? m_table[0].position : 0; }
    // How many first entries were removed since the table was built: stored
    // positions are that much ahead of the list's.
    std::uint32_t base() const { return m_table[0].hash; }
    Slot* slots() const { return m_table.get() + 1; }

    // One allocation per table, none while the list is searched in order:
    // element 0 holds the slot count in `position` and base() in `hash`, the
    // slots follow. Every key body carries two of these, so the empty case is
    // a single null pointer.
    std::unique_ptr<Slot[]> m_table;
};

// A key's class text. Nearly every key has none, so the empty text is a null
// pointer and costs no more than one.
class ClassText {
  public:
    ClassText() = default;
    ClassText& operator=(std::string text) {
        m_text = text.empty() ? nullptr : std::make_unique<std::string>(std::move(text));
        return *this;
    }
    bool empty() const { return !m_text; }
    size_t size() const { return m_text ? m_text->size() : 0; }
    const char* c_str() const { return m_text ? m_text->c_str() : ""; }
    std::string_view view() const {
        return m_text ? std::string_view(*m_text) : std::string_view();
    }
    operator std::string_view() const { return view(); }
    friend bool operator==(const ClassText& a, const ClassText& b) { return a.view() == b.view(); }
    friend bool operator==(const ClassText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ClassText& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ClassText& text);

  private:
    std::unique_ptr<std::string> m_text;
};

class Key;

// A counted reference to a key. A key lives while its parent lists it or a
// reference (a handle's, a caller's) holds it: a key removed from its tree
// stays readable, marked deleted, until the last reference goes. The count
// sits in the key itself, so a key costs no allocation beside its own and its
// place in the parent's list one pointer.
class KeyPtr {
  public:
    KeyPtr() = default;
    KeyPtr(std::nullptr_t) {} // NOLINT: implicit, as a null pointer
    KeyPtr(const KeyPtr& other) : m_key(other.m_key) { retain(); }
    KeyPtr(KeyPtr&& other) noexcept : m_key(other.m_key) { other.m_key = nullptr; }
    KeyPtr& operator=(KeyPtr other) noexcept {
        std::swap(m_key, other.m_key);
        return *this;
    }
    ~KeyPtr() { release(); }

    Key* get() const { return m_key; }
    Key& operator*() const { return *m_key; }
    Key* operator->() const { return m_key; }
    explicit operator bool() const { return m_key != nullptr; }
    void reset() { *this = KeyPtr(); }

    friend bool operator==(const KeyPtr& a, const KeyPtr& b) { return a.m_key == b.m_key; }
    friend bool operator==(const KeyPtr& a, std::nullptr_t) { return a.m_key == nullptr; }

  private:
    friend class Key;
    struct Adopt {};
    KeyPtr(Key* key, Adopt) : m_key(key) {} // takes over the reference `key` was made with
    inline void retain() const;
    inline void release();

    Key* m_key = nullptr;
};

// The longest of a list's names (or data), kept as entries come and go: the
// length and how many entries have it. Taking away the last entry of that
// length leaves it unknown until it is next asked for, when one pass over the
// list finds it again; so a loop that takes entries away one by one (with
// RegQueryInfoKeyA between) pays one pass per distinct length it goes below,
// not one per entry.
class Longest {
  public:
    void add(size_t length) {
        if (!m_known)
            return;
        if (length > m_length) {
            m_length = static_cast<std::uint32_t>(length);
            m_count = 1;
        } else if (length == m_length) {
            ++m_count;
        }
    }
    void remove(size_t length) {
        if (m_known && length == m_length && --m_count == 0)
            m_known = false;
    }
    // `lengthOf(i)` answers the length of entry i of the `count` now there.
    template <class LengthOf> size_t get(size_t count, const LengthOf& lengthOf) const {
        if (!m_known) {
            m_length = 0;
            m_count = 0;
            m_known = true;
            for (size_t i = 0; i < count; ++i)
                add(lengthOf(i));
        }
        return m_length;
    }

  private:
    void add(size_t length) const { const_cast<Longest*>(this)->add(length); }

    mutable std::uint32_t m_length = 0;
    mutable std::uint32_t m_count = 0; // entries of m_length
    mutable bool m_known = true;
};

// A list that also gives up its first entry in constant time, as a loop that
// deletes the entry at position 0 until none is left asks of a key's lists:
// the entries before m_front are gone (left empty) and are dropped all at
// once when they would be half of the vector.
template <class T> class EntryList {
  public:
    EntryList() = default;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    size_t size() const { return m_items.size() - m_front; }
    bool empty() const { return size() == 0; }
    T& operator[](size_t i) { return m_begin[i]; }
    const T& operator[](size_t i) const { return m_begin[i]; }
    std::span<const T> view() const { return std::span<const T>(m_begin, size()); }
    template <class... Args> void emplace_back(Args&&... args) {
        m_items.emplace_back(std::forward<Args>(args)...);
        m_begin = m_items.data() + m_front;
    }
    void push_back(const T& item) { emplace_back(item); }
    // Removes entry i and answers it.
    T take(size_t i) {
        T taken = std::move(m_begin[i]);
        if (i > 0) {
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_front + i));
        } else if (2 * (m_front + 1) < m_items.size()) {
            m_begin[0] = T();
            ++m_front;
        } else {
            m_items.erase(m_items.begin(),
                          m_items.begin() + static_cast<std::ptrdiff_t>(m_front + 1));
            m_front = 0;
        }
        m_begin = m_items.data() + m_front;
        return taken;
    }

  private:
    std::vector<T> m_items;
    size_t m_front = 0;   // entries given up at the front of m_items
    T* m_begin = nullptr; // m_items.data() + m_front
};

// A key's values in order. A key without a body keeps its one value in
// itself; a key with a body keeps them all there, one after another.
using ValueList = std::span<const Value>;

// What RegQueryInfoKeyA reports of a key's entries.
struct KeyInfo {
    size_t longestChildName = 0;
    size_t longestChildClass = 0;
    size_t longestValueName = 0;
    size_t longestValueData = 0;
};

// What a key holds beside its name and its one value: made the first time it
// gets a sub-key, a second value or a class text (its one value then moves
// here, first in `values`), so that a leaf key with one value (most of a
// hive) costs one allocation beside the value's data.
struct KeyBody {
    KeyBody();
    ~KeyBody();
    ClassText className;
    EntryList<KeyPtr> children;
    EntryList<Value> values;
    NameIndex childIndex;
    NameIndex valueIndex;
    Longest childName, childClass, valueName, valueData;
};

// A key: its name (the characters follow the key in its own allocation, with
// a terminating zero), its parent, its value while it has one and no body,
// and its body. Made only by makeRoot() and the functions that add sub-keys;
// held through KeyPtr.
class Key {
  public:
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // "" for a hive's root; never changed once the key is in a tree. The
    // characters are followed by a zero.
    std::string_view name() const {
        return std::string_view(reinterpret_cast<const char*>(this + 1), m_nameLength);
    }
    const ClassText& className() const { return m_body ? m_body->className : kNoClass; }
    // Replaces the class text ("" for none).
    void setClassName(std::string text);

    Key* parent = nullptr; // valid while !deleted

    // Sub-keys and values in insertion order (RegEnumKeyExA / RegEnumValueA by
    // index); changed only through the functions below, which keep them indexed.
    std::span<const KeyPtr> children() const {
        return m_body ? m_body->children.view() : std::span<const KeyPtr>();
    }
    ValueList values() const {
        return m_body ? m_body->values.view() : ValueList(&m_first, m_hasValue ? 1 : 0);
    }

    KeyPtr findChild(std::string_view childName) const;
    // The same without a reference: valid while this key holds it.
    Key* childNamed(std::string_view childName) const;
    // Appends a new sub-key; the caller has made sure no such name exists.
    KeyPtr addChild(std::string_view childName, std::string childClass);
    // The sub-key of that name, appended with `childClass` when there is none
    // (`created` tells which).
    KeyPtr findOrAddChild(std::string_view childName, std::string_view childClass, bool& created);
    // Removes the sub-key and marks its whole subtree deleted. False when missing.
    bool removeChild(std::string_view childName);

    // Values change only through setValue and removeValue, which keep the
    // longest name and data known.
    const Value* findValue(std::string_view valueName) const;
    // Creates the value at the end, or replaces type and data of an existing
    // one in place (keeping its position and the case of its name).
    void setValue(std::string_view valueName, DWORD type, Bytes data);
    bool removeValue(std::string_view valueName);

    // The longest sub-key name, sub-key class, value name and value data,
    // without a pass over the entries (see Longest).
    KeyInfo info() const;

    // The components from the hive's root down to this key.
    Path path() const;

  private:
    friend class KeyPtr;
    friend KeyPtr makeRoot();
    friend void markDeleted(Key& key);

    explicit Key(size_t nameLength) : m_nameLength(static_cast<std::uint16_t>(nameLength)) {}
    ~Key();
    // A key of that name with one reference, held by the answer.
    static KeyPtr make(std::string_view name);
    static void destroy(Key* key);

    KeyBody& body() { return m_body ? *m_body : makeBody(); }
    KeyBody& makeBody();
    size_t valueCount() const { return m_body ? m_body->values.size() : m_hasValue ? 1 : 0; }
    const Value& valueAt(size_t i) const { return m_body ? m_body->values[i] : m_first; }
    Value& valueAt(size_t i) { return m_body ? m_body->values[i] : m_first; }
    size_t childPosition(std::string_view childName,
                         std::optional<std::uint32_t>* hash = nullptr) const;
    size_t valuePosition(std::string_view valueName,
                         std::optional<std::uint32_t>* hash = nullptr) const;
    KeyPtr linkChild(std::string_view childName, std::string_view childClass,
                     std::optional<std::uint32_t> hash);

    static const ClassText kNoClass;

    std::atomic<std::uint32_t> m_refs{1};
    std::uint16_t m_nameLength;
    bool m_hasValue = false;

  public:
    bool deleted = false; // removed from its tree; handles to it answer ERROR_KEY_DELETED

  private:
    std::unique_ptr<KeyBody> m_body;
    Value m_first; // the one value while there is no body and m_hasValue
};

inline void KeyPtr::retain() const {
    if (m_key != nullptr)
        m_key->m_refs.fetch_add(1, std::memory_order_relaxed);
}

inline void KeyPtr::release() {
    if (m_key != nullptr && m_key->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Key::destroy(m_key);
    m_key = nullptr;
}

KeyPtr makeRoot();
void markDeleted(Key& key); // the key and its whole subtree
KeyPtr findPath(const KeyPtr& root, const Path& path);
// Finds or creates every component of `path`; a key that it creates gets no
// class, except the last one, which gets `className`. `created` (optional)
// tells whether any key was created.
KeyPtr createPath(const KeyPtr& root, const Path& path, std::string_view className, bool* created);

// Names, classes, values (type and bytes) and order of two trees are equal.
bool sameTree(const Key& a, const Key& b);

// One change this process made since the registry was last loaded or
// flushed. A flush re-reads the file and replays the changes onto it, so that
// what another process saved meanwhile is kept.
struct Change {
    enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind = Kind::CreateKey;
    Path path;
    std::string name; // value name (SetValue, DeleteValue) or class (CreateKey)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Replays one change. A value written to a key that another process deleted
// meanwhile recreates the key: a write is never lost. Deleting something that
// no longer exists does nothing.
void replay(const KeyPtr& root, const Change& change);

template <class NameOf>
size_t NameIndex::find(std::string_view name, size_t count, const NameOf& nameOf,
                       std::optional<std::uint32_t>* hashOut) const {
    const size_t size = tableSize();
    if (size == 0) {
        for (size_t i = 0; i < count; ++i)
            if (equalsNoCase(nameOf(i), name))
                return i;
        return npos;
    }
    const std::uint32_t hash = hashOf(name);
    if (hashOut != nullptr)
        *hashOut = hash;
    const size_t mask = size - 1;
    const Slot* table = slots();
    const size_t ahead = size_t{base()} + 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = table[i];
        if (slot.position == 0)
            return npos;
        if (slot.hash == hash && equalsNoCase(nameOf(slot.position - ahead), name))
            return slot.position - ahead;
    }
}

template <class NameOf>
void NameIndex::added(size_t count, const NameOf& nameOf, std::optional<std::uint32_t> hash) {
    const size_t size = tableSize();
    if (size == 0 && count < kIndexFrom)
        return;
    if (size == 0 || 2 * count > size) {
        rebuild(count, nameOf);
        return;
    }
    insert(count - 1, hash ? *hash : hashOf(nameOf(count - 1)));
}

template <class NameOf> void NameIndex::rebuild(size_t count, const NameOf& nameOf) {
    // Room for four times the entries: a quarter full now, half full when
    // it is next rebuilt, so that growing costs amortised constant time.
    size_t size = 64;
    while (size < 4 * count)
        size *= 2;
    m_table.reset(); // the old table goes before the new one is made
    m_table = std::make_unique<Slot[]>(size + 1);
    m_table[0].position = static_cast<std::uint32_t>(size); // and base() 0
    for (size_t i = 0; i < count; ++i)
        insert(i, hashOf(nameOf(i)));
}

} // namespace zlv::platform::registry
