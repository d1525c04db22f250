/*
 * Implements the archive's typed reading and writing. Each scalar, GUID, string and memory block
 * becomes a fixed little-endian byte form that is passed to the derived class's WriteBytes, and
 * each read takes exactly that many bytes back through ReadExact, which throws on a short read.
 * Object graphs use a per-archive State. Storing gives each new object the next index, so later
 * pointers to it become back references. Loading pushes each object it makes into a table at the
 * same index, so both sides number objects in the order their new records appear. Counts taken
 * from the data allocate only as their bytes arrive.
 */
#include "storage/archive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/mem/global.h"
#include "storage/persist.h"

// Per-archive bookkeeping kept behind a pointer; SetMode resets the object tables and CopyState
// copies them whole.
struct CArchiveBase::State {
    int mode = 0;
    // Index the next newly stored object receives, counting from 0 in the order new records are
    // written.
    DWORD nextIndex = 0;
    // Object address to its index, so a second write of the same object becomes a reference
    // record.
    std::map<const CPersistObj*, DWORD> storeMap;  // store mode
    // Objects made while loading, at the index the writer gave them; ReadObject hands ownership to
    // its caller, and these entries only point at the objects.
    std::vector<CPersistObj*> m_pLoadArray;         // load mode
    std::vector<const ObjectInfo*> loadRecords;     // the record each was made by
    // True only in store or load mode; object records are refused with E_UNEXPECTED otherwise.
    bool hasTable = false;
    int loadDepth = 0;  // objects being read inside each other
};

namespace {

// Objects nested deeper than this are refused: hostile data must not run
// the reader out of stack.
constexpr int kMaxObjectDepth = 256;

// The tags of object records.
constexpr int kTagNull = 0;
constexpr int kTagNew = 1;
constexpr int kTagReference = 2;

// Strings and blocks are read in pieces of this size, so that memory grows
// only with the bytes that really arrive.
constexpr DWORD kReadChunk = 64 * 1024;

// Writes the low sizeof(T) bytes, lowest first; the unsigned copy keeps the shifts defined for a
// signed T, so SHORT -2 gives FE FF.
template <class T>
void PutLE(BYTE* out, T value)
{
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<BYTE>(u & 0xFF);
        u = static_cast<U>(u >> 8);
    }
}

// Builds the value from the last byte down, so bytes 34 12 give 0x1234; the inverse of PutLE.
template <class T>
T GetLE(const BYTE* in)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        u = static_cast<U>((u << 8) | in[i]);
    return static_cast<T>(u);
}

} // namespace

CArchiveBase::CArchiveBase(int mode) : m_state(std::make_unique<State>())
{
    SetMode(mode);
}

// Mode 0 is neither store nor load, so object records throw until SetMode gives a mode.
CArchiveBase::CArchiveBase() : m_state(std::make_unique<State>()) {}

CArchiveBase::~CArchiveBase() = default;

// Clears the object tables so indices restart at 0 for the new direction.
void CArchiveBase::SetMode(int mode)
{
    m_state->mode = mode;
    m_state->nextIndex = 0;
    m_state->storeMap.clear();
    m_state->m_pLoadArray.clear();
    m_state->loadRecords.clear();
    m_state->hasTable = mode == store || mode == load;
}

void CArchiveBase::CopyState(const CArchiveBase& other)
{
    if (this == &other) return;
    *m_state = *other.m_state;
}

bool CArchiveBase::IsStoring() const { return m_state->mode == store; }
bool CArchiveBase::IsLoading() const { return m_state->mode == load; }
int CArchiveBase::GetMode() const { return m_state->mode; }

// A zero count skips the carrier; a carrier that delivers fewer bytes without throwing becomes
// ShortReadCode().
void CArchiveBase::ReadExact(void* buffer, DWORD count)
{
    if (count == 0) return;
    if (ReadBytes(buffer, count) != count) throw CArchiveBaseException(ShortReadCode());
}

// ---- scalars

void CArchiveBase::Write(const BYTE& value) { WriteBytes(&value, 1); }
void CArchiveBase::Write(const char& value) { WriteBytes(&value, 1); }
// Stored as one byte, 1 or 0; Read treats any nonzero byte as true.
void CArchiveBase::Write(const bool& value)
{
    const BYTE b = value ? 1 : 0;
    WriteBytes(&b, 1);
}

