// The TYX compound file and the storage form of each kind.
//
// Each object is one storage: a "Members" stream of tagged values (name,
// type, length, value: readers skip names they do not know), streams for
// what is not a plain member, and a sub-storage per child. All numbers are
// little-endian; texts are UTF-16LE with a character count.
#include "luminaire/tyx_file.h"

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknwn.h"
#include "platform/stg/stg.h"
#include "platform/win/file.h"
#include "platform/win/guid.h"
#include "platform/win/text.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace luminaire {
namespace {

// Malformed bytes and broken structure found by the readers below are reported with this one code.
constexpr HRESULT kCorrupt = STG_E_DOCFILECORRUPT;
// Nothing this format writes comes near it; a larger stream is refused
// before it is read into memory.
constexpr size_t kMaxStreamBytes = size_t(512) << 20;
// The first four bytes of every Members stream, written little-endian; a stream that does not open
// with them is damage.
constexpr uint32_t kMagic = 0x4D585954;  // "TYXM"

// What one load may build in memory beyond the bytes it reads: a record
// of a few bytes can stand for a model struct of hundreds, so counts that
// each fit their stream could still add up to far more than the file.
constexpr size_t kMaxModelBytes = kMaxLoadModelBytes;
// Model bytes left for the current load on this thread. LoadChecked sets it to kMaxModelBytes
// before each load, and Charge draws it down.
thread_local size_t tBudgetLeft = 0;
// Set when a charge did not fit and kept until the next load, so every later charge of that load
// fails too. LoadChecked then reports the load as too large, whatever code the read returned.
thread_local bool tOverBudget = false;

// Draws count * each bytes from the budget, or refuses without drawing anything. The test divides
// instead of multiplying so that a huge count cannot wrap. With 100 bytes left and each at 24, a
// count of 4 is taken (96 bytes) and a count of 5 is refused, since 5 > 100 / 24 = 4. A zero each
// fits unless the load is already over.
bool Charge(size_t count, size_t each)
{
    if (tOverBudget || (each && count > tBudgetLeft / each)) {
        tOverBudget = true;
        return false;
    }
    tBudgetLeft -= count * each;
    return true;
}
// Added to each Texts entry's own size, both here and in ReadBack, so the save-time estimate and
// the load-time charge agree.
constexpr size_t kMapEntry = 64;  // a map node beyond its value

// The member whose text is longer than the objects take (kMaxTextLength),
// refused before it is copied; null while none is.
thread_local const char* tTooLong = nullptr;

// Passes lengths up to kMaxTextLength. A longer one is refused, and the first such member name of
// the load is kept for the message LoadTyxStorage builds.
bool TextFits(const char* member, size_t length)
{
    if (length <= kMaxTextLength) return true;
    if (!tTooLong) tTooLong = member;
    return false;
}

// STGM_CREATE replaces an element of the same name left by an earlier save.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Type tag of each member record. MemberReader compares it with the type the visitor asks for, so
// a member read as another type is damage. These values are written into files.
enum : uint8_t {
    kString = 1,
    kInt32 = 2,
    kUInt32 = 3,
    kDouble = 4,
    kVector = 5,
    kTexts = 6,
    kDoubles = 7,
    kRotationAxis = 8,
};

// ---- bytes ----

class Out {
public:
    // Everything written so far; callers take it whole once the record or stream is complete.
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    // Low byte first throughout, and wider values are built from two narrower halves, so
    // 0x12345678 becomes 78 56 34 12.
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Writes the double's bit pattern as two 32-bit halves, low half first, so F64 in In reads
    // back the same bits.
    void F64(double v)
    {
        const uint64_t u = std::bit_cast<uint64_t>(v);
        U32(static_cast<uint32_t>(u));
        U32(static_cast<uint32_t>(u >> 32));
    }
    void Chars(std::u16string_view s)
    {
        for (char16_t c : s) U16(c);
    }
    // A counted text.
    void Str(std::u16string_view s)
    {
        U32(static_cast<uint32_t>(s.size()));
        Chars(s);
    }
    void Raw(std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Overwrites four bytes already written, to fill in a record length once its payload is known;
    // at must lie at least four bytes before the end.
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Reads from a byte range; every read past its end fails and keeps failing.
class In {
public:
    // Holds only a view: the bytes must outlive the reader and every span Raw returns.
    explicit In(std::span<const uint8_t> b) : b_(b) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == b_.size(); }
    size_t Left() const { return b_.size() - pos_; }
    void Fail() { ok_ = false; }

    // After a failure every read returns zero and consumes nothing, so callers may read a whole
    // record and check Ok once at the end.
    uint8_t U8() { return Take(1) ? b_[pos_ - 1] : 0; }
    uint16_t U16()
    {
        if (!Take(2)) return 0;
        return static_cast<uint16_t>(b_[pos_ - 2] | (b_[pos_ - 1] << 8));
    }
    // If the first half fails, U16 stays failed and the second half is zero too.
    uint32_t U32()
    {
        const uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double F64()
    {
        const uint64_t lo = U32();
        return std::bit_cast<double>(lo | (static_cast<uint64_t>(U32()) << 32));
    }
    // A count larger than the remaining bytes can hold is refused before resize, so a count read
    // from damaged bytes cannot allocate beyond the stream's size. With 10 bytes left, n = 6
    // fails.
    std::u16string Chars(size_t n)
    {
        std::u16string s;
        if (n > Left() / 2) {
            Fail();
            return s;
        }
        s.resize(n);
        for (auto& c : s) c = U16();
        return s;
    }
    // A counted text of a member; one longer than the objects take fails.
    std::u16string Str(const char* member)
    {
        // When U32 fails, n is zero and ok_ is false, so the length test is skipped and Chars(0)
        // returns an empty text.
        const uint32_t n = U32();
        if (ok_ && !TextFits(member, n)) {
            Fail();
            return {};
        }
        return Chars(n);
    }
    // The span points into the reader's bytes; nothing is copied.
    std::span<const uint8_t> Raw(size_t n)
    {
        if (!Take(n)) return {};
        return b_.subspan(pos_ - n, n);
    }

private:
    // Compares n with Left() rather than adding to pos_, so a huge n cannot wrap.
    bool Take(size_t n)
    {
        if (!ok_ || n > Left()) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// ---- streams and storages ----

HRESULT WriteStream(IStorage* stg, const char16_t* name, const std::vector<uint8_t>& bytes)
{
    // Writes in pieces of at most 1 MiB so that each count fits the ULONG Write takes. A write
    // shorter than asked is reported as a full medium.
    ComPtr<IStream> s;
    HRESULT hr = stg->CreateStream(name, kCreateMode, 0, 0, &s);
    if (FAILED(hr)) return hr;
    size_t done = 0;
    while (done < bytes.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 20));
        ULONG written = 0;
        hr = s->Write(bytes.data() + done, chunk, &written);
        if (FAILED(hr)) return hr;
        if (written != chunk) return STG_E_MEDIUMFULL;
        done += chunk;
    }
    return S_OK;
}

// S_FALSE when there is no such stream.
HRESULT ReadStream(IStorage* stg, const char16_t* name, std::vector<uint8_t>& bytes)
{
    ComPtr<IStream> s;
    HRESULT hr = stg->OpenStream(name, nullptr, kReadMode, 0, &s);
    if (hr == STG_E_FILENOTFOUND) return S_FALSE;
    if (FAILED(hr)) return hr;
    STATSTG st{};
    hr = s->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // The size the stream claims is refused before anything is read; the check inside the loop
    // also holds if more arrives than Stat said.
    if (st.cbSize.QuadPart > kMaxStreamBytes) return STG_E_DOCFILETOOLARGE;
    // Callers reuse one vector for several streams, so it is emptied first.
    bytes.clear();
    // Grows with what actually arrives, not with what the size claims.
    uint8_t buffer[65536];
    for (;;) {
        ULONG got = 0;
        hr = s->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
        if (bytes.size() + got > kMaxStreamBytes) return STG_E_DOCFILETOOLARGE;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return S_OK;
}

HRESULT CreateChild(IStorage* stg, const std::u16string& name, ComPtr<IStorage>& child)
{
    return stg->CreateStorage(name.c_str(), kCreateMode, 0, 0, &child);
}

// S_FALSE when there is no such storage.
HRESULT OpenChild(IStorage* stg, const std::u16string& name, ComPtr<IStorage>& child)
{
    // Only a missing storage becomes S_FALSE; other failures pass through unchanged.
    const HRESULT hr = stg->OpenStorage(name.c_str(), nullptr, kReadMode, nullptr, 0, &child);
    if (hr == STG_E_FILENOTFOUND) return S_FALSE;
    return hr;
}

// Builds names such as "LampData.3" from a base and a decimal index.
std::u16string Indexed(std::u16string_view base, size_t i)
{
    std::u16string s(base);
    s += u'.';
    for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
    return s;
}

// Removes what an earlier save left. Names starting with a control
// character ("\1Ole", "\1CompObj") belong to the container, not to us.
HRESULT ClearOwnElements(IStorage* stg)
{
    ComPtr<IEnumSTATSTG> e;
    HRESULT hr = stg->EnumElements(0, nullptr, 0, &e);
    if (FAILED(hr)) return hr;
    std::vector<std::u16string> names;
    STATSTG st{};
    // Names are gathered first and destroyed only after the enumerator is released, so no element
    // is destroyed while it is being enumerated. Each name the enumerator returns is freed with
    // CoTaskMemFree.
    while (e->Next(1, &st, nullptr) == S_OK) {
        if (st.pwcsName) {
            if (st.pwcsName[0] >= 0x20) names.emplace_back(st.pwcsName);
            CoTaskMemFree(st.pwcsName);
        }
    }
    e.Reset();
    for (const auto& n : names) {
        hr = stg->DestroyElement(n.c_str());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CheckClass(IStorage* stg, REFCLSID expected)
{
    CLSID clsid{};
    const HRESULT hr = ReadClassStg(stg, &clsid);
    if (FAILED(hr)) return hr;
    // A class other than the expected one gives kTyxForeignClass rather than kCorrupt, so callers
    // can tell a storage of another kind from a damaged one.
    return clsid == expected ? S_OK : kTyxForeignClass;
}

// ---- tagged members ----

class MemberWriter {
public:
    // Every Members stream starts with the magic and the format version; each call of the writer
    // then appends one record.
    MemberWriter()
    {
        out_.U32(kMagic);
        out_.U32(static_cast<uint32_t>(kTyxFormatVersion));
    }
    const std::vector<uint8_t>& Bytes() const { return out_.bytes; }

    // Each overload writes one record whose tag matches the one MemberReader expects for the same
    // C++ type. A string record holds only the units, its length coming from the record size.
    void operator()(const char* name, const std::u16string& v) { Record(name, kString, [&] { out_.Chars(v); }); }
    void operator()(const char* name, const int32_t& v) { Record(name, kInt32, [&] { out_.I32(v); }); }
    void operator()(const char* name, const uint32_t& v) { Record(name, kUInt32, [&] { out_.U32(v); }); }
    void operator()(const char* name, const double& v) { Record(name, kDouble, [&] { out_.F64(v); }); }
    void operator()(const char* name, const Vector3& v)
    {
        Record(name, kVector, [&] {
            out_.F64(v.x);
            out_.F64(v.y);
            out_.F64(v.z);
        });
    }
    // Per entry a 16-bit language, then a counted text; one entry holding "ab" gives 2 + 4 + 4 =
    // 10 payload bytes.
    void operator()(const char* name, const Texts& v)
    {
        Record(name, kTexts, [&] {
            for (const auto& [lang, text] : v) {
                out_.U16(lang);
                out_.Str(text);
            }
        });
    }
    void operator()(const char* name, const std::vector<double>& v)
    {
        Record(name, kDoubles, [&] {
            for (double d : v) out_.F64(d);
        });
    }
    // Arrays share the kDoubles tag with vectors; MemberReader requires exactly N doubles for
    // them.
    template <size_t N> void operator()(const char* name, const std::array<double, N>& v)
    {
        Record(name, kDoubles, [&] {
            for (double d : v) out_.F64(d);
        });
    }
    // An empty optional writes no record, which MemberReader turns back into an empty optional.
    void operator()(const char* name, const std::optional<std::vector<double>>& v)
    {
        if (v) (*this)(name, *v);
    }
    void operator()(const char* name, const RotationAxis& v)
    {
        Record(name, kRotationAxis, [&] {
            out_.I32(v.flag);
            for (double d : v.values) out_.F64(d);
        });
    }

private:
    // Record layout: the name's length (16 bits), the name's bytes, the type, a 32-bit payload
    // length, then the payload. The length is written as zero and patched once the payload is
    // known. For the name "Ab" holding an int32, the record is 2 + 2 + 1 + 4 + 4 = 13 bytes, with
    // a length field of 4.
    template <class F> void Record(std::string_view name, uint8_t type, F&& payload)
    {
        out_.U16(static_cast<uint16_t>(name.size()));
        for (char c : name) out_.U8(static_cast<uint8_t>(c));
        out_.U8(type);
        const size_t at = out_.bytes.size();
        out_.U32(0);
        payload();
        out_.PatchU32(at, static_cast<uint32_t>(out_.bytes.size() - at - 4));
    }
    Out out_;
};

// Parses a Members stream once into a map from name to typed payload; the visitor's calls then
// look each member up by name. The order in the stream does not matter, and names no visitor asks
// for are passed over. Result() keeps the first failure.
class MemberReader {
public:
    // Parses the stream; Result() tells whether it could.
    explicit MemberReader(const std::vector<uint8_t>& bytes)
    {
        In in(bytes);
        // A stream too short for the magic fails here as well, since U32 then returns zero.
        if (in.U32() != kMagic || !in.Ok()) {
            result_ = kCorrupt;
            return;
        }
        const uint32_t version = in.U32();
        // The high 16 bits hold the major version; a major of zero is damage.
        if (!in.Ok() || (version >> 16) == 0) {
            result_ = kCorrupt;
            return;
        }
        // A larger major than this code's is refused as newer. An equal or smaller major with any
        // minor is read, and members it lacks keep their defaults.
        if ((version >> 16) > (static_cast<uint32_t>(kTyxFormatVersion) >> 16)) {
            result_ = kTyxNewerVersion;
            return;
        }
        // A name or payload that runs past the end fails the reader and ends the loop, so a record
        // is only taken whole.
        while (in.Ok() && !in.AtEnd()) {
            const uint16_t n = in.U16();
            const auto nameBytes = in.Raw(n);
            const uint8_t type = in.U8();
            const uint32_t size = in.U32();
            const auto payload = in.Raw(size);
            if (!in.Ok()) break;
            std::string name(nameBytes.begin(), nameBytes.end());
            // A name present twice is damage. The payload spans point into bytes, so each loader
            // finishes with the reader before reusing that vector.
            if (!fields_.emplace(std::move(name), Field{type, payload}).second) in.Fail();  // twice the same
        }
        if (!in.Ok()) result_ = kCorrupt;
    }
    HRESULT Result() const { return result_; }
    bool Has(const char* name) const { return fields_.count(name) != 0; }

    void operator()(const char* name, std::u16string& v)
    {
        Read(name, kString, [&](In& in) {
            // A string takes the whole payload: its length in units is half the payload size, and
            // an odd byte left over fails. A too long text fails before any unit is copied.
            if (!TextFits(name, in.Left() / 2)) return in.Fail();
            v = in.Chars(in.Left() / 2);
            if (in.Left()) in.Fail();
        });
    }
    void operator()(const char* name, int32_t& v) { Read(name, kInt32, [&](In& in) { v = in.I32(); }); }
    void operator()(const char* name, uint32_t& v) { Read(name, kUInt32, [&](In& in) { v = in.U32(); }); }
    void operator()(const char* name, double& v) { Read(name, kDouble, [&](In& in) { v = in.F64(); }); }
    void operator()(const char* name, Vector3& v)
    {
        Read(name, kVector, [&](In& in) {
            v.x = in.F64();
            v.y = in.F64();
            v.z = in.F64();
        });
    }
    void operator()(const char* name, Texts& v)
    {
        Read(name, kTexts, [&](In& in) {
            // The entries read replace what the model held. Each entry is charged before its text
            // is read, and a language met twice is damage.
            v.clear();
            while (in.Ok() && !in.AtEnd()) {
                const LANGID lang = in.U16();
                if (!Charge(1, sizeof(Texts::value_type) + kMapEntry)) return in.Fail();
                std::u16string text = in.Str(name);
                if (in.Ok() && !v.emplace(lang, std::move(text)).second) in.Fail();
            }
        });
    }
    void operator()(const char* name, std::vector<double>& v)
    {
        Read(name, kDoubles, [&](In& in) {
            // A payload that is not a whole number of doubles is damage; an empty payload gives an
            // empty vector.
            if (in.Left() % 8) return in.Fail();
            v.resize(in.Left() / 8);
            for (double& d : v) d = in.F64();
        });
    }
    template <size_t N> void operator()(const char* name, std::array<double, N>& v)
    {
        Read(name, kDoubles, [&](In& in) {
            // The payload must hold exactly N doubles, N * 8 bytes.
            if (in.Left() != N * 8) return in.Fail();
            for (double& d : v) d = in.F64();
        });
    }
    void operator()(const char* name, std::optional<std::vector<double>>& v)
    {
        // Has decides here because Read leaves an absent member untouched, while the optional must
        // be emptied.
        if (!Has(name)) {
            v.reset();
            return;
        }
        std::vector<double> values;
        (*this)(name, values);
        v = std::move(values);
    }
    void operator()(const char* name, RotationAxis& v)
    {
        Read(name, kRotationAxis, [&](In& in) {
            v.flag = in.I32();
            // A payload longer or shorter than the flag and the values fails the AtEnd check in
            // Read.
            for (double& d : v.values) d = in.F64();
        });
    }

private:
    struct Field {
        uint8_t type;
        std::span<const uint8_t> payload;
    };
    // A member the stream lacks keeps its default (an older file); one of
    // another type, or with a payload of the wrong size, is damage.
    template <class F> void Read(const char* name, uint8_t type, F&& decode)
    {
        const auto it = fields_.find(name);
        // An absent member or an earlier failure leaves v untouched, so the first failure is the
        // one reported.
        if (it == fields_.end() || FAILED(result_)) return;
        if (it->second.type != type) {
            result_ = kCorrupt;
            return;
        }
        In in(it->second.payload);
        decode(in);
        // Every byte of the payload must be consumed; a payload too long for its type is damage,
        // just like a short one.
        if (!in.Ok() || !in.AtEnd()) result_ = kCorrupt;
    }
    // std::less<> lets find take a const char* without building a std::string.
    std::map<std::string, Field, std::less<>> fields_;
    HRESULT result_ = S_OK;
};

template <class M> void Visit(const M& m, MemberWriter& w)
{
    // VisitMembers is not const; the writer only reads.
    const_cast<M&>(m).VisitMembers(w);
}

// ---- counted records ----

void WriteAttached(Out& out, const AttachedFile& f)
{
    // The url as a counted text, then the file's bytes with no count: they run to the end of the
    // stream, so each attached file needs a stream of its own.
    out.Str(f.url);
    out.Raw(f.bytes);
}
bool ReadAttached(In& in, AttachedFile& f)
{
    f.url = in.Str("Url");
    // Every byte left is the file's content.
    const auto rest = in.Raw(in.Left());
    f.bytes.assign(rest.begin(), rest.end());
    return in.Ok();
}

// Layout: the property count, then per property its counted name, a text count and, per text, a
// language, a counted display and a counted text.
std::vector<uint8_t> WriteUserProperties(const UserProperties& props)
{
    Out out;
    out.U32(static_cast<uint32_t>(props.size()));
    for (const auto& p : props) {
        out.Str(p.name);
        out.U32(static_cast<uint32_t>(p.texts.size()));
        for (const auto& t : p.texts) {
            out.U16(t.language);
            out.Str(t.display);
            out.Str(t.text);
        }
    }
    return std::move(out.bytes);
}

bool ReadUserProperties(const std::vector<uint8_t>& bytes, UserProperties& props)
{
    In in(bytes);
    const uint32_t count = in.U32();
    // Each property needs at least 8 bytes, so a larger count cannot be real and is refused before
    // resize allocates; 80 bytes left allow at most 10.
    if (count > in.Left() / 8 || !Charge(count, sizeof(UserProperty))) return false;  // 8: a name and a text count
    props.resize(count);
    for (auto& p : props) {
        p.name = in.Str("UserProperty");
        const uint32_t texts = in.U32();
        // Each text needs at least 10 bytes: 2 for the language and 4 for each of its two counts.
        if (!in.Ok() || texts > in.Left() / 10 || !Charge(texts, sizeof(UserPropertyText))) return false;
        p.texts.resize(texts);
        for (auto& t : p.texts) {
            t.language = in.U16();
            t.display = in.Str("DisplayName");
            t.text = in.Str("Text");
        }
        if (!in.Ok()) return false;
    }
    // Bytes after the last property are damage too.
    return in.Ok() && in.AtEnd();
}

// ---- the kinds ----

HRESULT SaveMembers(IStorage* stg, const MemberWriter& w) { return WriteStream(stg, u"Members", w.Bytes()); }

// Reads "Members"; damage when it is missing.
HRESULT ReadMembers(IStorage* stg, std::vector<uint8_t>& bytes)
{
    const HRESULT hr = ReadStream(stg, u"Members", bytes);
    // Every kind that reads Members needs it, so its absence is damage rather than an empty
    // object.
    return hr == S_FALSE ? kCorrupt : hr;
}

// A count absent from the stream reads as 0. A negative one is damage, since the loaders use it as
// a loop bound.
HRESULT ReadCount(MemberReader& r, const char* name, int32_t& count)
{
    count = 0;
    r(name, count);
    if (FAILED(r.Result())) return r.Result();
    return count < 0 ? kCorrupt : S_OK;
}

// Children are stored as base.0, base.1 and so on. The count from Members decides how many are
// opened: a missing one is damage, and sub-storages beyond the count are not read.
template <class M, class Load>
HRESULT LoadChildren(IStorage* stg, std::u16string_view base, int32_t count, std::vector<M>& out, Load load)
{
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IStorage> child;
        HRESULT hr = OpenChild(stg, Indexed(base, static_cast<size_t>(i)), child);
        if (hr == S_FALSE) return kCorrupt;
        if (FAILED(hr)) return hr;
        // Each child's struct is charged before it is loaded, so a large count of tiny children is
        // stopped by the budget.
        if (!Charge(1, sizeof(M))) return STG_E_DOCFILETOOLARGE;
        M m;
        hr = load(child.Get(), m);
        if (FAILED(hr)) return hr;
        out.push_back(std::move(m));
    }
    return S_OK;
}

template <class M, class Save>
HRESULT SaveChildren(IStorage* stg, std::u16string_view base, const std::vector<M>& items, Save save)
{
    // Each child is committed once written; committing the parent is left to whoever opened it.
    for (size_t i = 0; i < items.size(); ++i) {
        ComPtr<IStorage> child;
        HRESULT hr = CreateChild(stg, Indexed(base, i), child);
        if (FAILED(hr)) return hr;
        hr = save(child.Get(), items[i]);
        if (FAILED(hr)) return hr;
        hr = child->Commit(STGC_DEFAULT);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Sets the class, then clears what an earlier save left, so no stale children remain: saving 2
// data items where there were 5 leaves no DataItem.2 to DataItem.4.
HRESULT Begin(IStorage* stg, REFCLSID clsid)
{
    if (!stg) return E_INVALIDARG;
    HRESULT hr = stg->SetClass(clsid);
    if (FAILED(hr)) return hr;
    return ClearOwnElements(stg);
}

// Photometric

HRESULT SavePhotometric(IStorage* stg, const PhotometricObjModel& m)
{
    HRESULT hr = Begin(stg, CLSID_PhotometricObj);
    if (FAILED(hr)) return hr;
    MemberWriter w;
    Visit(m, w);
    return SaveMembers(stg, w);
}

HRESULT LoadPhotometric(IStorage* stg, PhotometricObjModel& m)
{
    HRESULT hr = CheckClass(stg, CLSID_PhotometricObj);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr = ReadMembers(stg, bytes))) return hr;
    MemberReader r(bytes);
    m.VisitMembers(r);
    return r.Result();
}

// LampData

HRESULT SaveLampData(IStorage* stg, const LampDataModel& m)
{
    HRESULT hr = Begin(stg, CLSID_LampData);
    if (FAILED(hr)) return hr;
    MemberWriter w;
    Visit(m, w);
    if (FAILED(hr = SaveMembers(stg, w))) return hr;
    // The spectrum gets a stream of its own only when present; LoadLampData takes a missing stream
    // as no spectrum.
    if (m.spectrum) {
        Out out;
        // A count, then per point a 4-byte wavelength and an 8-byte value, 12 bytes each.
        out.U32(static_cast<uint32_t>(m.spectrum->size()));
        for (const auto& p : *m.spectrum) {
            out.I32(p.wavelength);
            out.F64(p.value);
        }
        if (FAILED(hr = WriteStream(stg, u"Spectrum", out.bytes))) return hr;
    }
    return S_OK;
}

HRESULT LoadLampData(IStorage* stg, LampDataModel& m)
{
    HRESULT hr = CheckClass(stg, CLSID_LampData);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr = ReadMembers(stg, bytes))) return hr;
    MemberReader r(bytes);
    m.VisitMembers(r);
    if (FAILED(r.Result())) return r.Result();
    hr = ReadStream(stg, u"Spectrum", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        In in(bytes);
        const uint32_t count = in.U32();
        // The stream must hold exactly 12 bytes per point after the count; 3 points need 4 + 36 =
        // 40 bytes. The count is widened to size_t before the multiply, so the product is not
        // formed in 32 bits.
        if (!in.Ok() || in.Left() != static_cast<size_t>(count) * 12) return kCorrupt;
        std::vector<SpectrumPoint> points(count);
        for (auto& p : points) {
            p.wavelength = in.I32();
            p.value = in.F64();
        }
        m.spectrum = std::move(points);
    }
    return S_OK;
}

// LightEmittingObj

constexpr const char* kMaintenanceFactors[4] = {"MaintenanceFactors0", "MaintenanceFactors1", "MaintenanceFactors2",
                                                "MaintenanceFactors3"};

HRESULT SaveLightEmitting(IStorage* stg, const LightEmittingObjModel& m)
{
    HRESULT hr = Begin(stg, CLSID_LightEmittingObj);
    if (FAILED(hr)) return hr;
    MemberWriter w;
    Visit(m, w);
    // The maintenance factors and the lamp count are written after VisitMembers' own records,
    // under names of their own; LoadLightEmitting reads them back by the same names.
    for (int i = 0; i < 4; ++i) w(kMaintenanceFactors[i], m.maintenanceFactors[i]);
    w("#LampData", static_cast<int32_t>(m.lampData.size()));
    if (FAILED(hr = SaveMembers(stg, w))) return hr;

    // The Eulumdat header is a second member stream, with its own magic and version, read back by
    // a MemberReader of its own.
    MemberWriter header;
    Visit(m.eulumdat, header);
    if (FAILED(hr = WriteStream(stg, u"Eulumdat", header.Bytes()))) return hr;

    Out sel;
    // A count, then per selection four counted texts, a 32-bit number and two doubles.
    sel.U32(static_cast<uint32_t>(m.lampSelection.size()));
    for (const auto& s : m.lampSelection) {
        sel.Str(s.text1);
        sel.I32(s.number);
        sel.Str(s.text2);
        sel.Str(s.text3);
        sel.Str(s.text4);
        sel.F64(s.value1);
        sel.F64(s.value2);
    }
    if (FAILED(hr = WriteStream(stg, u"LampSelection", sel.bytes))) return hr;

    // The photometric object is a sub-storage, present only when the model has one.
    if (m.photometric) {
        ComPtr<IStorage> child;
        if (FAILED(hr = CreateChild(stg, u"Photometric", child))) return hr;
        if (FAILED(hr = SavePhotometric(child.Get(), *m.photometric))) return hr;
        if (FAILED(hr = child->Commit(STGC_DEFAULT))) return hr;
    }
    return SaveChildren(stg, u"LampData", m.lampData, SaveLampData);
}

HRESULT LoadLightEmitting(IStorage* stg, LightEmittingObjModel& m)
{
    HRESULT hr = CheckClass(stg, CLSID_LightEmittingObj);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr = ReadMembers(stg, bytes))) return hr;
    MemberReader r(bytes);
    m.VisitMembers(r);
    for (int i = 0; i < 4; ++i) r(kMaintenanceFactors[i], m.maintenanceFactors[i]);
    int32_t lamps = 0;
    if (FAILED(hr = ReadCount(r, "#LampData", lamps))) return hr;

