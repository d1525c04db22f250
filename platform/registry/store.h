// The store under the Reg* calls: key trees, the .reg text that holds each
// hive on disk, and the locked, atomic reading and writing of hive files.
// docs/registry.md describes the layout, the format and the limits.
#pragma once

#include "platform/registry/registry.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tyx::registry {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
inline constexpr Hive kAllHives[] = {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine, Hive::Users};
inline constexpr std::size_t kHiveCount = 4;

// "HKEY_CURRENT_USER" and so on.
std::u16string_view HiveName(Hive hive);
// A full root name or its short form (HKCR, HKCU, HKLM, HKU), in any case.
std::optional<Hive> HiveFromName(std::u16string_view name);

// Limits of names, values and files. The API refuses what the reader of a
// hive file would refuse, so that the store never writes a file it cannot read.
inline constexpr std::size_t kMaxNameLength = 255;         // key-name parts and value names, in UTF-16 units
inline constexpr std::size_t kMaxKeyDepth = 512;           // parts of a key path below the root
inline constexpr std::size_t kMaxValueSize = 1u << 20;     // bytes of one value's data
inline constexpr std::size_t kMaxHiveFileSize = 64u << 20; // bytes of one hive file
inline constexpr std::size_t kMaxLineLength = 4u << 20;    // UTF-16 units of one line of .reg text

using KeyPath = std::vector<std::u16string>;

// The hash of an upper-cased name in the key tables: keyed per process, so
// that no file can be made whose names all fall on one place of a table.
std::size_t NameHash(std::u16string_view upper) noexcept;
struct NameHasher {
    std::size_t operator()(const std::u16string& upper) const noexcept { return NameHash(upper); }
};

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a name the store refuses:
// over kMaxNameLength units, a control character (NUL, CR, LF...), an unpaired
// surrogate, and for key names also a backslash or an empty name.
DWORD CheckKeyName(std::u16string_view name);
DWORD CheckValueName(std::u16string_view name);

// Splits a subkey path at its backslashes. An empty text is the key itself;
// one trailing backslash is ignored; any other empty part is refused
// (ERROR_INVALID_PARAMETER), as are refused names.
DWORD SplitKeyPath(std::u16string_view text, KeyPath& parts);

struct Value {
    std::u16string name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

// One key: subkeys sorted by their upper-cased names (the order the Reg*
// enumeration gives), values in the order they were first written. Names
// compare case-insensitively and keep the case they were created with.
//
// Subkeys are found through a hash table; new ones are appended and put in
// order when the order is next asked for (one sort and merge for any number
// of them), so reading a hive costs the same whatever order its keys come in.
// Removal leaves a hole that the same step closes. A key is not safe to use
// from two threads at once, not even for reading: the store serialises.
class Key {
public:
    explicit Key(std::u16string name = {});
    Key(std::u16string name, std::u16string upper);
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::u16string& Name() const { return name_; }

    std::size_t SubkeyCount() const { return subkeyCount_; }
    const Key& SubkeyAt(std::size_t index) const { return *Ordered()[index]; }
    Key& SubkeyAt(std::size_t index) { return *Ordered()[index]; }
    const Key* FindSubkey(std::u16string_view name) const;
    Key* FindSubkey(std::u16string_view name);
    // The subkey of that name, created when missing (`created` tells which).
    Key& CreateSubkey(std::u16string_view name, bool* created = nullptr);
    bool RemoveSubkey(std::u16string_view name);
    void ClearSubkeys();

    const Key* Find(const KeyPath& path) const;
    Key* Find(const KeyPath& path);

    std::size_t ValueCount() const { return values_.size() - valueHoles_; }
    const Value& ValueAt(std::size_t index) const { return Values()[index]; }
    const Value* FindValue(std::u16string_view name) const;
    // Replaces the data of an existing value in its place (keeping its name's
    // case), or appends a new value.
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);
    void ClearValues();

private:
    // The subkeys in order, holes closed and new ones merged in first.
    const std::vector<std::unique_ptr<Key>>& Ordered() const;
    // The values in order, the places of removed ones closed first.
    const std::vector<Value>& Values() const;
    // A few values are found by looking at each, more through valueIndex_.
    // An empty index is always right (every value is looked at), so failing
    // to build one loses nothing.
    static constexpr std::size_t kIndexedValues = 8;
    static constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);
    std::size_t ValuePosition(std::u16string_view name) const;
    void ReindexValues() const;

    // The subkeys by upper-cased name: open addressing with linear probing,
    // at most half full, a removal shifting back what follows it.
    struct Slot {
        std::size_t hash = 0;
        Key* key = nullptr; // null: empty
    };
    Key* LookUp(std::u16string_view upper, std::size_t hash) const;
    void Insert(Key* key);
    void Erase(const Key* key);

    std::u16string name_;
    std::u16string upper_; // ToUpper16(name_): the subkey order and the table's key
    std::size_t hash_;     // of upper_
    // Ordered up to `sorted_`, new subkeys after it; null where one was removed.
    mutable std::vector<std::unique_ptr<Key>> subkeys_;
    mutable std::size_t sorted_ = 0;
    mutable std::size_t holes_ = 0;
    mutable std::size_t slot_ = 0; // its place in its parent's subkeys_
    std::vector<Slot> table_; // empty, or a power of two in size
    std::size_t subkeyCount_ = 0;
    // A removed value leaves its place, marked in valueGone_ (empty when
    // none is), until the order is next asked for.
    mutable std::vector<Value> values_;
    mutable std::vector<bool> valueGone_;
    mutable std::size_t valueHoles_ = 0;
    mutable std::unordered_map<std::u16string, std::size_t, NameHasher> valueIndex_; // upper-cased name -> place, or empty
};

