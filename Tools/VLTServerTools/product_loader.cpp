// The choice between the stored and the built product, the stored path, and
// the product level of the built one: the product row, mounting types,
// pictures, user pictures, user properties and product texts.
#include "Tools/VLTServerTools/product_loader.h"

#include <charconv>
#include <new>
#include <string>

#include "Tools/VLTServerTools/failure_text.h"
#include "Tools/VLTServerTools/loader_support.h"
#include "luminaire/tyx_file.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"
#include "storage/global_storage.h"

namespace {

constexpr HRESULT kNoSuchRow = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // 0x80070490

// User-property keys are built in a buffer of this many characters, the
// terminating NUL included.
constexpr std::size_t kUserPropertyKeyBuffer = 300;

// The key of a user-property row: the name itself for index -1, else
// "name.index". A key that would not fit the buffer gives false and the row
// is skipped rather than cut: a cut key could merge two properties, or land
// on another property and overwrite its text.
bool MakeUserPropertyKey(std::u16string_view name, LONG index, std::u16string& key)
{
    key.assign(name);
    if (index != -1) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
        key.push_back(u'.');
        for (const char* c = digits; c != end; ++c) key.push_back(static_cast<char16_t>(*c));
    }
    return key.size() < kUserPropertyKeyBuffer;
}

// The "Get_Product" row the query stands on, in the columns of `version`,
// to the product. The results of the single calls are not looked at. When
// a version-3 row names a model file that exists in the model folder, its
// path goes to *modelPath.
void ReadProductRow(CReadQueryHelperBase& query, LONG version, IProduct3* product, LANGID language,
                    const std::u16string& modelFolder, std::u16string* modelPath)
{
    (void)product->put_Manufacturer(vlt::NextText(query).Get());
    (void)product->put_TimeStamp(query.GetNextLong());
    if (version == 1) {
        (void)product->put_Family(language, vlt::NextText(query).Get());
        (void)product->put_Assortment(language, vlt::NextText(query).Get());
    }
    (void)product->put_ReferencePlane(query.GetNextLong());
    (void)product->put_Type(query.GetNextLong());
    (void)query.GetNextString();  // a column the product has no member for
    if (version == 1) {
        (void)product->put_ArticleNo(language, vlt::NextText(query).Get());
        (void)product->put_ArticleName(language, vlt::NextText(query).Get());
        (void)product->put_OrderNo(language, vlt::NextText(query).Get());
        (void)product->put_Description(language, vlt::NextText(query).Get());
        return;
    }
    (void)product->put_GrossPrice(query.GetNextDouble());
    (void)product->put_Currency(vlt::NextText(query).Get());
    if (version < 3) return;
    const std::u16string name = query.GetNextString();
    if (name.empty()) return;
    // No model folder, or a name that would leave it, is a missing file.
    std::u16string path = vlt::JoinFolder(modelFolder, name);
    if (vlt::PathExists(path)) *modelPath = std::move(path);
}

