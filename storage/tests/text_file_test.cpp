// Text, configuration and CSV files.
#include "storage/text_file.h"

#include <gtest/gtest.h>


#include "platform/testing/processor_time.h"
#include "storage/file_archive.h"
#include "storage_test_util.h"

using storage_test::Bytes;
using storage_test::Contents;
using storage_test::MemoryStream;

namespace {

std::vector<std::u16string> AllLines(CTextFile& f)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    while (f.ReadLine(line))
        lines.push_back(line);
    return lines;
}

using Lines = std::vector<std::u16string>;

TEST(TextLines, TrimmedRule)
{
    const struct {
        std::u16string text;
        Lines want;
    } cases[] = {
        {u"a\r\nb\r\n", {u"a", u"b"}},
        {u"  a \t\nlast ", {u"a", u"last "}},  // the rest after the last LF is not trimmed
        {u"\n\n", {u"", u""}},                 // blank lines are lines
        {u"a\rb\n", {u"a\rb"}},                // CR inside a line stays
        {u"\u00a0x\u3000\n", {u"x"}},          // Unicode spaces count as white space
        {u"", {}},
    };
    for (const auto& c : cases) {
        CTextFile f;
        f.SetText(c.text);
        EXPECT_EQ(AllLines(f), c.want);
    }
}

TEST(TextLines, EditorRule)
{
    const struct {
        std::u16string text;
        Lines want;
    } cases[] = {
        {u"a\r\nb\r\n", {u"a\r", u"b\r"}},   // a CR right before LF stays in the line
        {u"a\rb\nc", {u"a", u"b", u"c"}},    // a CR with text after it ends a line
        {u"a\rb", {u"a\rb"}},                // ... but only when an LF follows
        {u"  a \n", {u"  a "}},              // nothing is trimmed
        {u"\n", {u""}},
    };
    for (const auto& c : cases) {
        CTextFile f;
        f.SetLineRule(CTextFile::LineRule::kEditor);
        f.SetText(c.text);
        EXPECT_EQ(AllLines(f), c.want);
        std::u16string line = u"stale";
        EXPECT_FALSE(f.ReadLine(line));
        EXPECT_EQ(line, u"");
    }
}

// A file of a million LF lines is read in one pass under either rule (a
// search for a CR past the line's end made it take minutes).
TEST(TextLines, ManyLinesReadInOnePass)
{
    std::u16string text;
    for (int i = 0; i < 1'000'000; ++i) text += u"x\n";
    for (auto rule : {CTextFile::LineRule::kTrimmed, CTextFile::LineRule::kEditor}) {
        CTextFile f;
        f.SetLineRule(rule);
        f.SetText(text);
        const double start = tyx::testing::ProcessorSeconds();
        std::size_t lines = 0;
        std::u16string line;
        while (f.ReadLine(line)) ++lines;
        EXPECT_EQ(lines, 1'000'000u);
        EXPECT_LT(tyx::testing::ProcessorSeconds() - start, 20.0);
    }
}

TEST(TextLines, WriteLineAndModifiedFlag)
{
    CTextFile f;
    EXPECT_FALSE(f.IsModified());
    f.WriteLine(u" a ");
    f.WriteLine(u"b");
    EXPECT_EQ(f.GetText(), u"\na\nb\n");
    EXPECT_TRUE(f.IsModified());
    f.Rewind();
    EXPECT_EQ(AllLines(f), (Lines{u"", u"a", u"b"}));
    auto s = MemoryStream();
    EXPECT_TRUE(f.SaveToStream(s.Get()));
    EXPECT_FALSE(f.IsModified());
}

