// CRC-32 against zlib's, in every form this processor can run.
#include "storage/crc32.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::uint32_t ZlibCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    // zlib takes at most 4 GiB - 1 bytes per call; the buffers here are smaller.
    return static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

const char* Name(Crc32Form f)
{
    switch (f) {
    case Crc32Form::kTable:
        return "table";
    case Crc32Form::kClmul:
        return "clmul";
    default:
        return "vpclmul";
    }
}

class Crc32Forms : public ::testing::TestWithParam<Crc32Form> {
protected:
    void SetUp() override
    {
        if (!Crc32FormSupported(GetParam())) GTEST_SKIP() << Name(GetParam()) << " not on this processor";
    }
};

// Every length up to 4096 (all the fold widths and tails), each from a
// start that moves through 64 byte offsets, and continuing a CRC that is not 0.
TEST_P(Crc32Forms, EqualsZlibOnEveryLengthAndOffset)
{
    const auto data = RandomBytes(4096 + 64, 1);
    for (std::size_t n = 0; n <= 4096; ++n) {
        const std::uint8_t* p = data.data() + (n * 7) % 64;
        ASSERT_EQ(Crc32UpdateWith(GetParam(), 0, p, n), ZlibCrc(0, p, n)) << "length " << n;
        const std::uint32_t prior = static_cast<std::uint32_t>(n * 0x9E3779B9u);
        ASSERT_EQ(Crc32UpdateWith(GetParam(), prior, p, n), ZlibCrc(prior, p, n)) << "length " << n;
    }
}

// A few MiB from an odd start, whole and in uneven pieces.
TEST_P(Crc32Forms, EqualsZlibOnMebibytesAndInPieces)
{
    const auto data = RandomBytes((3 << 20) + 101, 2);
    const std::uint8_t* p = data.data() + 5;
    const std::size_t n = data.size() - 5;
    const std::uint32_t expected = ZlibCrc(0, p, n);
    EXPECT_EQ(Crc32UpdateWith(GetParam(), 0, p, n), expected);
    std::uint32_t crc = 0;
    std::size_t done = 0;
    for (std::size_t piece = 1; done < n; piece = piece * 3 + 1) {
        const std::size_t take = std::min(piece, n - done);
        crc = Crc32UpdateWith(GetParam(), crc, p + done, take);
        done += take;
    }
    EXPECT_EQ(crc, expected);
}

INSTANTIATE_TEST_SUITE_P(AllForms, Crc32Forms,
                         ::testing::Values(Crc32Form::kTable, Crc32Form::kClmul, Crc32Form::kVpclmul),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST(Crc32, CheckValueNullAndEmpty)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(check.size(), check.data()), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, check.data()), 0u);
    EXPECT_EQ(Crc32(5, nullptr), 0u);
    EXPECT_EQ(Crc32Update(0x1234u, nullptr, 5), 0x1234u);
    EXPECT_TRUE(Crc32FormSupported(Crc32BestForm()));
}

} // namespace