    // bytes is reused only now, after the last read through r, whose payload spans point into it.
    hr = ReadStream(stg, u"Eulumdat", bytes);
    if (FAILED(hr)) return hr;
    // A missing Eulumdat stream leaves the header at its defaults.
    if (hr == S_OK) {
        MemberReader header(bytes);
        m.eulumdat.VisitMembers(header);
        if (FAILED(header.Result())) return header.Result();
    }

    hr = ReadStream(stg, u"LampSelection", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        In in(bytes);
        const uint32_t count = in.U32();
        // 36 bytes are four 4-byte counts, the 4-byte number and two doubles; a count that cannot
        // fit is refused before resize allocates.
        if (count > in.Left() / 36) return kCorrupt;  // the smallest record
        if (!Charge(count, sizeof(LampSelection))) return STG_E_DOCFILETOOLARGE;
        m.lampSelection.resize(count);
        for (auto& s : m.lampSelection) {
            s.text1 = in.Str("Text1");
            s.number = in.I32();
            s.text2 = in.Str("Text2");
            s.text3 = in.Str("Text3");
            s.text4 = in.Str("Text4");
            s.value1 = in.F64();
            s.value2 = in.F64();
        }
        // Short or trailing bytes in the selection stream are damage.
        if (!in.Ok() || !in.AtEnd()) return kCorrupt;
    }