TEST(TextHelpers, TrimSplitAndKeyValue)
{
    std::u16string t = u" \t x y \r\n";
    Trim(t);
    EXPECT_EQ(t, u"x y");
    t = u"   ";
    Trim(t);
    EXPECT_EQ(t, u"");

    std::vector<std::u16string> pieces{u"kept"};
    EXPECT_EQ(SplitString(u";a;;b;", u';', pieces), 3u);
    EXPECT_EQ(pieces, (Lines{u"kept", u"a", u"b"}));

    const struct {
        std::u16string line;
        bool ok;
        std::u16string key, value;
    } cases[] = {
        {u"k=v", true, u"k", u"v"},      {u"k = v ", true, u"k ", u" v "}, {u"=v", false, u"", u"v"},
        {u"k=", false, u"k", u""},      {u"kv", false, u"", u""},        {u"a=b=c", true, u"a", u"b=c"},
    };
    for (const auto& c : cases) {
        std::u16string key, value;
        EXPECT_EQ(SplitKeyValue(c.line, key, value), c.ok) << Utf16ToUtf8(c.line);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ConfigFile, ValueLookup)
{
    CConfigFile f;
    f.SetText(u"a=1\r\nb=2\r\nxa=5\nn= -42x\nbig=99999999999\nnone=abc\nlast=end");
    const struct {
        std::u16string key;
        bool found;
        std::u16string value;
    } values[] = {
        {u"b", true, u"2"},    {u"a", true, u"1"},      {u"xa", true, u"5"}, {u"last", true, u"end"},
        {u"n", true, u" -42x"}, {u"missing", false, u""},
    };
    for (const auto& c : values) {
        std::u16string v;
        EXPECT_EQ(f.GetValue(c.key, v), c.found) << Utf16ToUtf8(c.key);
        EXPECT_EQ(v, c.value) << Utf16ToUtf8(c.key);
    }
    // The key is found anywhere: inside a longer key too.
    CConfigFile g;
    g.SetText(u"xa=5");
    std::u16string v;
    EXPECT_TRUE(g.GetValue(u"a", v));
    EXPECT_EQ(v, u"5");

    const struct {
        std::u16string key;
        LONG want;
    } numbers[] = {{u"a", 1}, {u"n", -42}, {u"big", 2147483647}, {u"none", 0}};
    for (const auto& c : numbers) {
        LONG n = 7;
        EXPECT_TRUE(f.GetLong(c.key, n));
        EXPECT_EQ(n, c.want) << Utf16ToUtf8(c.key);
    }
    LONG n = 7;
    EXPECT_FALSE(f.GetLong(u"zzz", n));
    EXPECT_EQ(n, 7);

    // The "=" is the first one at or after the key, wherever that is.
    const struct {
        std::u16string text, key;
        bool found;
        std::u16string value;
    } texts[] = {
        {u"b\nx=1\n", u"b", true, u"1"},   // on a later line
        {u"=1\nb\n", u"b", false, u""},    // one before the key does not count
        {u"k=", u"k", true, u""},          // at the very end: an empty value
        {u"a = 1 \rb", u"a", true, u" 1 "}, // untrimmed, up to the CR
    };
    for (const auto& c : texts) {
        CConfigFile t;
        t.SetText(c.text);
        std::u16string value;
        EXPECT_EQ(t.GetValue(c.key, value), c.found) << Utf16ToUtf8(c.text);
        EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
    }
}

TEST(ConfigFile, EntriesLineByLine)
{
    CConfigFile f;
    f.SetText(u"k1=v1\nplain\n k2 = v2 \n");
    std::u16string key, value;
    ASSERT_TRUE(f.ReadEntry(key, value));
    EXPECT_EQ(key + u"|" + value, u"k1|v1");
    ASSERT_TRUE(f.ReadEntry(key, value));  // no "=": nothing left from before
    EXPECT_EQ(key + u"|" + value, u"|");
    ASSERT_TRUE(f.ReadEntry(key, value));
    EXPECT_EQ(key + u"|" + value, u"k2 | v2");
    EXPECT_FALSE(f.ReadEntry(key, value));
}

TEST(CsvFile, Records)
{
    const struct {
        std::u16string separators;  // null: the default set
        bool editor;
        std::u16string text;
        std::vector<Lines> want;
    } cases[] = {
        {u"", false, u"1\t\t2\n", {{u"1", u"2"}}},
        {u"", false, u"\n\t\n", {{}, {}}},
        {u" \t", false, u"  380  0.5 \r\n390\t0.25", {{u"380", u"0.5"}, {u"390", u"0.25"}}},
        {u" \t", true, u" 380 0.5\r400 1\r\n", {{u"380", u"0.5"}, {u"400", u"1"}}},
        {u";", false, u";a;;b;\n", {{u"a", u"b"}}},
        {u";", false, u" a;b ", {{u" a", u"b "}}},  // a last line without LF is not trimmed ...
        {u";", true, u" a;b ", {{u"a", u"b"}}},     // ... but the editor trims every record
    };
    for (const auto& c : cases) {
        CCsvFile f;
        if (!c.separators.empty()) f.SetSeparators(c.separators);
        if (c.editor) f.SetLineRule(CTextFile::LineRule::kEditor);
        f.SetText(c.text);
        std::vector<Lines> got;
        Lines fields{u"stale"};
        while (f.ReadRecord(fields))
            got.push_back(fields);
        EXPECT_EQ(got, c.want) << Utf16ToUtf8(c.text);
        EXPECT_TRUE(fields.empty());
    }
    CCsvFile f;
    EXPECT_EQ(f.GetSeparators(), u"\t\r\n");
    f.SetSeparators(u",");
    EXPECT_EQ(f.GetSeparators(), u",\r\n");
}

class TextEncoding : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    storage_test::TempDir dir;
};

