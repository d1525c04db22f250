# The LZH coder against liblhasa's -lh1- decoder.
pkg_check_modules(LHASA REQUIRED IMPORTED_TARGET liblhasa)
tyx_bench(lzh DEPS storage PkgConfig::LHASA)