    ComPtr<IStorage> child;
    hr = OpenChild(stg, u"Photometric", child);
    if (FAILED(hr)) return hr;
    // A missing Photometric sub-storage leaves the model without one.
    if (hr == S_OK) {
        PhotometricObjModel p;
        if (FAILED(hr = LoadPhotometric(child.Get(), p))) return hr;
        m.photometric = std::move(p);
    }
    return LoadChildren(stg, u"LampData", lamps, m.lampData, LoadLampData);
}

// DataItem

constexpr const char* kRotationAxes[3] = {"RotationAxisX", "RotationAxisY", "RotationAxisZ"};

HRESULT SaveDataItem(IStorage* stg, const DataItemModel& m)
{
    HRESULT hr = Begin(stg, CLSID_DataItem);
    if (FAILED(hr)) return hr;
    MemberWriter w;
    Visit(m, w);
    // The three rotation axes are written as records of their own, one name per axis.
    for (int i = 0; i < 3; ++i) w(kRotationAxes[i], m.rotationAxes[i]);
    w("#LightEmitting", static_cast<int32_t>(m.lightEmitting.size()));
    w("#Emergency", static_cast<int32_t>(m.emergency.size()));
    if (FAILED(hr = SaveMembers(stg, w))) return hr;
    // The UserProperties stream is written even when empty, while the loaders also accept its
    // absence.
    if (FAILED(hr = WriteStream(stg, u"UserProperties", WriteUserProperties(m.userProperties)))) return hr;
    if (m.model3D) {
        Out out;
        WriteAttached(out, *m.model3D);
        if (FAILED(hr = WriteStream(stg, u"M3D", out.bytes))) return hr;
    }
    // Normal and emergency objects go under separate base names, so each list's indices start at
    // 0.
    if (FAILED(hr = SaveChildren(stg, u"LightEmitting", m.lightEmitting, SaveLightEmitting))) return hr;
    return SaveChildren(stg, u"Emergency", m.emergency, SaveLightEmitting);
}

HRESULT LoadDataItem(IStorage* stg, DataItemModel& m)
{
    HRESULT hr = CheckClass(stg, CLSID_DataItem);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr = ReadMembers(stg, bytes))) return hr;
    MemberReader r(bytes);
    m.VisitMembers(r);
    for (int i = 0; i < 3; ++i) r(kRotationAxes[i], m.rotationAxes[i]);
    int32_t normal = 0, emergency = 0;
    if (FAILED(hr = ReadCount(r, "#LightEmitting", normal))) return hr;
    if (FAILED(hr = ReadCount(r, "#Emergency", emergency))) return hr;

    hr = ReadStream(stg, u"UserProperties", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK && !ReadUserProperties(bytes, m.userProperties)) return kCorrupt;
    hr = ReadStream(stg, u"M3D", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        In in(bytes);
        AttachedFile f;
        if (!ReadAttached(in, f)) return kCorrupt;
        m.model3D = std::move(f);
    }
    if (FAILED(hr = LoadChildren(stg, u"LightEmitting", normal, m.lightEmitting, LoadLightEmitting))) return hr;
    return LoadChildren(stg, u"Emergency", emergency, m.emergency, LoadLightEmitting);
}

