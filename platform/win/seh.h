// Structured exceptions: the exception record and pointers that a Windows
// exception handler or translator receives, and the codes of the exceptions
// the processor and the system raise.
//
// Linux has no structured exceptions: nothing here raises them or turns
// signals into them. The records exist so that code written for them (an
// exception translator, the names of the codes) compiles and can be driven
// with records it is handed.
#pragma once

#include "platform/win/types.h"

inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

inline constexpr DWORD EXCEPTION_GUARD_PAGE = 0x80000001u;
inline constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
inline constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003u;
inline constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004u;
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
inline constexpr DWORD EXCEPTION_INVALID_HANDLE = 0xC0000008u;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u;
inline constexpr DWORD EXCEPTION_INVALID_DISPOSITION = 0xC0000026u;
inline constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
inline constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
inline constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
inline constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
inline constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092u;
inline constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
inline constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
inline constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
inline constexpr DWORD CONTROL_C_EXIT = 0xC000013Au;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;  // the exception this one was raised in, if any
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The processor state is opaque here: no code of this system reads it.
struct CONTEXT;
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
