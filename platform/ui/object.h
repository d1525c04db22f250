// The root object of the framework's classes, with the run-time class that
// answers IsKindOf and creates objects by class (frames, views, documents,
// property pages).
#pragma once

#include <memory>

#include "platform/win/types.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName = nullptr;
    int m_nObjectSize = 0;
    UINT m_wSchema = 0xFFFF;
    std::unique_ptr<CObject> (*m_pfnCreateObject)() = nullptr;  // null: not creatable
    const CRuntimeClass* m_pBaseClass = nullptr;

    // Null when the class was not declared creatable.
    std::unique_ptr<CObject> CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* rtc) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                         \
public:                                                     \
    static const CRuntimeClass* GetThisClass();             \
    const CRuntimeClass* GetRuntimeClass() const override;

// The constructor may be protected, as the framework's classes declare it:
// the creating function is a member and so may call it.
#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static std::unique_ptr<CObject> CreateObject();

#define TYX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, create)                                    \
    const CRuntimeClass* class_name::GetThisClass()                                                 \
    {                                                                                               \
        static const CRuntimeClass rtc{#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF,   \
                                       create, RUNTIME_CLASS(base_name)};                           \
        return &rtc;                                                                                \
    }                                                                                               \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

// Casts down the class tree: null when the object is of another kind.
#define DYNAMIC_DOWNCAST(class_name, object) (ui::DynamicDowncast<class_name>(object))
// The caller knows the kind.
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

#define IMPLEMENT_DYNAMIC(class_name, base_name) TYX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)                                                  \
    std::unique_ptr<CObject> class_name::CreateObject() { return std::unique_ptr<CObject>(new class_name); } \
    TYX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, &class_name::CreateObject)

namespace ui {

// The object as T when it is of that kind, else null.
template <class T>
T* DynamicDowncast(CObject* object)
{
    return object && object->IsKindOf(RUNTIME_CLASS(T)) ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* DynamicDowncast(const CObject* object)
{
    return object && object->IsKindOf(RUNTIME_CLASS(T)) ? static_cast<const T*>(object) : nullptr;
}

// Creates an object of a creatable class that must derive from T; null when
// the class is not creatable or not of that kind.
template <class T>
std::unique_ptr<T> CreateObjectAs(const CRuntimeClass* rtc)
{
    if (!rtc || !rtc->IsDerivedFrom(RUNTIME_CLASS(T)))
        return nullptr;
    std::unique_ptr<CObject> object = rtc->CreateObject();
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

}  // namespace ui
