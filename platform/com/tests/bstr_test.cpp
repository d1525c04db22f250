/*
 * Checks the BSTR functions and the BStr owner against the layout the tests read directly: a
 * four-byte byte count before the characters, a NUL after them, null treated as the empty string,
 * and lengths that are too large refused with null.
 */
#include "platform/com/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>

using com::BStr;
using com::ViewOf;

TEST(Bstr, LengthsAndTerminator)
{
    BSTR s = SysAllocString(u"Leuchte");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 7u);
    EXPECT_EQ(SysStringByteLen(s), 14u);
    EXPECT_EQ(s[7], u'\0');
    DWORD prefix;
    // The four bytes before the first character hold the length in bytes, not characters: 7
    // characters give 14.
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 14u);
    SysFreeString(s);
}

TEST(Bstr, EmbeddedNulsCountAndSurviveCopies)
{
    const char16_t text[] = {u'a', u'\0', u'b', u'\0', u'c'};
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(ViewOf(s), std::u16string_view(text, 5));

    BStr owner = BStr::Attach(s);
    BSTR copy = nullptr;
    ASSERT_EQ(owner.CopyTo(&copy), S_OK);
    EXPECT_NE(copy, s);
    EXPECT_EQ(ViewOf(copy), std::u16string_view(text, 5));
    SysFreeString(copy);
}

TEST(Bstr, NullCountsAsEmptyEverywhere)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(ViewOf(nullptr).empty());
    SysFreeString(nullptr);

    // The empty string itself is a real, terminated BSTR.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], u'\0');
    SysFreeString(empty);

    BStr none;
    BSTR copy = reinterpret_cast<BSTR>(1);
    // copy starts non-null, so the test proves that CopyTo writes null for an empty owner instead
    // of leaving the old value.
    EXPECT_EQ(none.CopyTo(&copy), S_OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(none.Empty());
}

TEST(Bstr, ByteLengthsMayBeOdd)
{
    // Three bytes hold one whole char16_t and half of another, so SysStringLen rounds down to 1
    // while the byte count stays 3.
    BSTR s = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u);
    EXPECT_EQ(std::memcmp(s, "abc", 3), 0);
    EXPECT_EQ(reinterpret_cast<const char*>(s)[3], '\0');
    EXPECT_EQ(s[2], u'\0');  // a whole NUL character after the last whole one
    SysFreeString(s);

    // A null source with a byte count gives zeroed storage: 4 bytes make two NUL characters.
    BSTR zeroed = SysAllocStringByteLen(nullptr, 4);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(zeroed[0], u'\0');
    EXPECT_EQ(zeroed[1], u'\0');
    SysFreeString(zeroed);
}

TEST(Bstr, ReallocationFromInsideTheOldString)
{
    BSTR s = SysAllocString(u"Downlight");
    // The source points into s itself, so "light" coming out intact shows the text is read before
    // the old block is replaced.
    ASSERT_TRUE(SysReAllocString(&s, s + 4));
    EXPECT_EQ(ViewOf(s), u"light");
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 3));
    EXPECT_EQ(ViewOf(s), u"igh");

    // A null text keeps the characters that fit and zeroes the rest.
    ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 5));
    EXPECT_EQ(ViewOf(s), std::u16string_view(u"igh\0\0", 5));
    // Shrinking to 2 characters cuts "igh" to "ig".
    ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 2));
    EXPECT_EQ(ViewOf(s), u"ig");

    // A null text frees the string and leaves null, while a null address to reallocate through is
    // refused with false.
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, LengthsBeyondTheCountAreRefused)
{
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
    BSTR s = SysAllocString(u"kept");
    // A refused reallocation returns false and keeps the old string untouched, as the next check
    // shows.
    EXPECT_FALSE(SysReAllocStringLen(&s, nullptr, 0x80000000u));
    EXPECT_EQ(ViewOf(s), u"kept");
    SysFreeString(s);
}

TEST(Bstr, OwnerMovesAndResets)
{
    BStr a(u"Pendelleuchte");
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(a.Length(), 13u);
    BStr b = std::move(a);
    // Moving leaves the source owning nothing, so only b frees the string.
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.View(), u"Pendelleuchte");
    a = std::move(b);
    EXPECT_EQ(a.View(), u"Pendelleuchte");

    // The text round-trips through UTF-8 in both directions; its five characters take more bytes
    // in UTF-8 than in UTF-16.
    ASSERT_EQ(a.AssignUtf8("Größe"), S_OK);
    EXPECT_EQ(a.View(), u"Größe");
    EXPECT_EQ(a.Utf8(), "Größe");

    // Detach hands over the string without freeing it. Storing it back through
    // ReleaseAndGetAddressOf gives ownership back to the owner, so nothing leaks.
    BSTR raw = a.Detach();
    EXPECT_EQ(a.Get(), nullptr);
    *a.ReleaseAndGetAddressOf() = raw;  // as an out-parameter would
    EXPECT_EQ(a.View(), u"Größe");
}
