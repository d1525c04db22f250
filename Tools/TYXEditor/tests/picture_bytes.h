// Picture files for the tests of the Product's pictures: an image encoded in
// memory, and bytes written to and read back from a file.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/text.h"

namespace editor_test {

// A picture of one colour in the format ("PNG", "JPEG").
inline std::vector<uint8_t> ImageBytes(int width, int height, const QColor& colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return {data.begin(), data.end()};
}

inline void WriteBytes(const std::u16string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(Utf16ToUtf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::u16string& path)
{
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace editor_test
