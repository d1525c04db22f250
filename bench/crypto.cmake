# CRC-32 against zlib, libdeflate and ISA-L; IDEA in ECB against libgcrypt
# and Botan.
find_package(ZLIB REQUIRED)
pkg_check_modules(TYX_BENCH_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(TYX_BENCH_ISAL REQUIRED IMPORTED_TARGET libisal)
pkg_check_modules(TYX_BENCH_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(TYX_BENCH_BOTAN REQUIRED IMPORTED_TARGET botan-2)
tyx_bench(crc32 DEPS storage ZLIB::ZLIB PkgConfig::TYX_BENCH_DEFLATE PkgConfig::TYX_BENCH_ISAL)
tyx_bench(idea DEPS storage PkgConfig::TYX_BENCH_GCRYPT PkgConfig::TYX_BENCH_BOTAN)
