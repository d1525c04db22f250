// The task allocator: memory that one side allocates and the other frees.
#pragma once

#include "platform/win/types.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
// A NUL-terminated copy of `text` in task memory, or nullptr when out of memory.
LPOLESTR CoTaskMemStrDup(const char16_t* text, SIZE_T length);