// UserDataItem: its class and its bytes, as they came.

HRESULT SaveUserDataItem(IStorage* stg, const UserDataItemModel& m)
{
    // The storage takes whatever class the model carries, and its bytes go out as one Data stream.
    // LoadUserDataItem compares the class with no expected one and reads the bytes back unchecked.
    HRESULT hr = Begin(stg, m.clsid);
    if (FAILED(hr)) return hr;
    return WriteStream(stg, u"Data", m.data);
}

HRESULT LoadUserDataItem(IStorage* stg, UserDataItemModel& m)
{
    HRESULT hr = ReadClassStg(stg, &m.clsid);
    if (FAILED(hr)) return hr;
    hr = ReadStream(stg, u"Data", m.data);
    // Unlike the optional streams of the other kinds, a missing Data stream is damage.
    return hr == S_FALSE ? kCorrupt : hr;
}

// Product

HRESULT SaveProduct(IStorage* stg, const ProductModel& m)
{
    HRESULT hr = Begin(stg, CLSID_Product);
    if (FAILED(hr)) return hr;
    MemberWriter w;
    Visit(m, w);
    // The defaults for distance and mounting height are records of their own, read back by the
    // same names.
    w("DefaultDistance", m.defaultDistance);
    w("DefaultMountingHeight", m.defaultMountingHeight);
    w("#Pictures", static_cast<int32_t>(m.pictures.size()));
    w("#UserPictures", static_cast<int32_t>(m.userPictures.size()));
    w("#DataItems", static_cast<int32_t>(m.dataItems.size()));
    w("#UserDataItems", static_cast<int32_t>(m.userDataItems.size()));
    if (FAILED(hr = SaveMembers(stg, w))) return hr;
    if (FAILED(hr = WriteStream(stg, u"UserProperties", WriteUserProperties(m.userProperties)))) return hr;
    if (m.model4D) {
        Out out;
        WriteAttached(out, *m.model4D);
        if (FAILED(hr = WriteStream(stg, u"M4D", out.bytes))) return hr;
    }
    for (size_t i = 0; i < m.pictures.size(); ++i) {
        Out out;
        WriteAttached(out, m.pictures[i]);
        if (FAILED(hr = WriteStream(stg, Indexed(u"Picture", i).c_str(), out.bytes))) return hr;
    }
    for (size_t i = 0; i < m.userPictures.size(); ++i) {
        Out out;
        // A user picture stream holds its id first; ReadAttached then takes the rest.
        out.I32(m.userPictures[i].id);
        WriteAttached(out, m.userPictures[i].file);
        if (FAILED(hr = WriteStream(stg, Indexed(u"UserPicture", i).c_str(), out.bytes))) return hr;
    }
    if (FAILED(hr = SaveChildren(stg, u"DataItem", m.dataItems, SaveDataItem))) return hr;
    return SaveChildren(stg, u"UserDataItem", m.userDataItems, SaveUserDataItem);
}

