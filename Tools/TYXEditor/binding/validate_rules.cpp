// The checks of the validator kinds. Each check collects its findings in a
// new container and stores it under its id; its answer is SetResults'.
// A read the object refuses counts as the value a caller presets: a count
// of 0, a type of -1 (0 while the product looks for a luminaire), an empty
// manufacturer, no PhotometricObj.
#include "Tools/TYXEditor/binding/validate_kinds.h"

#include <utility>

#include "platform/com/oleauto.h"
#include "platform/win/errors.h"

namespace {

// Gathers the findings of one check. Each result it adds is paired with a member unit masked with
// the check's bit, so every finding points at the member the check is about.
class Findings {
public:
    explicit Findings(MemberBit mask) : mask_(mask), container_(std::make_unique<CTYXValidateResultContainer>()) {}

    // The container takes both the unit and the result; its answer to Add is ignored here.
    void Add(LONG level, LONG message)
    {
        auto unit = std::make_unique<CTYXMemberUnit>();
        unit->SetMask(mask_);
        (void)container_->Add(std::move(unit), std::make_unique<CTYXValidateResult>(level, message));
    }
    // Container lends the container while findings are still being gathered, which
    // AddChildInvalidResult needs. Take moves it out, after which container_ is null, so Take must
    // be the last call.
    CTYXValidateResultContainer* Container() { return container_.get(); }
    std::unique_ptr<CTYXValidateResultContainer> Take() { return std::move(container_); }

private:
    MemberBit mask_;
    std::unique_ptr<CTYXValidateResultContainer> container_;
};

// Reads one LONG through a member-function pointer. A null object or a failed HRESULT returns
// preset, so a value the getter wrote before failing is never returned.
template <class Object, class Getter>
LONG Read(Object* object, Getter getter, LONG preset)
{
    LONG value = preset;
    if (!object || FAILED((object->*getter)(&value))) return preset;
    return value;
}

}  // namespace

// Warns when the manufacturer is empty or when its length reaches kManufacturerMaxLength; a length
// equal to the limit already warns.
int CTYXValidateProduct::NameCheck()
{
    Findings findings(kValidateMaskManufacturer);
    com::BStr manufacturer;
    // A refused read resets the string, so it counts as empty and gives the warning.
    if (!object_ || FAILED(object_->get_Manufacturer(manufacturer.ReleaseAndGetAddressOf()))) manufacturer.Reset();
    const UINT length = manufacturer.Length();
    if (length == 0 || length >= kManufacturerMaxLength) findings.Add(kLevelWarning, kMsgManufacturer);
    return SetResults(findings.Take(), kCheckName);
}

int CTYXValidateProduct::ChildrenCheck()
{
    Findings findings(kValidateMaskChildren);
    // A refused count reads as 0 and falls into the "data item missing" error.
    const LONG count = Read(object_.Get(), &IProduct2::get_DataItemCount, 0);
    if (count <= 0) {
        findings.Add(kLevelError, kMsgDataItemMissing);
    } else {
        bool luminaire = false;
        // Stops at the first luminaire item. An item that cannot be fetched, or comes back null,
        // is skipped and does not end the search.
        for (LONG i = 0; i < count && !luminaire; ++i) {
            ComPtr<IDataItem> item;
            if (FAILED(object_->GetDataItem(i, item.ReleaseAndGetAddressOf())) || !item) continue;
            // An item whose type cannot be read counts as type 0.
            luminaire = Read(item.Get(), &IDataItem::get_Type, 0) == kDataItemTypeLuminaire;
        }
        if (!luminaire) findings.Add(kLevelError, kMsgLuminaireMissing);
    }
    // Child findings go into the same container before it is stored, so they share this check's
    // id.
    AddChildInvalidResult(findings.Container());
    return SetResults(findings.Take(), kCheckChildren);
}

int CTYXValidateDataItem::TypeCheck()
{
    Findings findings(kValidateMaskType);
    if (Read(object_.Get(), &IDataItem3::get_Type, -1) == kDataItemTypeNotSpecified)
        findings.Add(kLevelWarning, kMsgTypeNotSpecified);
    return SetResults(findings.Take(), kCheckType);
}

int CTYXValidateDataItem::ChildrenCheck()
{
    Findings findings(kValidateMaskChildren);
    // The light-emitting object count is read for every type, but only a luminaire with none is an
    // error.
    const LONG normal = Read(object_.Get(), &IDataItem3::get_LightEmittingObjCount, 0);
    if (Read(object_.Get(), &IDataItem3::get_Type, -1) == kDataItemTypeLuminaire && normal <= 0)
        findings.Add(kLevelError, kMsgLightEmittingObjMissing);
    AddChildInvalidResult(findings.Container());
    return SetResults(findings.Take(), kCheckChildren);
}

int CTYXValidateLEO::ChildrenCheck()
{
    Findings findings(kValidateMaskChildren);
    if (Read(object_.Get(), &ILightEmittingObj2::get_LampDataCount, 0) <= 0)
        findings.Add(kLevelError, kMsgLampDataMissing);
    ComPtr<IPhotometricObj> photometric;
    // A refused read clears the pointer, so it reports "missing" just as a null object does.
    if (!object_ || FAILED(object_->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()))) photometric = nullptr;
    if (!photometric) findings.Add(kLevelError, kMsgPhotometricObjMissing);
    AddChildInvalidResult(findings.Container());
    return SetResults(findings.Take(), kCheckChildren);
}
