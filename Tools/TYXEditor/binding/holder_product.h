// The holder of the Product, the root of the holder tree: the product's
// members, mounting kinds with their default distances and heights, eight
// texts per language, user properties, pictures and user pictures (asked of
// the object each time), and the data items and user data items below it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/binding/text_map.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "Tools/TYXEditor/binding/user_props.h"
#include "luminaire/interfaces.h"

// Member bits of the Product.
enum ProductMemberBit : MemberBit {
    kProductChildList = 0x1, // a data item or user data item added or removed
    kProductManufacturer = 0x2,
    kProductType = 0x4,
    kProductArticleID = 0x8,
    kProductLanguages = 0x10,
    kProductDescription = 0x20,
    kProductArticleName = 0x40,
    kProductArticleNo = 0x80,
    kProductOrderNo = 0x100,
    kProductAssortment = 0x200,
    kProductAdvertisementText = 0x400,
    kProductFamily = 0x800,
    kProductExtraRef = 0x1000,
    kProductUserPropList = 0x2000,
    kProductUserPropLanguages = 0x4000,
    kProductUserPropDisplayName = 0x8000,
    kProductUserPropText = 0x10000,
    kProductTimeStamp = 0x20000,
    kProductCountry = 0x40000,
    kProductLanguage = 0x80000,
    kProductGrossPrice = 0x100000,
    kProductCurrency = 0x200000,
    kProductReferencePlane = 0x400000,
    kProductMountingKinds = 0x800000,
    kProductDefaultMountingHeight = 0x1000000,
    // Shared by the default distances (a CTYXMemberLong with the kind bit)
    // and the 3-D model file (a plain unit hint).
    kProductDefaultDistance = 0x2000000,
    kProductM4DFile = 0x2000000,
    kProductPictures = 0x4000000,
    kProductUserPictures = 0x8000000,
    kProductSavePictures = 0x10000000,
};

// The mounting kinds are the bits 1, 2, 4 ... 2048.
inline constexpr int kProductMountingKindCount = 12;