HRESULT LoadProduct(IStorage* stg, ProductModel& m)
{
    HRESULT hr = CheckClass(stg, CLSID_Product);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    if (FAILED(hr = ReadMembers(stg, bytes))) return hr;
    MemberReader r(bytes);
    m.VisitMembers(r);
    r("DefaultDistance", m.defaultDistance);
    r("DefaultMountingHeight", m.defaultMountingHeight);
    int32_t pictures = 0, userPictures = 0, dataItems = 0, userDataItems = 0;
    if (FAILED(hr = ReadCount(r, "#Pictures", pictures))) return hr;
    if (FAILED(hr = ReadCount(r, "#UserPictures", userPictures))) return hr;
    if (FAILED(hr = ReadCount(r, "#DataItems", dataItems))) return hr;
    if (FAILED(hr = ReadCount(r, "#UserDataItems", userDataItems))) return hr;

    hr = ReadStream(stg, u"UserProperties", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK && !ReadUserProperties(bytes, m.userProperties)) return kCorrupt;
    hr = ReadStream(stg, u"M4D", bytes);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        In in(bytes);
        AttachedFile f;
        if (!ReadAttached(in, f)) return kCorrupt;
        m.model4D = std::move(f);
    }
    // One picture stream per counted picture must exist, and each is charged before its bytes are
    // parsed.
    for (int32_t i = 0; i < pictures; ++i) {
        hr = ReadStream(stg, Indexed(u"Picture", static_cast<size_t>(i)).c_str(), bytes);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) return kCorrupt;
        if (!Charge(1, sizeof(AttachedFile))) return STG_E_DOCFILETOOLARGE;
        In in(bytes);
        AttachedFile f;
        if (!ReadAttached(in, f)) return kCorrupt;
        m.pictures.push_back(std::move(f));
    }
    for (int32_t i = 0; i < userPictures; ++i) {
        hr = ReadStream(stg, Indexed(u"UserPicture", static_cast<size_t>(i)).c_str(), bytes);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) return kCorrupt;
        if (!Charge(1, sizeof(UserPicture))) return STG_E_DOCFILETOOLARGE;
        In in(bytes);
        UserPicture p;
        p.id = in.I32();
        if (!ReadAttached(in, p.file)) return kCorrupt;
        m.userPictures.push_back(std::move(p));
    }
    if (FAILED(hr = LoadChildren(stg, u"DataItem", dataItems, m.dataItems, LoadDataItem))) return hr;
    return LoadChildren(stg, u"UserDataItem", userDataItems, m.userDataItems, LoadUserDataItem);
}

