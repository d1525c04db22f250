/*
 * Tests the per-thread error object. CreateErrorInfo builds one through ICreateErrorInfo,
 * SetErrorInfo stores it for the calling thread, and GetErrorInfo hands it out once and empties
 * the slot. com::ReportError fills an object, sets it and returns the HRESULT it was given. The
 * tests check that replacing an object releases the old one, that a null object clears the slot,
 * that a nonzero reserved argument gives E_INVALIDARG, and that each thread keeps its own slot,
 * which is released when the thread ends.
 */
#include "platform/com/errorinfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

constexpr GUID kSomeInterface{0x4A1B2C3D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Fills the texts through ICreateErrorInfo, then queries IErrorInfo from the same object. The
// const_cast is needed because the setters take a non-const LPOLESTR. Failures are only EXPECTed,
// so the result may be null.
ComPtr<IErrorInfo> MakeInfo(const char16_t* source, const char16_t* description)
{
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(source)), S_OK);
    EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(create.As(std::addressof(info)), S_OK);
    return info;
}

std::u16string Source(IErrorInfo* info)
{
    // ReleaseAndGetAddressOf frees any text already held before GetSource writes the
    // out-parameter.
    com::BStr text;
    EXPECT_EQ(info->GetSource(text.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(com::ViewOf(text.Get()));
}

TEST(ErrorInfo, GetHandsTheObjectOverAndClearsTheThread)
{
    ComPtr<IErrorInfo> made = MakeInfo(u"Veltra.TYXServerHelper", u"No product");
    ASSERT_EQ(SetErrorInfo(0, made.Get()), S_OK);

    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got.Get(), made.Get());
    com::BStr description, helpFile;
    EXPECT_EQ(got->GetDescription(description.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(com::ViewOf(description.Get()), u"No product");
    EXPECT_EQ(got->GetHelpFile(helpFile.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(helpFile.Get(), nullptr);  // never set: a null text
    // Both values start nonzero, so the test shows that the getters overwrite them with GUID_NULL
    // and 0.
    GUID guid{1, 1, 1, {}};
    DWORD context = 7;
    EXPECT_EQ(got->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, GUID_NULL);
    EXPECT_EQ(got->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);

    // The second get returns S_FALSE and nulls the out pointer, which proves that the first get
    // emptied the slot.
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got.Get(), nullptr);
}

TEST(ErrorInfo, SettingReplacesOrClearsAndReservedMustBeZero)
{
    ComPtr<IErrorInfo> first = MakeInfo(u"first", u""), second = MakeInfo(u"second", u"");
    SetErrorInfo(0, first.Get());
    SetErrorInfo(0, second.Get());
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Source(got.Get()), u"second");
    // The replaced object was released: only our reference is left.
    EXPECT_EQ(first->AddRef(), 2u);
    // Undoes the probe AddRef, so `first` keeps its single reference.
    first->Release();

    // Setting `first` again gives the following null set something to clear.
    SetErrorInfo(0, first.Get());
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);

    EXPECT_EQ(SetErrorInfo(1, first.Get()), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &got), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwnAndReleasesItAtItsEnd)
{
    ComPtr<IErrorInfo> mine = MakeInfo(u"main", u""), theirs = MakeInfo(u"worker", u"");
    SetErrorInfo(0, mine.Get());
    HRESULT seen = E_FAIL;
    std::thread worker([&] {
        ComPtr<IErrorInfo> got;
        // The main thread's object is not visible here, so the worker sees S_FALSE.
        seen = GetErrorInfo(0, &got);
        SetErrorInfo(0, theirs.Get());
    });
    worker.join();
    EXPECT_EQ(seen, S_FALSE);
    EXPECT_EQ(theirs->AddRef(), 2u);  // the ended thread let go of it
    theirs->Release();

    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Source(got.Get()), u"main");
}

TEST(ErrorInfo, ReportErrorLeavesTheTextsAndReturnsTheResult)
{
    EXPECT_EQ(com::ReportError(E_INVALIDARG, u"ADODB.Connection", u"Bad connection string", kSomeInterface),
              E_INVALIDARG);
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Source(got.Get()), u"ADODB.Connection");
    GUID guid{};
    got->GetGUID(&guid);
    EXPECT_EQ(guid, kSomeInterface);
    ComPtr<ISupportErrorInfo> none;
    // The object made by ReportError only reports the error; it does not expose ISupportErrorInfo.
    EXPECT_EQ(got.As(std::addressof(none)), E_NOINTERFACE);
}

}  // namespace