std::u16string Number(LONG value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

HRESULT CDatabaseLoader::NoRow(std::u16string_view query, LONG article) const
{
    return vlt::ReportFailure(kNoSuchRow, m_database->DataSource() + u": the stored query " + std::u16string(query) +
                                              u" gives no row for the article " + Number(article));
}

CDatabaseLoader::CDatabaseLoader(CDatabaseBase& database) : m_database(&database) {}

CDatabaseLoader::~CDatabaseLoader() = default;

void CDatabaseLoader::SetPicturePath(std::u16string_view path)
{
    m_picturePath.assign(path);
}

void CDatabaseLoader::SetLdcPath(std::u16string_view path)
{
    m_ldcPath.assign(path);
}

void CDatabaseLoader::SetModelPath(std::u16string_view path)
{
    m_modelPath.assign(path);
}

HRESULT CDatabaseLoader::LoadProductFromDatabase(LONG article, LONG language, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    bool stored = false;
    {
        ComPtr<_Command> command;
        stored = SUCCEEDED(m_database->GetStoredQuery(u"Get_TYX", &command));
    }
    // One read transaction for the whole article: the product comes from one
    // state of the database, and the file is locked once rather than for
    // every query. The loader writes nothing, so it is rolled back.
    const bool inTransaction = SUCCEEDED(m_database->BeginTrans());
    const HRESULT hr = stored ? LoadStoredTYX(article, product) : BuildProduct(article, language, product);
    if (inTransaction) (void)m_database->RollbackTrans();
    return hr;
}

HRESULT CDatabaseLoader::LoadStoredTYX(LONG article, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    try {
        CReadQueryHelperBase query(*m_database);
        HRESULT hr = vlt::RunForOwner(query, u"Get_TYX", article);
        if (FAILED(hr)) return hr;
        if (!query.MoveNext()) return NoRow(u"Get_TYX", article);
        com::Variant blob;
        if (FAILED(hr = query.GetField(0, &blob))) return hr;

        // What the value is, for the messages.
        const auto refused = [&](HRESULT result, std::u16string_view why) {
            return vlt::ReportFailure(result, m_database->DataSource() + u": the value the stored query Get_TYX gives "
                                                                         u"for the article " +
                                                  Number(article) + u" " + std::u16string(why));
        };
        // The block outlives the compound file on it.
        CGlobalStorage block;
        if (FAILED(hr = block.FromVariant(&blob)))
            return refused(hr, u"is not a stored product: it is no binary value");
        ComPtr<IStorage> storage;
        if (FAILED(hr = block.CreateStorage(&storage, FALSE)))
            return refused(hr, hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
                                   ? u"cannot be read: it is larger than a stored product may be"
                                   : u"is not a stored product: it is no compound file");
        SetErrorInfo(0, nullptr);
        hr = LoadProductFromStorage(storage.Get(), product);
        if (FAILED(hr) && vlt::TakeErrorDescription().empty())
            return refused(hr, hr == luminaire::kTyxForeignClass ? u"is not a stored product: it holds another class"
                               : hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
                                   ? u"cannot be read: a part of it is larger than the reader takes"
                                   : u"is a compound file, but no product that reads");
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadProductFromStorage(IStorage* storage, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    if (!storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    // The class comes from the data: only the kind asked for, and only from
    // the classes this process holds itself.
    if (clsid != CLSID_Product) return luminaire::kTyxForeignClass;
    ComPtr<IPersistStorage> persist;
    hr = CoCreateInstanceFromProcessTable(clsid, nullptr, IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = persist->Load(storage))) return hr;
    return persist->QueryInterface(IID_IProduct3, reinterpret_cast<void**>(product));
}


HRESULT CDatabaseLoader::BuildProduct(LONG article, LONG language, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    try {
        std::u16string modelPath;
        HRESULT hr;
        {
            CReadQueryHelperBase query(*m_database);
            LONG version = 0;
            bool hasRow = false;
            hr = vlt::RunVersionedFamily(
                query, u"Get_Product", 3,
                [article, language](CReadQueryHelperBase& q, LONG v) {
                    HRESULT bound = q.AddParameter(article);
                    if (SUCCEEDED(bound) && v == 1) bound = q.AddParameter(language);
                    return bound;
                },
                &article, &version, &hasRow);
            if (FAILED(hr)) return hr;
            if (!hasRow) return NoRow(u"Get_Product", article);

            m_articleId = article;
            m_language = language;
            m_product.Reset();
            if (FAILED(hr = vlt::CreateLuminaireObject(CLSID_Product, m_product))) return hr;
            (void)m_product->put_ArticleID(article);
            (void)m_product->put_SavePictures(1);
            ReadProductRow(query, version, m_product.Get(), vlt::LanguageOf(language), m_modelPath, &modelPath);
        }

        // The product stays with the loader when a later step fails; only a
        // complete product is handed out.
        if (FAILED(hr = LoadMountingTypes())) return hr;
        (void)LoadPictures();
        (void)LoadUserPictures();
        (void)LoadUserProperties(u"Get_Product_UserProperties", m_product.Get(), article);
        (void)LoadProductTexts();
        if (FAILED(hr = LoadDataItems())) return hr;
        if (!modelPath.empty()) {
            com::BStr path(modelPath);
            (void)m_product->LoadM4DFile(path.Get());
        }
        return m_product.CopyTo(product);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadMountingTypes()
{
    if (!m_product) return E_UNEXPECTED;
    try {
        CReadQueryHelperBase query(*m_database);
        int layout = -1;
        HRESULT hr = vlt::OpenFirstOf(query, {u"Get_Product_MountingTypes2", u"Get_Product_MountingTypes"}, &layout);
        if (FAILED(hr)) return hr;
        const bool withHeight = layout == 0;
        if (FAILED(hr = vlt::ExecuteForOwner(query, m_articleId))) return hr;
        LONG kinds = 0;
        while (query.MoveNext()) {
            const LONG kind = query.GetNextLong();
            (void)m_product->put_DefaultDistance(kind, query.GetNextDouble());
            if (withHeight) (void)m_product->put_DefaultMountingHeight(kind, query.GetNextDouble());
            kinds |= kind;
        }
        (void)m_product->put_MountingTypes(kinds);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadPictures()
{
    if (!m_product) return E_UNEXPECTED;
    try {
        CReadQueryHelperBase query(*m_database);
        if (const HRESULT hr = vlt::RunForOwner(query, u"Get_Product_Pictures", m_articleId); FAILED(hr)) return hr;
        while (query.MoveNext()) {
            (void)query.GetNextLong();  // the picture's number: the list keeps the row order
            const std::u16string path = vlt::JoinFolder(m_picturePath, query.GetNextString());
            if (path.empty()) continue;  // no picture folder, or a name that would leave it
            com::BStr text(path);
            (void)m_product->AddPicture(text.Get(), 1);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadUserPictures()
{
    if (!m_product) return E_UNEXPECTED;
    try {
        CReadQueryHelperBase query(*m_database);
        if (const HRESULT hr = vlt::RunForOwner(query, u"Get_Product_UserPictures", m_articleId); FAILED(hr)) return hr;
        while (query.MoveNext()) {
            const std::u16string path = vlt::JoinFolder(m_picturePath, query.GetNextString());
            const LONG id = query.GetNextLong();
            if (path.empty()) continue;  // no picture folder, or a name that would leave it
            com::BStr text(path);
            (void)m_product->SetUserPicture(id, text.Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadUserProperties(LPCOLESTR queryName, IUnknown* object, LONG ownerId)
{
    if (!queryName || !object) return E_POINTER;
    try {
        // A product takes the texts, else a data item; any other object
        // gets nothing, but the query is still read as for the others.
        ComPtr<IProduct2> product;
        ComPtr<IDataItem3> dataItem;
        if (FAILED(object->QueryInterface(IID_IProduct2, product.ReleaseAndGetVoidAddressOf())))
            (void)object->QueryInterface(IID_IDataItem3, dataItem.ReleaseAndGetVoidAddressOf());

        CReadQueryHelperBase query(*m_database);
        if (const HRESULT hr = vlt::RunForOwner(query, queryName, ownerId); FAILED(hr)) return hr;
        std::u16string key;
        while (query.MoveNext()) {
            const std::u16string name = query.GetNextString();
            const LONG index = query.GetNextLong();
            const LANGID language = vlt::LanguageOf(query.GetNextLong());
            com::BStr display = vlt::NextText(query);
            com::BStr text = vlt::NextText(query);
            if (!MakeUserPropertyKey(name, index, key)) continue;
            com::BStr keyText(key);
            if (product)
                (void)product->SetUserPropertyText(keyText.Get(), language, display.Get(), text.Get());
            else if (dataItem)
                (void)dataItem->SetUserPropertyText(keyText.Get(), language, display.Get(), text.Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadProductTexts()
{
    if (!m_product) return E_UNEXPECTED;
    try {
        CReadQueryHelperBase query(*m_database);
        int layout = -1;
        HRESULT hr = vlt::OpenFirstOf(query, {u"Get_Product_Text2", u"Get_Product_Text"}, &layout);
        if (FAILED(hr)) return hr;
        const bool withAdvertisement = layout == 0;
        if (FAILED(hr = vlt::ExecuteForOwner(query, m_articleId))) return hr;
        IProduct3* p = m_product.Get();
        while (query.MoveNext()) {
            const LANGID language = vlt::LanguageOf(query.GetNextLong());
            (void)p->put_ArticleNo(language, vlt::NextText(query).Get());
            (void)p->put_ArticleName(language, vlt::NextText(query).Get());
            (void)p->put_OrderNo(language, vlt::NextText(query).Get());
            (void)p->put_Description(language, vlt::NextText(query).Get());
            if (withAdvertisement) (void)p->put_AdvertisementText(language, vlt::NextText(query).Get());
            (void)p->put_Family(language, vlt::NextText(query).Get());
            (void)p->put_Assortment(language, vlt::NextText(query).Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
