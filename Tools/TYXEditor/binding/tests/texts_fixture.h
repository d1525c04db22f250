// What the text and user-property tests share: real luminaire objects, a
// holder that records what it announces, and a memory stream.
#pragma once

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/member_unit.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"
#include "platform/mem/hglobal_stream.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace texts_test {

// Shared helpers for the text and user-property tests, starting with language ids. RecordingHolder
// clones each hint it is notified with and then passes the notification on to CTYXHolder. The
// factory wrappers create real luminaire objects and fail the current test when creation does not
// return S_OK. Get turns a text getter's result into a string or a failure marker, and
// MemoryStream and Rewind give an in-memory stream that can be read back from its start.
inline constexpr LANGID kGerman = 1031;
inline constexpr LANGID kFrench = 1036;
inline constexpr LANGID kHebrew = 1037; // not in the editor's table
inline constexpr LANGID kHungarian = 1038;
inline constexpr LANGID kEnglishUS = 1033;

// A holder of no kind: it keeps a copy of every hint it announces.
class RecordingHolder final : public CTYXHolder {
public:
    // Every structural and object operation answers E_NOTIMPL; the holder exists to catch Notify.
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>&) override { return E_NOTIMPL; }
    HRESULT RemoveChildHolder(CTYXHolder*, std::unique_ptr<CTYXHolder>*) override { return E_NOTIMPL; }
    HRESULT SetObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT ExportXml(const std::u16string&) override { return E_NOTIMPL; }
    HRESULT GetObject(IUnknown** object) const override
    {
        // A valid out pointer is still set to null before the failure is returned.
        if (!object) return E_POINTER;
        *object = nullptr;
        return E_NOTIMPL;
    }
    CTYXHolder* FindHolder(IUnknown*) override { return nullptr; }
    void Notify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) override
    {
        // A notification from another sender or with another code fails the current test.
        EXPECT_EQ(sender, this);
        EXPECT_EQ(code, kCodeMemberChanged);
        // A clone is stored so the record stays valid after the caller's hint is gone; a null hint
        // is recorded as null.
        hints.push_back(hint ? hint->Clone(hint) : nullptr);
        // The base Notify runs afterwards, so the holder's own notification handling still takes
        // place.
        CTYXHolder::Notify(sender, hint, code);
    }

    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;
};

template <class I, class Model>
ComPtr<I> MakeObject(HRESULT (*create)(const Model&, REFIID, void**) noexcept, const Model& model = {})
{
    ComPtr<I> p;
    // A failed creation is reported through EXPECT_EQ and the test goes on with whatever p holds.
    EXPECT_EQ(create(model, IidOf<I>, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

inline ComPtr<IDataItem> MakeDataItem(const luminaire::DataItemModel& model = {})
{
    return MakeObject<IDataItem>(&luminaire::CreateDataItem, model);
}

inline ComPtr<IProduct> MakeProduct(const luminaire::ProductModel& model = {})
{
    return MakeObject<IProduct>(&luminaire::CreateProduct, model);
}

inline com::BStr B(std::u16string_view text)
{
    return com::BStr(text);
}

// A text of an object, or "<failed>".
template <class I> std::u16string Get(I* object, HRESULT (I::*get)(LANGID, BSTR*), LANGID language)
{
    com::BStr value;
    // Any result other than S_OK, S_FALSE included, becomes "<failed>", so tests can compare it
    // like any text.
    if ((object->*get)(language, value.ReleaseAndGetAddressOf()) != S_OK) return u"<failed>";
    return std::u16string(value.View());
}

inline ComPtr<IStream> MemoryStream()
{
    ComPtr<IStream> stream;
    // With a null HGLOBAL and TRUE, the stream allocates its own memory and frees it on its final
    // release.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    return stream;
}

inline void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    // Seeking to offset zero lets a test read back what it just wrote; a failed ASSERT here
    // returns only from this helper, not from the test.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
}

} // namespace texts_test
