// The checks: what each finds on real luminaire trees, in which order, and
// what a read the object refuses counts as.
#include <gtest/gtest.h>

#include "Tools/TYXEditor/binding/tests/valid_fixture.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"
#include "platform/ui/resources.h"
#include "platform/win/errors.h"

namespace {

using namespace valid_test;

// Each case builds a product from its model and a Tree, whose constructor runs Init, then compares
// the depth-first findings text. For example, "unspecified beside a luminaire" gives DataItem(1) a
// level-1 result under check 4 (message 202), and that level-1 child reaches the root as its own
// level-1 result 144 under check 1, so the root ends at level 1.
TEST(ValidateRules, FindingsOfTrees) {
    struct Case {
        const char* what;
        luminaire::ProductModel product;
        // The expected Findings text; an empty string means no validator in the tree has a result
        // or a non-zero level.
        const char* findings;
    } cases[] = {
        {"valid", Product({GoodLuminaire(), Item(1, {Leo(2, true)}, {Leo(1, true)})}), ""},
        {"no DataItem", Product({}), "Product=2 1:2/147; "},
        {"accessories only", Product({Item(2)}), "Product=2 1:2/148; "},
        {"luminaire with emergency ones only", Product({Item(1, {}, {Leo(1, true)})}),
         "Product=2 1:2/144; DataItem(0)=2 1:2/201; "},
        {"unspecified beside a luminaire", Product({GoodLuminaire(), Item(0)}),
         "Product=1 1:1/144; DataItem(1)=1 4:1/202; "},
        {"LEO with neither lamp nor distribution", Product({Item(1, {Leo(0, false)})}),
         "Product=2 1:2/144; DataItem(0)=2 1:2/144; LightEmittingObj(0)=2 1:2/195,2/196; "},
        // The own findings come first, the child's level last.
        {"unspecified alone", Product({Item(0)}), "Product=2 1:2/148,1/144; DataItem(0)=1 4:1/202; "},
        {"unspecified with a bad child", Product({Item(0, {}, {Leo(0, true)})}),
         "Product=2 1:2/148,2/144; DataItem(0)=2 1:2/144 4:1/202; EmergencyLightEmittingObj(0)=2 1:2/195; "},
        // The name check runs from the start.
        {"no manufacturer", Product({GoodLuminaire()}, u""), "Product=1 2:1/220; "},
    };
    for (const Case& c : cases) {
        ComPtr<IProduct> product = MakeProduct(c.product);
        Tree tree(product.Get());
        EXPECT_EQ(Findings(tree.root), c.findings) << c.what;
        // The root counts as invalid exactly when the expected findings text is non-empty.
        EXPECT_EQ(tree.root.IsValid(), *c.findings ? FALSE : TRUE) << c.what;
    }
}

// A length of 255 passes, while 0, 256 and 300 each give a level-1 result 220 under check 2.
TEST(ValidateRules, ManufacturerLengthBoundary) {
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire()}));
    Tree tree(product.Get());
    LogObserver rootObs("product", tree.log);
    tree.root.AttachObserver(&rootObs);
    struct Step {
        std::size_t length;
        const char* findings;
        EventLog heard;
    } steps[] = {
        {255, "", {}},
        {256, "Product=1 2:1/220; ", {"product:4", "doc", "product:5"}},
        // Unchanged results still count as a change of results.
        {300, "Product=1 2:1/220; ", {"product:5"}},
        {255, "", {"product:4", "doc", "product:5"}},
        {0, "Product=1 2:1/220; ", {"product:4", "doc", "product:5"}},
    };
    for (const Step& s : steps) {
        // The log is cleared first so that `heard` holds only what this one step caused.
        tree.log.clear();
        com::BStr text(std::u16string(s.length, u'm'));
        ASSERT_EQ(product->put_Manufacturer(text.Get()), S_OK);
        // The validator learns of the edit only through this call, with a hint whose mask names
        // the manufacturer check.
        tree.root.OnObjectChanged(nullptr, Hint(kValidateMaskManufacturer).get(), kCodeMemberChanged);
        EXPECT_EQ(Findings(tree.root), s.findings) << s.length;
        // When the level moves (0 to 1 or 1 to 0), the root logs 4, its parent document hears it,
        // and then the root logs 5. At 300 the level stays 1, so only 5 is logged.
        EXPECT_EQ(tree.log, s.heard) << s.length;
    }
    // Only the bits of the checks count.
    tree.log.clear();
    // A mask that names none of the product's checks runs nothing, so nothing is logged.
    tree.root.OnObjectChanged(nullptr, Hint(0x4).get(), kCodeMemberChanged);
    EXPECT_TRUE(tree.log.empty());
    // rootObs was declared after the tree, so it is destroyed first. It has to be detached here,
    // or the tree's destructor would still reach it.
    tree.root.DetachObserver(&rootObs);
}

