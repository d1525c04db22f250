/*
 * Fills the tables behind the four text command kinds. Each row pairs a member bit with the text's
 * position in the kind's text object and the holder's setter. Texts() hands a table to
 * CCmdForTextInHolder::Do, which takes the first row whose bit equals the command's member id; a
 * member with no row makes Do answer E_FAIL.
 */
#include "Tools/TYXEditor/pages/text_commands.h"

namespace {

using DataItem = CTYXHolderDataItem;
using Product = CTYXHolderProduct;
using Leo = CTYXHolderLightEmittingObj;
using Lamp = CTYXHolderLampData;

constexpr CTYXTextSetter<DataItem> kDataItemTexts[] = {
    {kDataItemDescription, 0, &DataItem::SetDescription},
    {kDataItemArticleName, 1, &DataItem::SetArticleName},
    {kDataItemArticleNo, 2, &DataItem::SetArticleNo},
    {kDataItemOrderNo, 3, &DataItem::SetOrderNo},
    {kDataItemAdvertisementText, 4, &DataItem::SetAdvertisementText},
};

// The first five rows repeat the DataItem's positions 0 to 4; the Product's own texts follow at
// positions 5 to 7.
constexpr CTYXTextSetter<Product> kProductTexts[] = {
    {kProductDescription, 0, &Product::SetDescription},
    {kProductArticleName, 1, &Product::SetArticleName},
    {kProductArticleNo, 2, &Product::SetArticleNo},
    {kProductOrderNo, 3, &Product::SetOrderNo},
    {kProductAdvertisementText, 4, &Product::SetAdvertisementText},
    {kProductAssortment, 5, &Product::SetAssortment},
    {kProductFamily, 6, &Product::SetFamily},
    {kProductExtraRef, 7, &Product::SetExtraRef},
};

constexpr CTYXTextSetter<Leo> kLightEmittingObjTexts[] = {
    {LightEmittingObjMemberBit::kDisplayName, 0, &Leo::SetDisplayName},
};

constexpr CTYXTextSetter<Lamp> kLampDataTexts[] = {
    {LampDataMemberBit::Name, 0, &Lamp::SetName},
    {LampDataMemberBit::ColorText, 1, &Lamp::SetColorText},
};

}  // namespace

// Each override returns a view of a static table, so the span stays valid for the program's
// lifetime.
std::span<const CTYXTextSetter<DataItem>> CCmdForTextInDataItem::Texts() const { return kDataItemTexts; }

std::span<const CTYXTextSetter<Product>> CCmdForTextInProduct::Texts() const { return kProductTexts; }

std::span<const CTYXTextSetter<Leo>> CCmdForTextInLightEmittingObj::Texts() const { return kLightEmittingObjTexts; }

std::span<const CTYXTextSetter<Lamp>> CCmdForTextInLampData::Texts() const { return kLampDataTexts; }