// ---- .reg text ----

struct RegValueChange {
    std::u16string name;
    bool remove = false; // "name"=-
    Value value;         // name, type and data when not removed
};

struct RegSection {
    Hive hive = Hive::CurrentUser;
    KeyPath path;
    bool remove = false; // [-KEY]
    std::vector<RegValueChange> values;
    std::size_t line = 0;
};

struct RegDocument {
    std::vector<RegSection> sections;
};

struct RegParseError {
    std::size_t line = 0; // 1-based; 0 for the file as a whole
    std::string message;
};

// Reads "Windows Registry Editor Version 5.00" text: UTF-8 with or without a
// byte-order mark, or UTF-16 LE with one; CR LF or LF line ends. Bounded by
// the limits above; false with the first problem found.
bool ParseRegText(std::string_view bytes, RegDocument& document, RegParseError& error);
// The same, handing each section to `each` as soon as its values are read
// (it may move from the section), so that no document of the whole file is
// held. False when the text has a problem, or with an empty error message
// when `each` returned false, which ends the reading.
using RegSectionSink = std::function<bool(RegSection& section)>;
bool ParseRegText(std::string_view bytes, const RegSectionSink& each, RegParseError& error);

// The .reg text of `key` (found at `path` in `hive`) and all its subkeys, one
// section per key, as UTF-8 with LF line ends. The header line comes first
// when `header` is set.
std::string WriteRegText(Hive hive, const KeyPath& path, const Key& key, bool header);
// The same, appended to `out`.
void AppendRegText(Hive hive, const KeyPath& path, const Key& key, bool header, std::string& out);

// Applies one section of a document to a hive's root. Removing the root
// itself is refused (ERROR_ACCESS_DENIED). The second form moves the values'
// data out of the section.
DWORD ApplyRegSection(Key& root, const RegSection& section);
DWORD ApplyRegSection(Key& root, RegSection&& section);

// ---- The store on disk ----

// The folder of the hive files: $TYX_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/tyx-tools/registry, else ~/.config/tyx-tools/registry.
DWORD StoreDirectory(std::string& folder);
// The path of a hive's file in the store folder.
DWORD HiveFilePath(Hive hive, std::string& path);

// Runs `read` on the current tree of a hive under a shared lock, re-reading
// the file first when it changed on disk. `lastWrite` is the file's time.
// A hive file that cannot be parsed gives ERROR_REGISTRY_CORRUPT.
using HiveReader = std::function<DWORD(const Key& root, const FILETIME& lastWrite)>;
DWORD ReadHive(Hive hive, const HiveReader& read);

// Changes to one or more hives under one exclusive lock.
class HiveTransaction {
public:
    virtual ~HiveTransaction() = default;
    // The root of a hive, current as of the lock; ERROR_REGISTRY_CORRUPT (or
    // an I/O error) when its file cannot be read.
    virtual DWORD Root(Hive hive, Key*& root) = 0;
    // Marks a hive to be written when the change succeeds.
    virtual void Changed(Hive hive) = 0;
};

// Runs `change` under an exclusive lock on the store folder (creating the
// folder). When it returns ERROR_SUCCESS every hive marked as changed is
// written to a temporary file, synced and renamed over its hive file; when it
// fails, or a write fails, the hives it touched are re-read from disk on next
// use, so no half change stays in memory.
using HiveChange = std::function<DWORD(HiveTransaction& transaction)>;
DWORD ChangeHives(const HiveChange& change);

// What this process has done with hive files, for tests that check that the
// work grows with the change and not with the number of calls: the files
// read (whole) and parsed, and the hives written, with their bytes.
struct HiveFileWork {
    std::size_t reads = 0, readBytes = 0;
    std::size_t parses = 0;
    std::size_t writes = 0, writtenBytes = 0;
};
HiveFileWork HiveWork();

// The reason the last read of a hive failed, for messages ("" when none).
std::string HiveProblem(Hive hive);
// "<hive>: the hive file is corrupt (<file>:<line>: what is wrong)" for a
// hive whose last read failed that way; "" otherwise.
std::string CorruptHiveText(Hive hive);
// CorruptHiveText of every hive whose file does not read now, one a line
// (read afresh, for a tool that must say why a key it needs is missing).
std::string CorruptHivesText();

} // namespace tyx::registry