TEST_F(TextEncoding, AnsiFilesAreWindows1252)
{
    dir.Put("a.txt", "a=1\r\nb=2\r\n\xE9\x80\x81\xFF");
    CConfigFile f(dir.Wide("a.txt"));
    EXPECT_FALSE(f.IsUnicode());
    EXPECT_EQ(f.GetText(), u"a=1\r\nb=2\r\n\u00e9\u20ac\u0081\u00ff\n");
    std::u16string v;
    EXPECT_TRUE(f.GetValue(u"b", v));
    EXPECT_EQ(v, u"2");
    LONG n = 0;
    EXPECT_TRUE(f.GetLong(u"a", n));
    EXPECT_EQ(n, 1);

    // Saved again: the same bytes and the LF the load added.
    EXPECT_TRUE(f.Save(dir.Wide("b.txt")));
    EXPECT_EQ(dir.Get("b.txt"), "a=1\r\nb=2\r\n\xE9\x80\x81\xFF\n");
    // Text after a zero byte is not part of the text.
    dir.Put("z.txt", std::string("ab\0cd", 5));
    CTextFile z(dir.Wide("z.txt"));
    EXPECT_EQ(z.GetText(), u"ab\n");
}

TEST_F(TextEncoding, WhatALoadTakesFromTheBytes)
{
    const struct {
        const char* what;
        std::string bytes;
        bool startUnicode;  // the object's mark before the load
        std::u16string text;
        WORD mark;
    } cases[] = {
        {"empty file", "", false, u"\n", 0},
        {"one byte", "\xFF", false, u"\u00ff\n", 0},
        {"mark only", Bytes({0xFF, 0xFE}), false, u"\n", 0xFEFF},
        {"zero unit ends the text", Bytes({0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}), false, u"a\n", 0xFEFF},
        {"ANSI keeps the mark it had", "x", true, u"x\n", 0xFEFF},
    };
    for (const auto& c : cases) {
        CTextFile f;
        f.SetUnicode(c.startUnicode);
        f.SetText(u"old");
        ASSERT_TRUE(f.LoadFromStream(MemoryStream(c.bytes).Get())) << c.what;
        EXPECT_EQ(f.GetText(), c.text) << c.what;
        EXPECT_EQ(f.GetByteOrderMark(), c.mark) << c.what;
        EXPECT_FALSE(f.IsModified()) << c.what;
    }
}