// A read the object refuses counts as the value a caller presets.
TEST(ValidateRules, RefusedReadsCountAsThePreset) {
    // method is the name the hook makes fail with E_FAIL; the findings are those of a tree built
    // on the hooked product.
    struct Case {
        const char* method;
        luminaire::ProductModel product;
        const char* findings;
    } cases[] = {
        {"get_DataItemCount", Product({GoodLuminaire()}), "Product=2 1:2/147; "},
        {"Product.get_Manufacturer", Product({GoodLuminaire()}), "Product=1 2:1/220; "},
        // -1 for the type check (no warning), 0 while looking for a luminaire.
        {"DataItem.get_Type", Product({Item(0)}), "Product=2 1:2/148; "},
        {"DataItem.get_Type", Product({Item(1)}), "Product=2 1:2/148; "},
        {"get_LightEmittingObjCount", Product({GoodLuminaire()}), "Product=2 1:2/144; DataItem(0)=2 1:2/201; "},
        {"get_LampDataCount", Product({GoodLuminaire()}),
         "Product=2 1:2/144; DataItem(0)=2 1:2/144; LightEmittingObj(0)=2 1:2/195; "},
        {"get_PhotometricObj", Product({GoodLuminaire()}),
         "Product=2 1:2/144; DataItem(0)=2 1:2/144; LightEmittingObj(0)=2 1:2/196; "},
    };
    for (const Case& c : cases) {
        ComPtr<IProduct> real = MakeProduct(c.product);
        // The hook wraps the real product, and the tree is built on the hooked interface, so every
        // read the validators make goes through it.
        luminaire::testing::Hook hook(real);
        hook.FailMethod(c.method, E_FAIL);
        Tree tree(hook.Get<IProduct>().Get());
        // A refused count reads as 0, so get_DataItemCount gives the same 147 as an empty product.
        // A refused manufacturer reads as empty text and gives 220, as in "no manufacturer".
        EXPECT_EQ(Findings(tree.root), c.findings) << c.method;
    }
}

// The texts the validators and the tree show, by the numbers other parts
// of the editor use.
TEST(ValidateRules, StringTable) {
    // These ids are the message numbers in the findings strings above, for example 144, 147, 195
    // and 202.
    const std::pair<UINT, const char16_t*> strings[] = {
        {133, u"not specified, (should be avoided)"},
        {134, u"Luminaire"},
        {135, u"Accessories, such as decorations, lenses"},
        {136, u"Ballast"},
        {137, u"Lamp"},
        {138, u"Pylon"},
        {139, u"Jib"},
        {144, u"one of childObj is not valid"},
        {147, u"DataItem missing"},
        {148, u"DataItem Luminaire missing"},
        {149, u"Product"},
        {150, u"DataItem"},
        {151, u"UserDataItem"},
        {152, u"LightEmittingObj"},
        {153, u"EmergencyLightEmittingObj"},
        {154, u"LampData"},
        {155, u"PhotometricObj"},
        {195, u"LampData missing"},
        {196, u"PhotometricObj missing"},
        {201, u"LightEmittingObj missing"},
        {202, u"not specified"},
        {220, u"Object"},
    };
    for (const auto& [id, text] : strings) EXPECT_EQ(ui::LoadStringResource(id), text) << id;
}

}  // namespace
