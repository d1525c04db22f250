// The class that the test server library serves.
#pragma once

#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_TestCounter{0x5D0C8E21, 0x7A4B, 0x4C1E, {0x9F, 0x30, 0x11, 0x2A, 0xB4, 0x6C, 0x05, 0xD7}};
inline constexpr const char16_t* kTestCounterProgId = u"TyxTest.Counter.1";
inline constexpr const char16_t* kTestCounterViProgId = u"TyxTest.Counter";

struct ITestCounter : IUnknown {
    static constexpr IID kIid{0x5D0C8E22, 0x7A4B, 0x4C1E, {0x9F, 0x30, 0x11, 0x2A, 0xB4, 0x6C, 0x05, 0xD7}};
    // Adds to the object's running total.
    virtual HRESULT Add(LONG amount, LONG* total) = 0;
    // The server library's count of live objects and locks.
    virtual HRESULT ModuleCount(LONG* count) = 0;

protected:
    ~ITestCounter() = default;
};

// The class of libclasslib.so: a library of built-in classes with no server
// exports, as the object model's library is.
inline constexpr CLSID CLSID_TestBuiltIn{0x5D0C8E23, 0x7A4B, 0x4C1E, {0x9F, 0x30, 0x11, 0x2A, 0xB4, 0x6C, 0x05, 0xD7}};
// The class of libclasslibserver.so, a server library that brings
// libclasslib.so along.
inline constexpr CLSID CLSID_TestClassLibServer{
    0x5D0C8E24, 0x7A4B, 0x4C1E, {0x9F, 0x30, 0x11, 0x2A, 0xB4, 0x6C, 0x05, 0xD7}};