// Loads into a fresh model and hands it over only when all is well.
template <class M, class Load> HRESULT LoadChecked(IStorage* stg, M& m, Load load)
{
    // Resets the budget, the over-budget flag and the too-long name, so nothing carries over from
    // an earlier load on this thread.
    if (!stg) return E_INVALIDARG;
    tBudgetLeft = kMaxModelBytes;
    tOverBudget = false;
    tTooLong = nullptr;
    try {
        M fresh;
        HRESULT hr = load(stg, fresh);
        // Checked before hr, because a refused charge often surfaces as damage, through a failed
        // In or a false from ReadUserProperties; this reports it as too large instead.
        if (tOverBudget) return STG_E_DOCFILETOOLARGE;
        if (FAILED(hr)) return hr;
        // Only kinds with a CheckModel overload are checked; the user data item has none, so its
        // bytes pass as read.
        if constexpr (requires { CheckModel(fresh); }) {
            if (FAILED(hr = CheckModel(fresh))) return hr;
        }
        // m changes only here, so on any failure the caller's model stays as it was.
        m = std::move(fresh);
        return S_OK;
    } catch (const std::bad_alloc&) {
        // An allocation failure anywhere in the load becomes E_OUTOFMEMORY instead of leaving
        // through the COM boundary.
        return E_OUTOFMEMORY;
    }
}