TEST_F(TextEncoding, Utf16BothByteOrders)
{
    CTextFile f;
    f.SetUnicode(true);
    const std::u16string text = u"Lampe \u4e2d\U0001F4A1\r\nzwei";
    f.SetText(text);
    auto s = MemoryStream();
    ASSERT_TRUE(f.SaveToStream(s.Get()));
    EXPECT_EQ(Contents(s.Get()).substr(0, 4), Bytes({0xFF, 0xFE, 'L', 0}));
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    CTextFile g;
    ASSERT_TRUE(g.LoadFromStream(s.Get()));
    EXPECT_EQ(g.GetText(), text + u"\n");
    EXPECT_EQ(g.GetByteOrderMark(), 0xFEFF);

    // A big-endian file reads as its text and is written back big-endian.
    dir.Put("be.txt", Bytes({0xFE, 0xFF, 0, 'h', 0x20, 0xAC}));
    CTextFile be(dir.Wide("be.txt"));
    EXPECT_EQ(be.GetText(), u"h\u20ac\n");
    EXPECT_EQ(be.GetByteOrderMark(), 0xFFFE);
    ASSERT_TRUE(be.Save(dir.Wide("be2.txt")));
    EXPECT_EQ(dir.Get("be2.txt"), Bytes({0xFE, 0xFF, 0, 'h', 0x20, 0xAC, 0, '\n'}));

    // An odd last byte and a lone surrogate do not upset the reader.
    dir.Put("odd.txt", Bytes({0xFF, 0xFE, 0x00, 0xD8, 'x', 0, 'y'}));
    CTextFile odd(dir.Wide("odd.txt"));
    EXPECT_EQ(odd.GetText(), std::u16string(u"\xD800xy\n"));

    WORD mark = 0xFEFF, other = 0xFFFE, none = 0x4141;
    EXPECT_TRUE(CTextFile::HasByteOrderMark(&mark));
    EXPECT_TRUE(CTextFile::HasByteOrderMark(&other));
    EXPECT_FALSE(CTextFile::HasByteOrderMark(&none));
}

TEST_F(TextEncoding, TextBeyondAnsiIsSavedAsUtf16)
{
    CTextFile f;
    f.SetText(u"Zhōngwén \u4e2d\u6587 \U0001F600 \u00e9");
    ASSERT_TRUE(f.Save(dir.Wide("u.txt")));
    EXPECT_TRUE(f.IsUnicode());
    EXPECT_EQ(dir.Get("u.txt").substr(0, 2), Bytes({0xFF, 0xFE}));
    CTextFile g(dir.Wide("u.txt"));
    EXPECT_EQ(g.GetText(), f.GetText() + u"\n");

    // "ÿþ" in ANSI would be taken for a mark when read again.
    CTextFile m;
    m.SetText(u"\u00ff\u00fe!");
    ASSERT_TRUE(m.Save(dir.Wide("m.txt")));
    CTextFile n(dir.Wide("m.txt"));
    EXPECT_EQ(n.GetText(), u"\u00ff\u00fe!\n");
}

TEST_F(TextEncoding, FailuresAreFalseAndKeepTheText)
{
    CTextFile f;
    f.SetText(u"keep");
    EXPECT_FALSE(f.Load(dir.Wide("missing.txt")));
    EXPECT_EQ(f.GetText(), u"keep");
    EXPECT_FALSE(f.Save(dir.Wide("no/folder/x.txt")));
    EXPECT_FALSE(f.LoadFromStream(nullptr));
    CTextFile missing(dir.Wide("missing.txt"));
    EXPECT_EQ(missing.GetText(), u"");

    // A stream that does not stand at its start cannot give its whole length.
    auto s = MemoryStream("abc");
    s->Seek(ToLargeInteger(1), STREAM_SEEK_SET, nullptr);
    EXPECT_FALSE(f.LoadFromStream(s.Get()));
    EXPECT_EQ(f.GetText(), u"keep");

    // Saving without truncation over a longer file keeps its tail.
    dir.Put("long.txt", "0123456789");
    f.SetText(u"ab");
    EXPECT_TRUE(f.Save(dir.Wide("long.txt"), false));
    EXPECT_EQ(dir.Get("long.txt"), "ab23456789");
}

} // namespace
