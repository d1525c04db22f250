/*
 * Backs the task allocator with the C heap, raising zero-size requests to one byte so that a
 * successful call does not return null for size zero.
 */
#include "platform/com/taskmem.h"

#include <cstdlib>
#include <cstring>

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

LPOLESTR CoTaskMemStrDup(const char16_t* text, SIZE_T length)
{
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    // The copy is skipped for length zero, so an empty duplicate never reads from `text`.
    if (length) std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = u'\0';
    return copy;
}
