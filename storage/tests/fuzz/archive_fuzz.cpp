// The archive reader on hostile data: objects (new ones and back references,
// nested, of two small classes), strings, global blocks and values, in an
// order the input chooses. Whatever is read must be freed completely, and an
// object graph that was read must write and read back to the same bytes.
//
// Input: one byte n, then n operation bytes, then the archive's bytes. With
// no operations the bytes are a text file instead: read, split into lines,
// records and values under both line rules, written and read back.
#include "platform/testing/fuzz.h"

#include <memory>
#include <vector>

#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "storage/archive.h"
#include "storage/persist.h"
#include "storage/stream_archive.h"
#include "storage/text_file.h"

namespace {

class CFuzzLeaf : public CPersistObj {
    TYX_DECLARE_PERSIST(CFuzzLeaf)
public:
    void Serialize(CArchiveBase& ar) override
    {
        CPersistObj::Serialize(ar);
        if (ar.IsStoring()) {
            ar.Write(word);
            ar.Write(value);
            ar.WriteString(text);
        } else {
            ar.Read(word);
            ar.Read(value);
            ar.ReadString(text);
        }
    }
    WORD word = 0;
    double value = 0;
    std::u16string text;
};
TYX_IMPLEMENT_PERSIST(CFuzzLeaf, 1, 0)

// Slots of objects; it owns those that were new where it read them.
class CFuzzNode : public CPersistObj {
    TYX_DECLARE_PERSIST(CFuzzNode)
public:
    void Serialize(CArchiveBase& ar) override
    {
        CPersistObj::Serialize(ar);
        if (ar.IsStoring()) {
            ar.Write(static_cast<DWORD>(slots.size()));
            for (CPersistObj* p : slots)
                ar.WriteObject(p);
            return;
        }
        DWORD n = 0;
        ar.Read(n);
        for (DWORD i = 0; i < n; ++i) {
            CPersistObj* p = nullptr;
            bool created = false;
            ar.ReadObjectChecked(p, nullptr, &created);
            if (created) owned.emplace_back(p);
            slots.push_back(p);
        }
    }
    std::vector<CPersistObj*> slots;
    std::vector<std::unique_ptr<CPersistObj>> owned;
};
TYX_IMPLEMENT_PERSIST(CFuzzNode, 1, 0)

ComPtr<IStream> StreamOn(const void* data, std::size_t size)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    ULONG n = 0;
    if (size) s->Write(data, static_cast<ULONG>(size), &n);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    return s;
}

std::string Written(const CPersistObj* obj)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    {
        CStreamArchive ar(CArchiveBase::store, s.Get());
        ar.WriteObject(obj);
    }
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s.Get(), &h);
    const auto* p = static_cast<const char*>(GlobalLock(h));
    std::string out(p, GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

// Write, read again, write again: the two writes agree.
void CheckRoundTrip(const CPersistObj* obj)
{
    const std::string first = Written(obj);
    auto s = StreamOn(first.data(), first.size());
    CStreamArchive ar(CArchiveBase::load, s.Get());
    CPersistObj* again = nullptr;
    ar.ReadObject(again);  // must not throw: it is our own output
    std::unique_ptr<CPersistObj> own(again);
    TYX_FUZZ_CHECK(Written(again) == first);
}

void CheckText(std::string_view bytes)
{
    auto s = StreamOn(bytes.data(), bytes.size());
    CCsvFile csv;
    TYX_FUZZ_CHECK(csv.LoadFromStream(s.Get()));
    const std::u16string text = csv.GetText();
    TYX_FUZZ_CHECK(!text.empty() && text.back() == u'\n');
    TYX_FUZZ_CHECK(text.find(u'\0') == std::u16string::npos);
    for (auto rule : {CTextFile::LineRule::kTrimmed, CTextFile::LineRule::kEditor}) {
        csv.SetLineRule(rule);
        csv.Rewind();
        std::vector<std::u16string> fields;
        std::size_t records = 0;
        while (csv.ReadRecord(fields)) {
            for (const auto& f : fields)
                TYX_FUZZ_CHECK(!f.empty());
            TYX_FUZZ_CHECK(++records <= text.size());
        }
    }
    CConfigFile config;
    config.SetText(text);
    std::u16string key, value;
    std::size_t entries = 0;
    while (config.ReadEntry(key, value))
        TYX_FUZZ_CHECK(++entries <= text.size());
    LONG n = 0;
    config.GetLong(text.substr(0, 2), n);

    // Whatever was read is written so that it reads back the same.
    auto out = StreamOn(nullptr, 0);
    TYX_FUZZ_CHECK(csv.SaveToStream(out.Get()));
    out->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    CTextFile again;
    TYX_FUZZ_CHECK(again.LoadFromStream(out.Get()));
    TYX_FUZZ_CHECK(again.GetText() == text + u"\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tyx::fuzz::Input in(data, size);
    const std::size_t nOps = in.U8() % 17;
    const std::string_view ops = in.Bytes(nOps);
    const std::string_view rest = in.Rest();
    const SIZE_T blocksBefore = GlobalLiveBlockCount();
    if (nOps == 0) {
        CheckText(rest);
        TYX_FUZZ_CHECK(GlobalLiveBlockCount() == blocksBefore);
        return 0;
    }
    {
        auto stream = StreamOn(rest.data(), rest.size());
        CStreamArchive ar(CArchiveBase::load, stream.Get());
        std::vector<std::unique_ptr<CPersistObj>> owned;
        try {
            for (char op : ops) {
                switch (static_cast<unsigned char>(op) % 8) {
                case 0: {
                    CPersistObj* p = nullptr;
                    bool created = false;
                    ar.ReadObjectChecked(p, nullptr, &created);
                    if (created) owned.emplace_back(p);
                    if (p) CheckRoundTrip(p);
                    break;
                }
                case 1: {
                    CFuzzNode* node = nullptr;
                    bool created = false;
                    ar.ReadObjectAs(node, &created);
                    if (created) owned.emplace_back(node);
                    break;
                }
                case 2: {
                    std::u16string text;
                    ar.ReadString(text);
                    break;
                }
                case 3: {
                    char16_t buf[16];
                    ar.ReadString(buf, 16);
                    TYX_FUZZ_CHECK(std::char_traits<char16_t>::length(buf) < 16);
                    break;
                }
                case 4: {
                    HGLOBAL h = nullptr;
                    ar.ReadGlobal(h);
                    TYX_FUZZ_CHECK(h != nullptr);
                    GlobalFree(h);
                    break;
                }
                case 5: {
                    GUID g;
                    ar.ReadGuid(g);
                    break;
                }
                case 6: {
                    double d;
                    int i;
                    ar.Read(d);
                    ar.Read(i);
                    break;
                }
                default: {
                    WORD w;
                    BYTE b;
                    ar.Read(w);
                    ar.Read(b);
                    break;
                }
                }
            }
        } catch (const CArchiveBaseException&) {
        }
    }
    TYX_FUZZ_CHECK(GlobalLiveBlockCount() == blocksBefore);
    return 0;
}