template <class M, class Save> HRESULT SaveGuarded(IStorage* stg, const M& m, Save save)
{
    try {
        // Allocation failures while building the streams become E_OUTOFMEMORY.
        return save(stg, m);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Each key must be less than the next, so equal keys fail too: ids 1, 2, 2 are refused, while zero
// or one item passes.
bool StrictlyAscending(const auto& items, auto key)
{
    for (size_t i = 1; i < items.size(); ++i)
        if (!(key(items[i - 1]) < key(items[i]))) return false;
    return true;
}

} // namespace

// ---- checks ----

HRESULT CheckModel(const PhotometricObjModel& m)
{
    // Exactly ten direct ratios and a symmetry from 0 to 4 are required.
    if (m.directRatios.size() != 10 || m.symmetry < 0 || m.symmetry > 4) return kCorrupt;
    const size_t c = m.cAngles.size(), g = m.gammaAngles.size();
    // Guards the product c * g against wrapping before it is compared.
    if (g != 0 && c > std::numeric_limits<size_t>::max() / g) return kCorrupt;
    // One intensity per C angle and gamma angle: 24 and 19 angles need 456 values; no angles at
    // all need none.
    return m.intensities.size() == c * g ? S_OK : kCorrupt;
}

HRESULT CheckModel(const LampDataModel& m)
{
    // Wavelengths must rise strictly, which also rules out a wavelength given twice.
    if (m.spectrum && !StrictlyAscending(*m.spectrum, [](const SpectrumPoint& p) { return p.wavelength; }))
        return kCorrupt;
    return S_OK;
}

HRESULT CheckModel(const LightEmittingObjModel& m)
{
    // shape2D is taken only from 0 to 2; the photometric object and every lamp must pass their own
    // checks.
    if (m.shape2D < 0 || m.shape2D > 2) return kCorrupt;
    if (m.photometric && FAILED(CheckModel(*m.photometric))) return kCorrupt;
    for (const auto& l : m.lampData)
        if (FAILED(CheckModel(l))) return kCorrupt;
    return S_OK;
}

HRESULT CheckModel(const DataItemModel& m)
{
    // type is taken only from 0 to 6, and every normal and emergency object is checked.
    if (m.type < 0 || m.type > 6) return kCorrupt;
    for (const auto* list : {&m.lightEmitting, &m.emergency})
        for (const auto& l : *list)
            if (FAILED(CheckModel(l))) return kCorrupt;
    return S_OK;
}

HRESULT CheckModel(const ProductModel& m)
{
    // User picture ids must rise strictly, so no id repeats.
    if (!StrictlyAscending(m.userPictures, [](const UserPicture& p) { return p.id; })) return kCorrupt;
    for (const auto& d : m.dataItems)
        if (FAILED(CheckModel(d))) return kCorrupt;
    return S_OK;
}

// ---- what the readers take back ----

namespace {

// Walks a model as the readers build it: the model memory they charge for
// it (struct by struct, entry by entry, as LoadChildren, the Texts records,
// the user properties, lamp selections and pictures charge) and the first
// text longer than they take.
class ReadBack {
public:
    // The total the readers would charge for this model, summed the same way as their charges.
    size_t bytes = 0;
    // The first member whose text is longer than kMaxTextLength, or null.
    const char* tooLong = nullptr;

    void Text(const char* name, const std::u16string& text)
    {
        if (!tooLong && text.size() > kMaxTextLength) tooLong = name;
    }
    void operator()(const char* name, const std::u16string& v) { Text(name, v); }
    void operator()(const char* name, const Texts& v)
    {
        bytes += v.size() * (sizeof(Texts::value_type) + kMapEntry);
        for (const auto& [language, text] : v) Text(name, text);
    }
    // Members of any other type hold no text and draw no charge.
    template <class T> void operator()(const char*, const T&) {}

    // VisitMembers is not const; this walk only reads, as in Visit.
    template <class M> void Members(const M& m) { const_cast<M&>(m).VisitMembers(*this); }
    void Attached(const AttachedFile& f) { Text("Url", f.url); }
    void Properties(const UserProperties& props)
    {
        for (const auto& p : props) {
            bytes += sizeof(UserProperty) + p.texts.size() * sizeof(UserPropertyText);
            Text("UserProperty", p.name);
            for (const auto& t : p.texts) {
                Text("DisplayName", t.display);
                Text("Text", t.text);
            }
        }
    }
    void Of(const PhotometricObjModel& m) { Members(m); }
    void Of(const LampDataModel& m) { Members(m); }
    void Of(const LightEmittingObjModel& m)
    {
        Members(m);
        Members(m.eulumdat);
        bytes += m.lampSelection.size() * sizeof(LampSelection);
        for (const auto& s : m.lampSelection) {
            Text("Text1", s.text1);
            Text("Text2", s.text2);
            Text("Text3", s.text3);
            Text("Text4", s.text4);
        }
        if (m.photometric) Of(*m.photometric);
        Children(m.lampData);
    }
    void Of(const DataItemModel& m)
    {
        Members(m);
        if (m.model3D) Attached(*m.model3D);
        Properties(m.userProperties);
        Children(m.lightEmitting);
        Children(m.emergency);
    }
    void Of(const ProductModel& m)
    {
        Members(m);
        if (m.model4D) Attached(*m.model4D);
        // Pictures and user pictures are charged per item as LoadProduct charges them, and user
        // data items as LoadChildren does.
        bytes += m.pictures.size() * sizeof(AttachedFile) + m.userPictures.size() * sizeof(UserPicture) +
                 m.userDataItems.size() * sizeof(UserDataItemModel);
        for (const auto& f : m.pictures) Attached(f);
        for (const auto& p : m.userPictures) Attached(p.file);
        Properties(m.userProperties);
        Children(m.dataItems);
    }

private:
    // Charges sizeof(M) per child, as LoadChildren does, then walks each child.
    template <class M> void Children(const std::vector<M>& items)
    {
        bytes += items.size() * sizeof(M);
        for (const auto& m : items) Of(m);
    }
};

// S_OK when no text is too long and the total is within kMaxModelBytes. Otherwise a too long text
// is reported first, as E_INVALIDARG, and an excess size as STG_E_DOCFILETOOLARGE, with the reason
// in why when asked.
template <class M> HRESULT ReadBackOf(const M& m, std::u16string* why)
{
    if (why) why->clear();
    ReadBack walk;
    walk.Of(m);
    if (!walk.tooLong && walk.bytes <= kMaxModelBytes) return S_OK;
    if (why) {
        try {
            *why = walk.tooLong ? u"the text " + Utf8ToUtf16(walk.tooLong) + u" is longer than " +
                                      Utf8ToUtf16(std::to_string(kMaxTextLength)) +
                                      u" characters, the most the objects and the readers take"
                                : u"the product's objects and texts would take " +
                                      Utf8ToUtf16(std::to_string(walk.bytes)) +
                                      u" bytes of model memory when read, more than the " +
                                      Utf8ToUtf16(std::to_string(kMaxModelBytes)) + u" (64 MiB) the readers build";
        } catch (const std::bad_alloc&) {
            // If building the message runs out of memory, why is left empty and the code is still
            // returned.
            why->clear();
        }
    }
    return walk.tooLong ? E_INVALIDARG : STG_E_DOCFILETOOLARGE;
}

}  // namespace

// The charge total the readers would make for m, without the check on text lengths.
size_t ModelBytesOf(const ProductModel& m)
{
    ReadBack walk;
    walk.Of(m);
    return walk.bytes;
}

HRESULT CheckReadBack(const ProductModel& m, std::u16string* why) { return ReadBackOf(m, why); }
HRESULT CheckReadBack(const PhotometricObjModel& m, std::u16string* why)
{
    return ReadBackOf(m, why);
}

// ---- the storage forms ----

HRESULT SaveProductToStorage(IStorage* s, const ProductModel& m) { return SaveGuarded(s, m, SaveProduct); }
// Each load goes through LoadChecked, so the budget starts afresh and m is replaced only on
// success; each save goes through SaveGuarded.
HRESULT LoadProductFromStorage(IStorage* s, ProductModel& m) { return LoadChecked(s, m, LoadProduct); }
HRESULT SaveDataItemToStorage(IStorage* s, const DataItemModel& m) { return SaveGuarded(s, m, SaveDataItem); }
HRESULT LoadDataItemFromStorage(IStorage* s, DataItemModel& m) { return LoadChecked(s, m, LoadDataItem); }
HRESULT SaveLightEmittingToStorage(IStorage* s, const LightEmittingObjModel& m)
{
    return SaveGuarded(s, m, SaveLightEmitting);
}
HRESULT LoadLightEmittingFromStorage(IStorage* s, LightEmittingObjModel& m)
{
    return LoadChecked(s, m, LoadLightEmitting);
}
HRESULT SaveLampDataToStorage(IStorage* s, const LampDataModel& m) { return SaveGuarded(s, m, SaveLampData); }
HRESULT LoadLampDataFromStorage(IStorage* s, LampDataModel& m) { return LoadChecked(s, m, LoadLampData); }
HRESULT SavePhotometricToStorage(IStorage* s, const PhotometricObjModel& m)
{
    return SaveGuarded(s, m, SavePhotometric);
}
HRESULT LoadPhotometricFromStorage(IStorage* s, PhotometricObjModel& m) { return LoadChecked(s, m, LoadPhotometric); }
HRESULT SaveUserDataItemToStorage(IStorage* s, const UserDataItemModel& m)
{
    return SaveGuarded(s, m, SaveUserDataItem);
}
HRESULT LoadUserDataItemFromStorage(IStorage* s, UserDataItemModel& m) { return LoadChecked(s, m, LoadUserDataItem); }

// ---- the file ----

HRESULT SaveTyxFile(const std::u16string& path, const ProductModel& m, std::u16string* why)
{
    try {
        // Nothing is written that the reader would refuse.
        if (const HRESULT hr = CheckReadBack(m, why); FAILED(hr)) return hr;
        // The compound file writes a temporary file beside the target (through a
        // link, beside the file it leads to) and renames it over the target when
        // it is committed; until then, and on any failure, the old file is whole.
        ComPtr<IStorage> stg;
        HRESULT hr = StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg);
        if (FAILED(hr)) return hr;
        hr = SaveProductToStorage(stg.Get(), m);
        if (SUCCEEDED(hr)) hr = stg->Commit(STGC_DEFAULT);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT LoadTyxFile(const std::u16string& path, ProductModel& m, std::u16string* why)
{
    if (why) why->clear();
    ComPtr<IStorage> stg;
    // STGM_SHARE_DENY_WRITE lets others read the file during the load but not write to it.
    const HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &stg);
    if (FAILED(hr)) return hr;
    return LoadTyxStorage(stg.Get(), m, why);
}

HRESULT LoadTyxStorage(IStorage* root, ProductModel& m, std::u16string* why)
{
    if (why) why->clear();
    const HRESULT hr = LoadProductFromStorage(root, m);
    // tTooLong is thread-local and reset by LoadChecked, so it can only name a member met in this
    // load; it is reported only when the load failed.
    if (FAILED(hr) && tTooLong && why) {
        try {
            *why = u"the text " + Utf8ToUtf16(tTooLong) + u" is longer than " +
                   Utf8ToUtf16(std::to_string(kMaxTextLength)) + u" characters, the most the objects take";
        } catch (const std::bad_alloc&) {
            why->clear();
        }
    }
    return hr;
}

ComPtr<IStorage> OpenTyxFile(const std::u16string& path)
{
    // Any failing step gives null: not a compound file, not openable, no readable class, or a
    // class other than the product's.
    if (StgIsStorageFile(path.c_str()) != S_OK) return nullptr;
    ComPtr<IStorage> stg;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &stg)))
        return nullptr;
    CLSID clsid{};
    if (FAILED(ReadClassStg(stg.Get(), &clsid)) || clsid != CLSID_Product) return nullptr;
    return stg;
}

// The storage OpenTyxFile returns is released at once, closing the file again.
bool IsTyxFile(const std::u16string& path) { return OpenTyxFile(path) != nullptr; }

}  // namespace luminaire
