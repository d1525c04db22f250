// The standard CRC-32 (ISO-HDLC, IEEE 802.3: the CRC of zlib and PNG):
// reflected polynomial 0xEDB88320, initial value and final exclusive or
// 0xFFFFFFFF.
//
// The work is done in one of several forms, chosen once per process from
// what the processor offers: carry-less multiplication folding 64 bytes per
// step with VPCLMULQDQ and AVX-512, 16 bytes per step with PCLMULQDQ, or
// tables eight bytes at a time on any processor. Every form gives the same
// value; tests and benchmarks call each one by name.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of `count` bytes; 0 for a null pointer.
std::uint32_t Crc32(std::size_t count, const void* bytes);

// Continues `crc` (the CRC of the bytes before, 0 to start) over `count`
// more bytes, as zlib's crc32() does.
std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t count);

enum class Crc32Form {
    kTable,   // slicing by eight, portable
    kClmul,   // PCLMULQDQ on 128-bit registers
    kVpclmul, // VPCLMULQDQ on 512-bit registers (AVX-512F)
};

// Whether this processor (and the operating system) can run the form.
bool Crc32FormSupported(Crc32Form form);
// The form Crc32 and Crc32Update use.
Crc32Form Crc32BestForm();
// Crc32Update in the given form, which must be supported.
std::uint32_t Crc32UpdateWith(Crc32Form form, std::uint32_t crc, const void* bytes, std::size_t count);

namespace crc32_detail {
// The forms on the working register (not inverted): the CRC of bytes is
// ~Raw(~crc, bytes).
std::uint32_t TableRaw(std::uint32_t state, const std::uint8_t* p, std::size_t n);
#if defined(__x86_64__)
std::uint32_t ClmulRaw(std::uint32_t state, const std::uint8_t* p, std::size_t n);
std::uint32_t VpclmulRaw(std::uint32_t state, const std::uint8_t* p, std::size_t n);
#endif
} // namespace crc32_detail
