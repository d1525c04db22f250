// The UserDataItem holder: a leaf that keeps the item's index and class id.
#include <gtest/gtest.h>

#include <memory>

#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "hold_dataitem_fixture.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"

using luminaire::testing::Hook;

namespace {

// Tests that the user data item holder reads the item's index and class id once, when SetObject is
// called, and answers later queries from what it stored. They also check that it refuses objects
// that are not user data items, and that as a leaf it has no children and does not export. The
// fixture builds a product with two items and wraps it in a Hook that logs calls and can make them
// fail. It fetches the second item through that hook and clears the log, so each test counts only
// the holder's own calls.
constexpr GUID kFirstClass{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSecondClass{0x76543210, 0xBA98, 0xFEDC, {8, 7, 6, 5, 4, 3, 2, 1}};

// A product with two user data items of different classes, behind a hook.
class UserDataItemHolder : public testing::Test {
protected:
    void SetUp() override
    {
        luminaire::ProductModel m;
        // The two items have different classes, and index 1 picks the second, so a holder that
        // read the wrong item would show index 0 or kFirstClass.
        m.userDataItems = {{kFirstClass, {1, 2}}, {kSecondClass, {3}}};
        ASSERT_EQ(luminaire::CreateProduct(m, IID_IProduct, real.ReleaseAndGetVoidAddressOf()), S_OK);
        hook = std::make_unique<Hook>(real);
        // The item is fetched through the hook, so calls the holder makes on it are logged;
        // ClearLog then drops the fixture's own calls.
        ASSERT_EQ(hook->Get<IProduct>()->GetUserDataItem(1, second.ReleaseAndGetAddressOf()), S_OK);
        hook->ClearLog();
    }

    ComPtr<IProduct> real;
    std::unique_ptr<Hook> hook;
    ComPtr<IUserDataItem> second; // hooked
};

} // namespace

TEST_F(UserDataItemHolder, LoadReadsIndexAndClassOnceAndAnswersFromTheCache)
{
    CTYXHolderUserDataItem holder;
    // Before SetObject the stored values are zero and the null GUID.
    EXPECT_EQ(holder.GetIndex(), 0);
    EXPECT_EQ(holder.GetClsid(), GUID{});
    ASSERT_EQ(holder.SetObject(second.Get()), S_OK);
    EXPECT_EQ(hook->Count("get_Index"), 1u);
    EXPECT_EQ(hook->Count("get_CLSID"), 1u);
    hook->ClearLog();
    EXPECT_EQ(holder.GetIndex(), 1);
    EXPECT_EQ(holder.GetClsid(), kSecondClass);
    // The log was cleared after loading, so an empty log proves the getters made no further
    // property calls.
    EXPECT_TRUE(hook->Log().empty());

    ComPtr<IUnknown> object;
    ASSERT_EQ(holder.GetObject(object.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(object.Get(), static_cast<IUnknown*>(second.Get()));
    // A null out pointer is answered with E_POINTER.
    EXPECT_EQ(holder.GetObject(nullptr), E_POINTER);
    EXPECT_TRUE(holder.IsSameObject(second.Get()));
    EXPECT_EQ(holder.FindHolder(second.Get()), &holder);
    // FindHolder matches only its own object; the product is a different object, and a leaf has no
    // children to search.
    EXPECT_EQ(holder.FindHolder(real.Get()), nullptr);
    EXPECT_EQ(holder.GetChildCount(), 0);
    EXPECT_EQ(holder.GetChild(0), nullptr);
}

TEST_F(UserDataItemHolder, LoadAnswersTheClassReadAndTakesOnlyAUserDataItem)
{
    CTYXHolderUserDataItem holder;
    hook->FailMethod("get_CLSID", E_ACCESSDENIED, 1);
    EXPECT_EQ(holder.SetObject(second.Get()), E_ACCESSDENIED);
    // The index read succeeded before the class read failed, so the index is kept while the class
    // stays null.
    EXPECT_EQ(holder.GetIndex(), 1);
    EXPECT_EQ(holder.GetClsid(), GUID{});

    // A pointer of another kind is never called as a user data item.
    CTYXHolderUserDataItem other;
    // The product is not a user data item, so it is refused with E_INVALIDARG, and null is refused
    // the same way.
    EXPECT_EQ(other.SetObject(real.Get()), E_INVALIDARG);
    EXPECT_EQ(other.SetObject(nullptr), E_INVALIDARG);
    ComPtr<IUnknown> none;
    // After both refusals nothing is held, so GetObject answers E_FAIL.
    EXPECT_EQ(other.GetObject(none.ReleaseAndGetAddressOf()), E_FAIL);
}

TEST_F(UserDataItemHolder, ALeafRefusesChildrenAndExport)
{
    CTYXHolderUserDataItem holder;
    ASSERT_EQ(holder.SetObject(second.Get()), S_OK);
    hold_dataitem_test::TempFolder folder;
    const auto path = folder.File("user.xml");
    EXPECT_EQ(holder.ExportXml(hold_dataitem_test::TempFolder::Wide(path)), E_NOTIMPL);
    // Export is refused without creating the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(holder.AddChild(second.Get()), E_NOTIMPL);
    EXPECT_EQ(holder.RemoveChild(second.Get()), E_NOTIMPL);
    std::unique_ptr<CTYXHolder> child = std::make_unique<CTYXHolderUserDataItem>();
    EXPECT_EQ(holder.InsertChildHolder(child), E_NOTIMPL);
    // The refused child stays with the caller's unique_ptr.
    EXPECT_NE(child, nullptr);
    std::unique_ptr<CTYXHolder> out;
    EXPECT_EQ(holder.RemoveChildHolder(child.get(), &out), E_NOTIMPL);
}
