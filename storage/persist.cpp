/*
 * Keeps one process-wide linked list of class records, guarded by one mutex: each
 * RegisterPersistObjInfo prepends a record and FindObjectInfo looks one up by name. CPersistObj
 * saves its class's major and minor version and loads them into its own fields. CheckVersion then
 * compares the loaded pair with the class's record.
 */
#include "storage/persist.h"

#include <mutex>
#include <string_view>

#include "storage/archive.h"

namespace {

// Function-local statics, so that records registered by other modules'
// static initialisers find the list ready whatever the order of modules.
ObjectInfo*& Head()
{
    static ObjectInfo* head = nullptr;
    return head;
}

std::mutex& ListLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ObjectInfo** GetObjectInfoList() { return &Head(); }

RegisterPersistObjInfo::RegisterPersistObjInfo(ObjectInfo& info)
{
    const std::lock_guard<std::mutex> guard(ListLock());
    // Registering a record that is already listed leaves the list unchanged.
    for (const ObjectInfo* p = Head(); p; p = p->next)
        if (p == &info) return;  // a second link would make the list a loop
    info.next = Head();
    Head() = &info;
}

const ObjectInfo* FindObjectInfo(const char16_t* name, std::size_t length)
{
    // A null name becomes an empty view and its length is ignored; records whose name is null are
    // skipped.
    const std::u16string_view wanted(name ? name : u"", name ? length : 0);
    const std::lock_guard<std::mutex> guard(ListLock());
    for (const ObjectInfo* p = Head(); p; p = p->next)
        if (p->name && wanted == std::u16string_view(p->name)) return p;
    return nullptr;
}

HRESULT CompareVersions(WORD classMajor, WORD classMinor, WORD storedMajor, WORD storedMinor)
{
    // The major version decides first. With class 2.0, stored 3.1 gives STG_E_OLDDLL and stored
    // 1.9 gives STG_E_OLDFORMAT; minors are compared only when the majors are equal.
    if (storedMajor != classMajor) return storedMajor > classMajor ? STG_E_OLDDLL : STG_E_OLDFORMAT;
    if (storedMinor != classMinor) return storedMinor > classMinor ? STG_E_OLDDLL : STG_E_OLDFORMAT;
    return S_OK;
}

ObjectInfo CPersistObj::classCPersistObj{u"CPersistObj", 8, 2, 0, &CPersistObj::CreateObject, nullptr};
static const RegisterPersistObjInfo tyxRegisterCPersistObj{CPersistObj::classCPersistObj};

CPersistObj* CPersistObj::CreateObject() { return CPersistObjCreate<CPersistObj>(); }

const ObjectInfo* CPersistObj::GetObjectInfo() const { return &classCPersistObj; }

CPersistObj::~CPersistObj() = default;

void CPersistObj::Serialize(CArchiveBase& archive)
{
    if (archive.IsLoading()) {
        WORD major = 0, minor = 0;
        archive.Read(major);
        archive.Read(minor);
        m_nMajorVersion = major;
        m_nMinorVersion = minor;
    } else {
        const ObjectInfo* info = GetObjectInfo();
        // Saves the class record's version, not the member fields; loading reads these two words
        // in the same order.
        archive.Write(info->major);
        archive.Write(info->minor);
    }
}

void CPersistObj::AssertValid() const {}

HRESULT CPersistObj::CheckVersion(WORD& storedMajor, WORD& storedMinor) const
{
    storedMajor = m_nMajorVersion;
    storedMinor = m_nMinorVersion;
    const ObjectInfo* info = GetObjectInfo();
    const HRESULT hr = CompareVersions(info->major, info->minor, m_nMajorVersion, m_nMinorVersion);
    // Only a newer stored version throws; STG_E_OLDFORMAT is returned, and the out-parameters hold
    // the stored pair in every case.
    if (hr == STG_E_OLDDLL) throw CArchiveBaseVersionException(STG_E_OLDDLL, m_nMajorVersion, m_nMinorVersion);
    return hr;
}
