// The holder of one LightEmittingObj, normal or emergency: its members and
// display names, its LampData children and its one PhotometricObj child,
// and the luminaire maintenance table it edits on the object (read whole,
// changed, written whole; never cached).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/text_map.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "luminaire/interfaces.h"

// One row of the luminaire maintenance table: the maintenance interval (the
// row's key) and the factors of the four environments.
struct TYX_LMF {
    double interval;
    double veryClean; // environment 0
    double clean;     // environment 1
    double normal;    // environment 2
    double dirty;     // environment 3

    bool operator==(const TYX_LMF&) const = default;
};
static_assert(sizeof(TYX_LMF) == 5 * sizeof(double));

// The member bits of the kind (bit 0x10 serves TiltMin and the languages).
namespace LightEmittingObjMemberBit {
inline constexpr MemberBit kChildren = 0x1;
inline constexpr MemberBit kDimValue = 0x2;
inline constexpr MemberBit kName = 0x4;
inline constexpr MemberBit kShape2D = 0x8;
inline constexpr MemberBit kTiltMin = 0x10;
inline constexpr MemberBit kLanguages = 0x10;
inline constexpr MemberBit kTiltMax = 0x20;
inline constexpr MemberBit kTiltDist = 0x40;
inline constexpr MemberBit kRotMin = 0x80;
inline constexpr MemberBit kRotMax = 0x100;
inline constexpr MemberBit kRotDist = 0x200;
inline constexpr MemberBit kLDCRotation = 0x400;
inline constexpr MemberBit kLumDistType = 0x800;
inline constexpr MemberBit kPosition = 0x1000;
inline constexpr MemberBit kExtraLong = 0x2000;
inline constexpr MemberBit kHeightC0 = 0x4000;
inline constexpr MemberBit kHeightC90 = 0x8000;
inline constexpr MemberBit kHeightC180 = 0x10000;
inline constexpr MemberBit kRotation = 0x20000;
inline constexpr MemberBit kSize = 0x40000;
inline constexpr MemberBit kHeightC270 = 0x80000;
inline constexpr MemberBit kLMFTable = 0x200000;
inline constexpr MemberBit kID = 0x400000;
inline constexpr MemberBit kDisplayName = 0x800000;
} // namespace LightEmittingObjMemberBit