void CArchiveBase::Write(const WORD& value)
{
    BYTE b[2];
    PutLE(b, value);
    WriteBytes(b, 2);
}
void CArchiveBase::Write(const SHORT& value)
{
    BYTE b[2];
    PutLE(b, value);
    WriteBytes(b, 2);
}
// Narrowed to 32 bits so the stored form is 4 bytes whatever the width of int.
void CArchiveBase::Write(const int& value)
{
    BYTE b[4];
    PutLE(b, static_cast<std::int32_t>(value));
    WriteBytes(b, 4);
}
void CArchiveBase::Write(const DWORD& value)
{
    BYTE b[4];
    PutLE(b, value);
    WriteBytes(b, 4);
}
// The bit pattern is copied out and stored little-endian, so the exact bits come back on reading.
void CArchiveBase::Write(const float& value)
{
    std::uint32_t u;
    std::memcpy(&u, &value, 4);
    BYTE b[4];
    PutLE(b, u);
    WriteBytes(b, 4);
}
void CArchiveBase::Write(const double& value)
{
    std::uint64_t u;
    std::memcpy(&u, &value, 8);
    BYTE b[8];
    PutLE(b, u);
    WriteBytes(b, 8);
}

void CArchiveBase::Write(const void* buffer, DWORD count)
{
    if (count == 0) return;
    WriteBytes(buffer, count);
}

void CArchiveBase::Read(BYTE& value) { ReadExact(&value, 1); }
void CArchiveBase::Read(char& value) { ReadExact(&value, 1); }
void CArchiveBase::Read(bool& value)
{
    BYTE b = 0;
    ReadExact(&b, 1);
    value = b != 0;
}

void CArchiveBase::Read(WORD& value)
{
    BYTE b[2];
    ReadExact(b, 2);
    value = GetLE<WORD>(b);
}
void CArchiveBase::Read(SHORT& value)
{
    BYTE b[2];
    ReadExact(b, 2);
    value = GetLE<SHORT>(b);
}
void CArchiveBase::Read(int& value)
{
    BYTE b[4];
    ReadExact(b, 4);
    value = GetLE<std::int32_t>(b);
}
void CArchiveBase::Read(DWORD& value)
{
    BYTE b[4];
    ReadExact(b, 4);
    value = GetLE<DWORD>(b);
}
void CArchiveBase::Read(float& value)
{
    BYTE b[4];
    ReadExact(b, 4);
    const auto u = GetLE<std::uint32_t>(b);
    std::memcpy(&value, &u, 4);
}
void CArchiveBase::Read(double& value)
{
    BYTE b[8];
    ReadExact(b, 8);
    const auto u = GetLE<std::uint64_t>(b);
    std::memcpy(&value, &u, 8);
}

// Either every byte arrives or ReadExact throws, so the return is always count.
DWORD CArchiveBase::Read(void* buffer, DWORD count)
{
    ReadExact(buffer, count);
    return count;
}

// ---- GUIDs

void CArchiveBase::WriteGuid(const GUID& value)
{
    // 16 bytes: Data1 as 4 little-endian bytes, Data2 and Data3 as 2 each, then Data4's 8 bytes as
    // they are.
    BYTE b[16];
    PutLE(b, value.Data1);
    PutLE(b + 4, value.Data2);
    PutLE(b + 6, value.Data3);
    std::memcpy(b + 8, value.Data4, 8);
    WriteBytes(b, 16);
}

void CArchiveBase::ReadGuid(GUID& value)
{
    BYTE b[16];
    ReadExact(b, 16);
    value.Data1 = GetLE<DWORD>(b);
    value.Data2 = GetLE<WORD>(b + 4);
    value.Data3 = GetLE<WORD>(b + 6);
    std::memcpy(value.Data4, b + 8, 8);
}

// ---- strings

void CArchiveBase::WriteString(LPCWSTR text)
{
    // A null text is written as an empty string, count 0.
    const std::size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
    // The byte count, twice the units, must fit the DWORD that Write takes: at most 0x7FFFFFFF
    // units.
    if (n > 0xFFFFFFFFu / 2) throw CArchiveBaseException(E_INVALIDARG);
    Write(static_cast<DWORD>(n));
    std::vector<BYTE> b(n * 2);
    for (std::size_t i = 0; i < n; ++i)
        PutLE(b.data() + 2 * i, static_cast<std::uint16_t>(text[i]));
    Write(b.data(), static_cast<DWORD>(b.size()));
}