class CTYXHolderProduct : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderProduct)
public:
    CTYXHolderProduct();
    ~CTYXHolderProduct() override;

    // Takes the object as IProduct (E_INVALIDARG, nothing changed, without
    // it), reads every member, builds the child holders, reads the mounting
    // kinds, the texts and the user properties. Refused reads leave their
    // entries as they were; S_OK (E_OUTOFMEMORY when memory runs out).
    HRESULT SetObject(IUnknown* object) override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    // The data items, then the user data items.
    int GetChildCount() const override;
    CTYXHolder* GetChild(int index) const override;
    // A new outside DataItem (asked for IDataItem2) or UserDataItem gets a
    // holder of its kind that is inserted; anything else: E_INVALIDARG.
    HRESULT AddChild(IUnknown* object) override;
    // By the holder's class: InsertDataItem / InsertUserDataItem, else
    // E_INVALIDARG.
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // Replaces the wrapped object without reading anything (null lets it go);
    // E_INVALIDARG for an object that is not a Product.
    HRESULT AttachObject(IUnknown* object);

    // ---- Children ----
    // E_INVALIDARG for a null holder, one without an object or one whose
    // object the product lists already; the object's refusal as it is.
    // The holder is taken only on success; it goes to position `at` of its
    // list when that lies inside the list, else at the end.
    HRESULT InsertDataItem(std::unique_ptr<CTYXHolder>& holder, LONG at = -1);
    HRESULT InsertUserDataItem(std::unique_ptr<CTYXHolder>& holder, LONG at = -1);
    // E_INVALIDARG unless the holder is the one at its object's index; the
    // object's refusal as it is. The holder goes to `out`, its position to
    // `at` when given.
    HRESULT RemoveDataItem(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at = nullptr);
    HRESULT RemoveUserDataItem(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at = nullptr);
    // Wraps a new outside child in a new holder and inserts it; a failed
    // load or insert deletes the new holder and gives its result.
    HRESULT AddDataItemObject(IDataItem* object);
    HRESULT AddUserDataItemObject(IUserDataItem* object);

    int GetDataItemCount() const { return static_cast<int>(dataItems_.size()); }
    int GetUserDataItemCount() const { return static_cast<int>(userDataItems_.size()); }
    // Null outside the list.
    CTYXHolderDataItem* GetDataItem(int index) const;
    CTYXHolderUserDataItem* GetUserDataItem(int index) const;

    // ---- Members ----
    HRESULT SetManufacturer(const std::u16string& value);
    HRESULT SetType(LONG value);
    HRESULT SetArticleID(LONG value);
    HRESULT SetTimeStamp(LONG value);
    HRESULT SetMountingKinds(LONG value);
    HRESULT SetReferencePlane(LONG value);
    HRESULT SetLanguage(LONG value);
    HRESULT SetCountry(LONG value);
    HRESULT SetGrossPrice(double value);
    HRESULT SetCurrency(const std::u16string& value);
    HRESULT SetSavePictures(LONG value);
    // LoadM4DFile; on success HasM4D is read again and announced.
    HRESULT SetM4DFile(const std::u16string& path);

    std::u16string GetManufacturer() const { return manufacturer_; }
    LONG GetType() const { return type_; }
    LONG GetArticleID() const { return articleID_; }
    LONG GetTimeStamp() const { return timeStamp_; }
    LONG GetMountingKinds() const { return mountingKinds_; }
    LONG GetReferencePlane() const { return referencePlane_; }
    LONG GetLanguage() const { return language_; }
    LONG GetCountry() const { return country_; }
    double GetGrossPrice() const { return grossPrice_; }
    std::u16string GetCurrency() const { return currency_; }
    // The format version: high word . low word.
    LONG GetTYXVersion() const { return tyxVersion_; }
    LONG GetSavePictures() const { return savePictures_; }
    LONG GetHasM4D() const { return hasM4D_; }

    // ---- Mounting kinds ----
    // `kind` must have exactly one bit, one of the twelve kinds; else
    // E_INVALIDARG without a call to the object. The hint is a
    // CTYXMemberLong with the kind bit as its value.
    HRESULT SetDefaultDistance(double value, DWORD kind);
    HRESULT SetDefaultMountingHeight(double value, DWORD kind);
    // -1.0 for a kind that is not one of the twelve.
    double GetDefaultDistance(DWORD kind) const;
    double GetDefaultMountingHeight(DWORD kind) const;
    // The entry of `values` at the kind's bit index; -1.0 for a kind with no
    // bit or several, or an index past the list.
    static double GetValueForKind(const std::vector<double>& values, DWORD kind);

    // ---- Pictures (asked of the object each time) ----
    // Puts the picture (the file is kept) at `index` when that lies inside
    // the list, else appends it; an object that cannot put a picture at a
    // position (no IProductInsert) appends it. `newIndex` (may be null) gets
    // the index the picture now has.
    HRESULT AddPicture(const std::u16string& path, int index, int* newIndex);
    HRESULT RemovePicture(int index);
    // The id is `index` when it is not negative, else one more than the
    // largest id held (1 for the first). `newId` (may be null) gets it.
    HRESULT AddUserPicture(const std::u16string& path, int index, int* newId);
    HRESULT RemoveUserPicture(int id);
    // A removed picture put back from its bytes under its own address, as
    // it was, without reading a file (the object's IProductPictureData;
    // E_NOINTERFACE without it). The picture goes to `index` as AddPicture
    // puts it; `newIndex` as AddPicture's. A user picture takes the id it
    // had.
    HRESULT RestorePicture(const std::u16string& url, const std::vector<std::uint8_t>& bytes, int index,
                           int* newIndex);
    HRESULT RestoreUserPicture(int id, const std::u16string& url, const std::vector<std::uint8_t>& bytes);
    HRESULT GetPicture(int index, IPicture** picture) const;
    HRESULT GetUserPicture(int id, IPicture** picture) const;
    // Empty when the object gives none.
    std::u16string GetPictureURL(int index) const;
    std::u16string GetUserPictureURL(int id) const;
    // 0 when the object gives none.
    LONG GetPictureSize(int index) const;
    LONG GetUserPictureSize(int id) const;
    // Appends 0 .. count - 1.
    void GetPictureIndexes(std::vector<int>& indexes) const;
    // Appends, in ascending order, every id the object holds, up to the
    // reported count; ids are probed upward from 0, and at most below
    // kUserPictureProbeEnd (see the .cpp), so an object that reports more
    // than it holds ends the probe too.
    void GetUserPictureIndexes(std::vector<int>& ids) const;
    // The same, probing the ids below `probeEnd` only.
    void GetUserPictureIndexes(std::vector<int>& ids, LONG probeEnd) const;
    static constexpr LONG kUserPictureProbeEnd = LONG{1} << 24;

    // ---- Texts ----
    CTextInProduct* FindText(LANGID language) const { return texts_.FindText(language); }
    void GetLanguages(std::vector<LANGID>& ids) const { texts_.GetLanguages(ids); }
    HRESULT LoadTexts() { return texts_.LoadTexts(object_.Get()); }
    HRESULT ReadTexts(CTextInProduct& text) const { return texts_.ReadTexts(object_.Get(), text); }
    // E_INVALIDARG for a language the holder has; else writes the non-empty
    // texts (not examined), takes the record and announces 0x10.
    HRESULT AddLanguage(std::unique_ptr<CTextInProduct>& text) { return texts_.AddLanguage(object_.Get(), text); }
    // For a language the holder has (else E_INVALIDARG, nothing written).
    HRESULT SetDescription(const std::u16string& text, LANGID language) { return SetTextAt(0, text, language); }
    HRESULT SetArticleName(const std::u16string& text, LANGID language) { return SetTextAt(1, text, language); }
    HRESULT SetArticleNo(const std::u16string& text, LANGID language) { return SetTextAt(2, text, language); }
    HRESULT SetOrderNo(const std::u16string& text, LANGID language) { return SetTextAt(3, text, language); }
    HRESULT SetAdvertisementText(const std::u16string& text, LANGID language) { return SetTextAt(4, text, language); }
    HRESULT SetAssortment(const std::u16string& text, LANGID language) { return SetTextAt(5, text, language); }
    HRESULT SetFamily(const std::u16string& text, LANGID language) { return SetTextAt(6, text, language); }
    HRESULT SetExtraRef(const std::u16string& text, LANGID language) { return SetTextAt(7, text, language); }
    // The element of `strings` at the position `language` has in the
    // holder's language-id list (which nothing fills); else empty.
    std::u16string LookupLanguageString(const std::vector<std::u16string>& strings, LANGID language) const;

    // ---- User properties ----
    HRESULT LoadUserProps() { return userProps_.LoadUserProps(object_.Get()); }
    HRESULT WriteUserProp(CUserPropObj* prop, LANGID language)
    {
        return userProps_.WriteUserProp(object_.Get(), prop, language);
    }
    HRESULT WriteUserPropText(CUserPropObj* prop, LANGID language)
    {
        return userProps_.WriteUserPropText(object_.Get(), prop, language);
    }
    BOOL HasUserProp(const std::u16string& name) const { return userProps_.HasUserProp(name); }
    CUserPropObj* FindUserProp(const std::u16string& name) const { return userProps_.FindUserProp(name); }
    int FindUserPropIndex(const CUserPropObj* prop) const { return userProps_.FindUserPropIndex(prop); }
    int GetUserPropCount() const { return userProps_.GetUserPropCount(); }
    CUserPropObj* GetUserProp(int index) const { return userProps_.GetUserProp(index); }
    HRESULT AddUserProp(std::unique_ptr<CUserPropObj>& prop, int at = -1)
    {
        return userProps_.AddUserProp(object_.Get(), prop, at);
    }
    HRESULT RemoveUserProp(CUserPropObj* prop, std::unique_ptr<CUserPropObj>* out, int* at = nullptr)
    {
        return userProps_.RemoveUserProp(object_.Get(), prop, out, at);
    }
    HRESULT AddUserPropText(std::unique_ptr<CTextInUserProp>& text, const std::u16string& name)
    {
        return userProps_.AddUserPropText(object_.Get(), text, name);
    }
    HRESULT RemoveUserPropText(const CTextInUserProp* text, const std::u16string& name,
                               std::unique_ptr<CTextInUserProp>* out)
    {
        return userProps_.RemoveUserPropText(object_.Get(), text, name, out);
    }
    HRESULT SetUserPropDisplayName(const std::u16string& value, LANGID language, const std::u16string& name)
    {
        return userProps_.SetUserPropDisplayName(object_.Get(), value, language, name);
    }
    HRESULT SetUserPropText(const std::u16string& value, LANGID language, const std::u16string& name)
    {
        return userProps_.SetUserPropText(object_.Get(), value, language, name);
    }
    // Empty when the property or the language is unknown.
    std::u16string GetUserPropDisplayName(const std::u16string& name, LANGID language) const;
    std::u16string GetUserPropText(const std::u16string& name, LANGID language) const;