class CTYXHolderLightEmittingObj : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderLightEmittingObj)
public:
    using LMFMap = std::map<double, TYX_LMF>;

    CTYXHolderLightEmittingObj();
    ~CTYXHolderLightEmittingObj() override;

    // Asks for ILightEmittingObj2 (E_INVALIDARG without it), then
    // LoadFromObject.
    HRESULT SetObject(IUnknown* object) override;
    // Takes the object (it must answer ILightEmittingObj2), reads the values
    // and, when that answers S_OK, builds the children; the result of the
    // last step.
    HRESULT LoadFromObject(IUnknown* object) override;
    // Every member but ExtraLong and ID, then the texts. The result is that
    // of the Size read: a LightEmittingObj whose size cannot be read is
    // loaded without children. E_FAIL without an object.
    HRESULT ReadValues() override;
    // Rebuilds the LampData holders and the PhotometricObj holder from the
    // object. The children get no parent link from this holder. The result
    // of the last step that ran (count read, last LampData load or the
    // PhotometricObj load); E_FAIL without an object.
    HRESULT LoadChildren() override;
    HRESULT QueryObject(IUnknown** object) const override;
    // E_POINTER for a null pointer; E_FAIL (and null) without an object.
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    // This holder, else the LampData holders in order, else the
    // PhotometricObj holder.
    CTYXHolder* FindHolder(IUnknown* object) override;
    // The LampData holders plus one for a PhotometricObj holder.
    int GetChildCount() const override;
    // The LampData holder below their count; every index from their count
    // on answers the PhotometricObj holder (null without one). Null for a
    // negative index.
    CTYXHolder* GetChild(int index) const override;
    // An ILampData goes to AddLampDataObject, else an IPhotometricObj to
    // AddPhotometricObjObject, else E_INVALIDARG.
    HRESULT AddChild(IUnknown* object) override;
    // A LampData holder goes to InsertLampData, a PhotometricObj holder to
    // ReplacePhotometricObj (so on success `holder` receives the previous
    // PhotometricObj holder, null when there was none); E_INVALIDARG for
    // any other. On failure `holder` is left as it was.
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    // RemoveLampData or RemovePhotometricObj by the holder's class; the
    // holder taken out goes to `out`.
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // The object's emergency flag as read at load: the DataItem holder keeps
    // the holder in its emergency list when it is non-zero.
    LONG GetIsEmergency() const;

    // ---- Children ----
    // A new LampData holder loads the object (LoadFromObject) and goes in
    // with InsertLampData; a failure of either deletes it.
    HRESULT AddLampDataObject(ILampData* object);
    // A new PhotometricObj holder takes the object (SetObject) and goes in
    // with ReplacePhotometricObj; the PhotometricObj holder it replaces is
    // deleted (AddChild has nobody to hand it to).
    HRESULT AddPhotometricObjObject(IPhotometricObj* object);
    // Appends a LampData holder, or puts it at position `at` when that lies
    // inside the list: the object's AddLampData (InsertLampData) (a refusal
    // gives its result with nothing changed), then the holder is taken,
    // paired with the validator's answer and announced (bit 1, added 1).
    HRESULT InsertLampData(std::unique_ptr<CTYXHolder>& holder, LONG at = -1);
    // Takes a LampData holder out: it must sit at its object's index (else
    // E_FAIL); the object's RemoveLampData (a refusal gives its result); the
    // holder goes to `out` (the command that removed it owns it), its
    // position to `at` when given.
    HRESULT RemoveLampData(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at = nullptr);
    // Puts in a PhotometricObj holder, replacing the current one; also how
    // the first one is inserted. The object's put_PhotometricObj comes
    // first; a refusal gives its result and leaves `holder` with the
    // caller. On success the holder is taken and `holder` receives the
    // previous PhotometricObj holder (null when there was none), detached
    // from observers and validators: the command that replaced it owns it
    // and may put it back the same way.
    HRESULT ReplacePhotometricObj(std::unique_ptr<CTYXHolder>& holder);
    // Takes the PhotometricObj holder out of the tree once the object no
    // longer holds its PhotometricObj (the object is not changed here; the
    // caller has cleared it). E_FAIL, nothing changed, when `holder` is not
    // this holder's PhotometricObj holder or the object still holds it.
    HRESULT RemovePhotometricObj(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out);

    int GetLampDataCount() const { return static_cast<int>(lampData_.size()); }
    CTYXHolderLampData* GetLampData(int index) const;
    CTYXHolderPhotometricObj* GetPhotometricObj() const { return photometric_.get(); }

    // ---- Members ----
    // The setter protocol: write to the object; a refusal gives its result
    // with cache and observers untouched; else cache, announce, S_OK.
    HRESULT SetName(const std::u16string& name);
    HRESULT SetDimValue(double value);
    HRESULT SetShape2D(LONG value);
    HRESULT SetTiltMin(double value);
    HRESULT SetTiltMax(double value);
    HRESULT SetTiltDist(double value);
    HRESULT SetRotMin(double value);
    HRESULT SetRotMax(double value);
    HRESULT SetRotDist(double value);
    HRESULT SetLDCRotation(double value);
    HRESULT SetLumDistType(LONG value);
    HRESULT SetHeightC0(double value);
    HRESULT SetHeightC90(double value);
    HRESULT SetHeightC180(double value);
    HRESULT SetHeightC270(double value);
    // Written only; the object is never asked for it.
    HRESULT SetExtraLong(LONG value);
    // The hint is a CTYXMemberLong whose value is the new ID.
    HRESULT SetID(LONG value);
    // One component: the cached vector with it replaced is written whole;
    // the hint is a CTYXMemberLong with the AxisBit (1 x, 2 y, 4 z).
    HRESULT SetPositionX(double value);
    HRESULT SetPositionY(double value);
    HRESULT SetPositionZ(double value);
    HRESULT SetRotationX(double value);
    HRESULT SetRotationY(double value);
    HRESULT SetRotationZ(double value);
    HRESULT SetSizeX(double value);
    HRESULT SetSizeY(double value);
    HRESULT SetSizeZ(double value);

    std::u16string GetName() const { return name_; }
    double GetDimValue() const { return dimValue_; }
    LONG GetShape2D() const { return shape2D_; }
    double GetTiltMin() const { return tiltMin_; }
    double GetTiltMax() const { return tiltMax_; }
    double GetTiltDist() const { return tiltDist_; }
    double GetRotMin() const { return rotMin_; }
    double GetRotMax() const { return rotMax_; }
    double GetRotDist() const { return rotDist_; }
    double GetLDCRotation() const { return ldcRotation_; }
    LONG GetLumDistType() const { return lumDistType_; }
    double GetHeightC0() const { return heightC0_; }
    double GetHeightC90() const { return heightC90_; }
    double GetHeightC180() const { return heightC180_; }
    double GetHeightC270() const { return heightC270_; }
    LONG GetExtraLong() const { return extraLong_; }
    // Copies of the cached vectors (a null pointer is ignored).
    void GetPosition(TYX_VECTOR3* out) const;
    void GetRotation(TYX_VECTOR3* out) const;
    void GetSize(TYX_VECTOR3* out) const;
    TYX_VECTOR3 GetPosition() const { return position_; }
    TYX_VECTOR3 GetRotation() const { return rotation_; }
    TYX_VECTOR3 GetSize() const { return size_; }
    // Asked of the object each time; when it cannot answer, the value last
    // given to SetID (0 before any).
    LONG GetID() const;

    // ---- Texts (one display name per language) ----
    virtual HRESULT LoadTexts();
    // The record's display name from the object; a refused read leaves it.
    virtual HRESULT ReadTexts(CTextInLightEmittingObj* record);
    CTextInLightEmittingObj* FindText(LANGID language) const;
    // Empty when the holder has no record of the language.
    void GetDisplayNameText(std::u16string* out, LANGID language) const;
    std::u16string GetDisplayNameText(LANGID language) const;
    void GetLanguages(std::vector<LANGID>& languages) const;
    // E_INVALIDARG for a language already held (the record stays with the
    // caller); else the display name is written (result not examined), the
    // record taken and bit 0x10 announced.
    HRESULT AddLanguage(std::unique_ptr<CTextInLightEmittingObj>& record);
    // The language must be one of the holder's (else E_INVALIDARG); a
    // CTYXMemberText hint of bit 0x800000 with the language.
    HRESULT SetDisplayName(const std::u16string& text, LANGID language);

    // ---- The luminaire maintenance table (through ILightEmittingObj3) ----
    // Fills an empty map (else E_INVALIDARG) with the object's rows, one per
    // interval (a repeated interval keeps its last row). E_FAIL when the
    // object has no table; a factor list shorter than the intervals leaves
    // 0 in the rows past its end. Any other failed read gives its result
    // with the map empty.
    HRESULT GetLMFMap(LMFMap& rows) const;
    // The same rows, ascending by interval, into an empty list.
    HRESULT GetLMFArray(std::vector<TYX_LMF>& rows) const;
    // TRUE and the row when the table has one of exactly that interval;
    // FALSE otherwise, also when the table cannot be read.
    BOOL GetLMF(double interval, TYX_LMF* row) const;
    // Writes the whole table: the intervals ascending, then each
    // environment's factors in the same order. The first refused write
    // gives its result (the rest is not written).
    HRESULT WriteLMFTable(const LMFMap& rows);
    // Edits of the table, each on the table as read: a read that fails for
    // another reason than "no table yet" changes nothing and gives its
    // result. A refused write-back restores the table as read: E_FAIL with
    // no hint when that succeeds, else the restore's result with the hint.
    // The hint is a CTYXMemberLMF of bit 0x200000 keyed by the interval,
    // parameter 0 after AddLMF and -1 after ChangeLMF and RemoveLMF.
    // A NaN interval matches no row: E_INVALIDARG, nothing written.
    // E_INVALIDARG when the interval is already in the table.
    HRESULT AddLMF(double interval, double veryClean, double clean, double normal, double dirty);
    // The row of oldInterval goes out and `row` goes in under its own
    // interval (replacing a row of that interval).
    HRESULT ChangeLMF(const TYX_LMF& row, double oldInterval);
    // E_INVALIDARG when no row has the interval; the result of the read
    // when there is no table.
    HRESULT RemoveLMF(double interval);

