// Class records and persistent objects: every persistable class registers one
// ObjectInfo in a process-wide list, by which the archive recreates objects
// from their stored class name, and carries two version words.
#pragma once

#include "platform/win/errors.h"
#include "platform/win/types.h"

class CArchiveBase;
class CPersistObj;

struct ObjectInfo {
    LPCWSTR name;  // as written into object records; case matters
    UINT size;     // informational
    WORD major;    // current version of the stored form
    WORD minor;
    CPersistObj* (*buildObject)();  // a new, empty object; null when memory runs out
    ObjectInfo* next;
};

// The head of the process-wide list (newest record first). Prefer
// FindObjectInfo, which takes the list's lock.
ObjectInfo** GetObjectInfoList();
// The first record (the one registered last) whose name equals `name` exactly.
const ObjectInfo* FindObjectInfo(const char16_t* name, std::size_t length);

// A static object of this type registers its record when the module loads.
// Safe during static initialisation; a record registered twice is kept once.
struct RegisterPersistObjInfo {
    explicit RegisterPersistObjInfo(ObjectInfo& info);
};

// STG_E_OLDDLL when the stored version is newer than the class's,
// STG_E_OLDFORMAT when older, S_OK when equal. Majors decide first.
HRESULT CompareVersions(WORD classMajor, WORD classMinor, WORD storedMajor, WORD storedMinor);

class CPersistObj {
public:
    CPersistObj() = default;
    virtual const ObjectInfo* GetObjectInfo() const;
    virtual ~CPersistObj();
    // Loading reads the stored major and minor words into the object;
    // storing writes the class record's. Derived classes call it first.
    virtual void Serialize(CArchiveBase& archive);
    // A consistency hook for derived classes; the base checks nothing.
    virtual void AssertValid() const;

    static CPersistObj* CreateObject();
    // Copies the stored version out; throws CArchiveBaseVersionException
    // (STG_E_OLDDLL) when it is newer than the class's record, returns
    // STG_E_OLDFORMAT when older, S_OK when equal.
    HRESULT CheckVersion(WORD& storedMajor, WORD& storedMinor) const;

    WORD m_nMajorVersion = 0;
    WORD m_nMinorVersion = 0;

    // The base's own record: version 2.0 as VLTServerTools stores it. A
    // program whose files carry another base version sets it at start-up.
    static ObjectInfo classCPersistObj;
};

// Declares and defines the class record of a persistable class:
//     class CThing : public CPersistObj { TYX_DECLARE_PERSIST(CThing) ... };
//     TYX_IMPLEMENT_PERSIST(CThing, 1, 0)
#define TYX_DECLARE_PERSIST(cls)                                                                              \
public:                                                                                                        \
    static ObjectInfo class##cls;                                                                              \
    static CPersistObj* CreateObject();                                                                        \
    const ObjectInfo* GetObjectInfo() const override { return &class##cls; }

#define TYX_IMPLEMENT_PERSIST(cls, majorVersion, minorVersion)                                               \
    CPersistObj* cls::CreateObject() { return CPersistObjCreate<cls>(); }                                      \
    ObjectInfo cls::class##cls{u"" #cls, static_cast<UINT>(sizeof(cls)), (majorVersion), (minorVersion),      \
                               &cls::CreateObject, nullptr};                                                   \
    static const RegisterPersistObjInfo tyxRegister##cls{cls::class##cls};

// The body of a CreateObject: a new object, or null when memory runs out.
template <class T>
CPersistObj* CPersistObjCreate() noexcept
{
    try {
        return new T();
    } catch (...) {
        return nullptr;
    }
}