private:
    HRESULT SetTextAt(int index, const std::u16string& text, LANGID language)
    {
        return texts_.SetText(object_.Get(), index, text, language);
    }
    HRESULT SetKindValue(HRESULT (IProduct::*put)(LONG, DOUBLE), std::vector<double>& values, double value,
                         DWORD kind, MemberBit bit);
    // S_OK when the product lists no child whose identity is the object's.
    HRESULT CheckNotListed(IUnknown* object, bool userItem) const;
    CTYXChildSteps Steps(bool userItem) const;
    // Puts a picture into the list: `insert` at `index` when that lies
    // inside the list and `insert` answers other than E_NOINTERFACE, else
    // `append`. The index the picture got goes into `newIndex` (may be null)
    // and the change is told.
    //     insert: HRESULT(LONG index)     append: HRESULT()
    template <class Insert, class Append>
    HRESULT PlacePicture(int index, int* newIndex, Insert&& insert, Append&& append);

    ComPtr<IProduct> object_;
    std::vector<std::unique_ptr<CTYXHolderDataItem>> dataItems_;
    std::vector<std::unique_ptr<CTYXHolderUserDataItem>> userDataItems_;
    CTYXTextMap<CTextInProduct, IProduct> texts_{*this, kProductTextMembers};
    CTYXUserProps<IProduct> userProps_{*this};
    // By the kind's bit index (kind 1 at 0, kind 2048 at 11).
    std::vector<double> defaultDistances_;
    std::vector<double> defaultMountingHeights_;
    // Consulted by LookupLanguageString only.
    std::vector<LANGID> languageIds_;

    std::u16string manufacturer_;
    LONG type_ = 0;
    LONG articleID_ = 0;
    LONG timeStamp_ = 0;
    LONG mountingKinds_ = 0;
    LONG referencePlane_ = 0;
    LONG language_ = 0;
    LONG country_ = 0;
    double grossPrice_ = 0;
    std::u16string currency_;
    LONG tyxVersion_ = 0;
    LONG savePictures_ = 0;
    LONG extraLong_ = 0; // read with the rest; nothing shows or writes it
    LONG hasM4D_ = 0;
    // As the object reported them at the load; the lists are the truth.
    LONG loadedDataItemCount_ = 0;
    LONG loadedUserDataItemCount_ = 0;
};