private:
    // The table as the object answered it, to put back verbatim.
    struct LMFTable;
    HRESULT ReadLMFTable(LMFTable& table) const;
    HRESULT WriteLMFArrays(ILightEmittingObj3* object, const LMFTable& table);
    template <class Edit> HRESULT EditLMFTable(Edit&& edit, double key, int param, bool readMustSucceed);

    HRESULT PutVector(HRESULT (ILightEmittingObj::*put)(TYX_VECTOR3*), TYX_VECTOR3& cache, AxisBit axis,
                      double value, MemberBit bit);

    ComPtr<ILightEmittingObj2> object_;
    std::vector<std::unique_ptr<CTYXHolderLampData>> lampData_;
    std::unique_ptr<CTYXHolderPhotometricObj> photometric_;
    LONG lampDataCount_ = 0; // as the object reported it at the last LoadChildren
    CTYXTextMap<CTextInLightEmittingObj, ILightEmittingObj> texts_{*this, kLightEmittingObjTextMembers};

    std::u16string name_;
    double dimValue_ = 0;
    LONG shape2D_ = 0;
    double tiltMin_ = 0;
    double tiltMax_ = 0;
    double tiltDist_ = 0;
    double rotMin_ = 0;
    double rotMax_ = 0;
    double rotDist_ = 0;
    double ldcRotation_ = 0;
    LONG lumDistType_ = 0;
    double heightC0_ = 0;
    double heightC90_ = 0;
    double heightC180_ = 0;
    double heightC270_ = 0;
    LONG isEmergency_ = 0;
    TYX_VECTOR3 position_{};
    TYX_VECTOR3 rotation_{};
    TYX_VECTOR3 size_{};
    LONG extraLong_ = 0;
    LONG id_ = 0;
};
