// Helpers of the storage tests: a private temporary folder, memory streams
// and a stream whose writes can be made to fail.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/win/text.h"

namespace storage_test {

// A fresh folder made by mkdtemp and removed with everything in it on destruction; when creation
// fails, Ok is false and the paths point nowhere.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR is used only when it is an absolute path, and /tmp otherwise; mkdtemp replaces
        // the six Xs with a unique name.
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/storage-test-XXXXXX";
        // mkdtemp writes the final name into pattern in place and returns null on failure.
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing from the
        // destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !dir_.empty(); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::u16string Wide(const std::string& name) const { return Utf8ToUtf16(Path(name)); }
    std::string Dir() const { return dir_.string(); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream writes the bytes and closes at the end of the statement.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::filesystem::path dir_;
};

// A stream on HGLOBAL memory whose memory is freed with the stream (TRUE). Given bytes are written
// and the position is set back to zero, so reads start at the front.
inline ComPtr<IStream> MemoryStream(const std::string& bytes = {})
{
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    if (!bytes.empty()) {
        ULONG n = 0;
        s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    }
    return s;
}

// The whole content of a stream, leaving its position alone.
inline std::string Contents(IStream* s)
{
    ULARGE_INTEGER pos{};
    s->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &pos);
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    // The size comes from Stat, and the position is restored afterwards.
    std::string out(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    s->Seek(ToLargeInteger(static_cast<LONGLONG>(pos.QuadPart)), STREAM_SEEK_SET, nullptr);
    return out;
}

// A stream on a vector that counts its writes and takes at most `room`
// bytes; `failWith` makes every write fail with that code.
class LimitedStream final : public IStream {
public:
    std::vector<char> data;
    std::size_t pos = 0;
    // Bytes still accepted across all writes; each write reduces it by what that write took.
    std::size_t room = SIZE_MAX;
    HRESULT failWith = S_OK;
    // Counts every Write call, including those that fail or take nothing.
    int writes = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        // Reading at or past the end gives zero bytes and S_OK.
        const std::size_t n = pos < data.size() ? std::min<std::size_t>(cb, data.size() - pos) : 0;
        if (n) std::memcpy(pv, data.data() + pos, n);
        pos += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        ++writes;
        // *written is set to zero first, so a failing write reports that nothing was taken.
        if (written) *written = 0;
        if (FAILED(failWith)) return failWith;
        // A write bigger than room is cut short but still returns S_OK; the caller sees the
        // shortfall only through *written.
        const std::size_t n = std::min<std::size_t>(cb, room);
        room -= n;
        // A write after a seek past the end grows data and fills the gap with zero bytes.
        if (pos + n > data.size()) data.resize(pos + n);
        if (n) std::memcpy(data.data() + pos, pv, n);
        pos += n;
        if (written) *written = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        LONGLONG base = origin == STREAM_SEEK_SET ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos)
                                                    : static_cast<LONGLONG>(data.size());
        // A position before the start is refused, and the current position stays as it was.
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        pos = static_cast<std::size_t>(base + move.QuadPart);
        if (newPosition) newPosition->QuadPart = pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        data.resize(static_cast<std::size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* st, DWORD) override
    {
        *st = STATSTG{};
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = data.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // The count starts at zero, and the object deletes itself when Release brings it back to zero.
    std::atomic<ULONG> refs_{0};
};

inline ComPtr<LimitedStream> NewLimitedStream() { return ComPtr<LimitedStream>(new LimitedStream); }

// The low byte of each int; for example, {5, 0, 0} gives three bytes.
inline std::string Bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace storage_test