void CArchiveBase::WriteString(const std::u16string& text)
{
    if (text.size() > 0xFFFFFFFFu / 2) throw CArchiveBaseException(E_INVALIDARG);
    Write(static_cast<DWORD>(text.size()));
    std::vector<BYTE> b(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        PutLE(b.data() + 2 * i, static_cast<std::uint16_t>(text[i]));
    Write(b.data(), static_cast<DWORD>(b.size()));
}

// Reads in pieces of kReadChunk/2 = 32768 units; a count of 100000 takes pieces of 32768, 32768,
// 32768 and 1696, each decoded from little-endian and appended.
void CArchiveBase::ReadUnits(std::u16string& text, DWORD count)
{
    // A count larger than the data fails at the first missing piece, having
    // held no more than one piece beyond what was really there.
    try {
        text.clear();
        std::vector<BYTE> piece;
        std::size_t left = count;
        while (left > 0) {
            const std::size_t units = std::min<std::size_t>(left, kReadChunk / 2);
            piece.resize(units * 2);
            ReadExact(piece.data(), static_cast<DWORD>(piece.size()));
            const std::size_t at = text.size();
            text.resize(at + units);
            for (std::size_t i = 0; i < units; ++i)
                text[at + i] = static_cast<char16_t>(GetLE<std::uint16_t>(piece.data() + 2 * i));
            left -= units;
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure while growing the text becomes an archive failure like any other.
        throw CArchiveBaseException(E_OUTOFMEMORY);
    }
}

void CArchiveBase::ReadString(std::u16string& text)
{
    DWORD count = 0;
    Read(count);
    // Read into a local and moved in only on success, so a failing read leaves the caller's text
    // as it was.
    std::u16string read;
    ReadUnits(read, count);
    text = std::move(read);
}

void CArchiveBase::ReadString(LPWSTR buffer, std::size_t capacity)
{
    DWORD count = 0;
    Read(count);
    // One unit is kept for the terminator: with capacity 10 at most 9 units fit, and this is
    // checked before any unit is read.
    if (!buffer || static_cast<std::size_t>(count) >= capacity)
        throw CArchiveBaseException(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    std::u16string read;
    ReadUnits(read, count);
    std::copy(read.begin(), read.end(), buffer);
    buffer[read.size()] = u'\0';
}

// ---- global-memory blocks

void CArchiveBase::WriteGlobal(const HGLOBAL& block)
{
    // The block stays locked for the whole write and is unlocked on every path, a throw included.
    void* data = GlobalLock(block);
    if (!data) throw CArchiveBaseException(E_OUTOFMEMORY);
    const SIZE_T size = GlobalSize(block);
    try {
        Write(static_cast<DWORD>(size));
        Write(data, static_cast<DWORD>(size));
    } catch (...) {
        GlobalUnlock(block);
        throw;
    }
    GlobalUnlock(block);
}

void CArchiveBase::ReadGlobal(HGLOBAL& block)
{
    DWORD count = 0;
    Read(count);
    // The block grows as its bytes arrive, doubling, up to the stored count.
    SIZE_T have = std::min<SIZE_T>(count, kReadChunk);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, have);
    if (!h) throw CArchiveBaseException(E_OUTOFMEMORY);
    SIZE_T done = 0;
    try {
        for (;;) {
            // Locked anew each round, since a GMEM_MOVEABLE block may move when it is reallocated.
            BYTE* data = static_cast<BYTE*>(GlobalLock(h));
            if (!data) throw CArchiveBaseException(E_OUTOFMEMORY);
            try {
                ReadExact(data + done, static_cast<DWORD>(have - done));
            } catch (...) {
                GlobalUnlock(h);
                throw;
            }
            GlobalUnlock(h);
            done = have;
            if (done == count) break;
            const SIZE_T next = std::min<SIZE_T>(count, have * 2);
            HGLOBAL grown = GlobalReAlloc(h, next, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (!grown) throw CArchiveBaseException(E_OUTOFMEMORY);
            h = grown;
            have = next;
        }
    } catch (...) {
        // Any failure frees the partial block before rethrowing, so `block` is set only on
        // success.
        GlobalFree(h);
        throw;
    }
    block = h;
}

// ---- persistent objects

void CArchiveBase::WriteObject(const CPersistObj* object)
{
    if (!m_state->hasTable) throw CArchiveBaseException(E_UNEXPECTED);
    if (!object) {
        Write(kTagNull);
        return;
    }
    const ObjectInfo* info = object->GetObjectInfo();
    if (!info || !info->name) throw CArchiveBaseException(E_INVALIDARG);
    auto& map = m_state->storeMap;
    const auto found = map.find(object);
    // Seen before: a reference record of tag, the class name again and the index given at its
    // first write.
    if (found != map.end()) {
        Write(kTagReference);
        WriteString(info->name);
        Write(found->second);
        return;
    }
    Write(kTagNew);
    WriteString(info->name);
    // Indices rise in write order, the same order in which the reader pushes new objects.
    map.emplace(object, m_state->nextIndex);
    ++m_state->nextIndex;
    // Entered before it serialises, so that a child pointing back to it
    // becomes a back reference.
    const_cast<CPersistObj*>(object)->Serialize(*this);
}

void CArchiveBase::ReadObject(CPersistObj*& object) { ReadObjectChecked(object, nullptr); }

// Sets *created only for a newly made object; on any throw it stays false and `object` is left as
// it was.
void CArchiveBase::ReadObjectChecked(CPersistObj*& object, ObjectFilter accept, bool* created)
{
    if (created) *created = false;
    if (!m_state->hasTable) throw CArchiveBaseException(E_UNEXPECTED);
    int tag = 0;
    Read(tag);
    if (tag == kTagNull) {
        object = nullptr;
        return;
    }
    // The tag is a 4-byte int; any value but 0, 1 or 2 is malformed.
    if (tag != kTagNew && tag != kTagReference) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);

    std::u16string name;
    ReadString(name);
    auto& loaded = m_state->m_pLoadArray;

    if (tag == kTagReference) {
        DWORD index = 0;
        Read(index);
        // Only an object already read, and of the class the record names.
        if (index >= loaded.size()) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
        // The name is that of the record the object was made by, as the
        // writer puts the same name into both records of an object.
        CPersistObj* found = loaded[index];
        const ObjectInfo* info = m_state->loadRecords[index];
        if (!found || !info || name != info->name) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
        // The filter applies to back references too, so a reference cannot hand out an object of
        // another kind.
        if (accept && !accept(found)) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
        object = found;
        return;
    }

    // The class is looked up by the name alone; an unknown name fails with the positive Win32 code
    // ERROR_NOT_FOUND.
    const ObjectInfo* info = FindObjectInfo(name.data(), name.size());
    if (!info) throw CArchiveBaseException(static_cast<HRESULT>(ERROR_NOT_FOUND));
    // Held by unique_ptr until Serialize succeeds, so a failure anywhere below destroys it.
    std::unique_ptr<CPersistObj> made(info->buildObject ? info->buildObject() : nullptr);
    if (!made) throw CArchiveBaseException(E_OUTOFMEMORY);
    // Checked before Serialize, so a refused object reads none of its data.
    if (accept && !accept(made.get())) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
    // Depth counts the objects whose Serialize is still running; 256 may nest, and the 257th is
    // refused.
    if (m_state->loadDepth >= kMaxObjectDepth) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);

    // Entered at index `at` before Serialize, so children that refer back to it find it.
    const std::size_t at = loaded.size();
    try {
        loaded.push_back(made.get());
        m_state->loadRecords.push_back(info);
    } catch (const std::bad_alloc&) {
        loaded.resize(at);
        throw CArchiveBaseException(E_OUTOFMEMORY);
    }
    ++m_state->loadDepth;
    try {
        made->Serialize(*this);
    } catch (...) {
        --m_state->loadDepth;
        // The object and whatever it read go; none may be found again.
        loaded.resize(at);
        m_state->loadRecords.resize(at);
        throw;
    }
    --m_state->loadDepth;
    // Ownership passes to the caller only now; the table keeps its pointer for later references.
    object = made.release();
    if (created) *created = true;
}
