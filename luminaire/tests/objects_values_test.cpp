// Members with more to them than a value: texts per language, user
// properties, arrays, spectra, lamp selections, pictures, model files, the
// photometric figures and the Eulumdat view of a light-emitting object.
#include <fstream>

#include "luminaire/ldc_svg.h"
#include "objects_fixture.h"
#include "platform/com/olectl.h"
#include "platform/com/taskmem.h"

using namespace objects_test;

namespace {

// Calls the given getter on p through a member-function pointer, copies the BSTR it returns into
// an owned u16string and frees the BSTR, so callers have nothing to release. A result other than
// S_OK is recorded as a test failure without stopping the test, and the string is still built from
// whatever b then holds.
std::u16string Text(HRESULT (IProduct::*get)(LANGID, BSTR*), IProduct* p, LANGID language)
{
    BSTR b = nullptr;
    EXPECT_EQ((p->*get)(language, &b), S_OK);
    std::u16string s(com::ViewOf(b));
    SysFreeString(b);
    return s;
}

// Writes in binary mode so embedded NUL bytes and line ends reach the file unchanged, as the
// model-file test needs. The temporary stream is flushed and closed at the end of the statement,
// before the file is read.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Without the GUI layer nothing measures an SVG; this stands in for it.
class SvgMeasure final : public com::PictureRenderer {
public:
    SvgMeasure() : previous_(com::SetPictureRenderer(this)) {}
    ~SvgMeasure() override { com::SetPictureRenderer(previous_); }
    // Only SVG data is measured. Every SVG reports a square of kLdcSvgSize pixels converted to
    // HIMETRIC, which is the width the LDC picture check compares against.
    bool Measure(com::PictureFormat format, const std::uint8_t*, std::size_t, LONG* w, LONG* h) override
    {
        if (format != com::PictureFormat::Svg) return false;
        *w = *h = com::HimetricFromPixels(luminaire::kLdcSvgSize);
        return true;
    }
    // Only sizes are read from pictures in these tests, so drawing is refused with E_NOTIMPL and
    // Forget keeps nothing.
    HRESULT Render(std::uint64_t, com::PictureFormat, const std::uint8_t*, std::size_t, LONG, LONG, HDC, LONG, LONG,
                   LONG, LONG, LONG, LONG, LONG, LONG, LPCRECT) override
    {
        return E_NOTIMPL;
    }
    void Forget(std::uint64_t) override {}

private:
    // Renderer that was in place before construction; restored by the destructor.
    com::PictureRenderer* previous_;
};

}  // namespace

// Each put stores its text under its own language id. A language never set reads back as an empty
// string, not as an error, and the snapshot holds one entry per language set.
TEST(ObjectsValues, TextsAreKeptPerLanguage)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(p->put_Description(1031, B(u"Leuchte").Get()), S_OK);
    ASSERT_EQ(p->put_Description(2057, B(u"Luminaire").Get()), S_OK);
    ASSERT_EQ(p->put_Family(2057, B(u"Family").Get()), S_OK);
    // Language 0 is a language like any other (the database loader's default).
    ASSERT_EQ(p->put_Description(0, B(u"neutral").Get()), S_OK);
    EXPECT_EQ(Text(&IProduct::get_Description, p.Get(), 1031), u"Leuchte");
    EXPECT_EQ(Text(&IProduct::get_Description, p.Get(), 2057), u"Luminaire");
    EXPECT_EQ(Text(&IProduct::get_Description, p.Get(), 0), u"neutral");
    EXPECT_EQ(Text(&IProduct::get_Family, p.Get(), 1031), u"");  // never set: empty
    EXPECT_EQ(Text(&IProduct::get_Family, p.Get(), 2057), u"Family");
    // Three description languages were set (1031, 2057 and 0) but only one family language, hence
    // the counts 3 and 1.
    ProductModel m = SnapshotOf<ProductModel>(p.Get());
    EXPECT_EQ(m.description.size(), 3u);
    EXPECT_EQ(m.family.size(), 1u);
}

// Names match without regard to case, so all three calls reach one property. The second call adds
// language 2057; the third, again 1031, replaces "IP20" with "IP44", which leaves two texts.
TEST(ObjectsValues, UserPropertiesByNameInEitherCaseOrTheirXmlForm)
{
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    ASSERT_EQ(d->SetUserPropertyText(B(u"IP Rating").Get(), 1031, B(u"Schutzart").Get(), B(u"IP20").Get()), S_OK);
    ASSERT_EQ(d->SetUserPropertyText(B(u"ip rating").Get(), 2057, B(u"Protection").Get(), B(u"IP20").Get()), S_OK);
    ASSERT_EQ(d->SetUserPropertyText(B(u"IP RATING").Get(), 1031, B(u"Schutzart").Get(), B(u"IP44").Get()), S_OK);

    luminaire::DataItemModel m = SnapshotOf<luminaire::DataItemModel>(d.Get());
    ASSERT_EQ(m.userProperties.size(), 1u);
    EXPECT_EQ(m.userProperties[0].name, u"IP Rating");  // the first spelling stays
    ASSERT_EQ(m.userProperties[0].texts.size(), 2u);
    EXPECT_EQ(m.userProperties[0].texts[0].text, u"IP44");  // languages in the order set

    // The holders read names back from the XML form.
    const std::u16string encoded = luminaire::EncodeXmlName(u"IP Rating");
    // A name with a space encodes to something else, so the lookup below proves that the getter
    // accepts the encoded form, not only the plain name.
    ASSERT_NE(encoded, u"IP Rating");
    BSTR display = nullptr, text = nullptr;
    ASSERT_EQ(d->GetUserPropertyText(B(encoded).Get(), 2057, &display, &text), S_OK);
    EXPECT_EQ(com::ViewOf(display), u"Protection");
    SysFreeString(display);
    SysFreeString(text);

    // An unknown language on a known property, an unknown name, an empty name and removing a
    // language the property lacks are each answered with E_INVALIDARG.
    EXPECT_EQ(d->GetUserPropertyText(B(u"IP Rating").Get(), 1036, &display, &text), E_INVALIDARG);
    EXPECT_EQ(d->GetUserPropertyText(B(u"other").Get(), 1031, &display, &text), E_INVALIDARG);
    EXPECT_EQ(d->SetUserPropertyText(B(u"").Get(), 1031, B(u"x").Get(), B(u"y").Get()), E_INVALIDARG);
    EXPECT_EQ(d->RemoveUserPropertyText(B(u"IP Rating").Get(), 1036), E_INVALIDARG);

    // A property lives as long as it has a language.
    ASSERT_EQ(d->RemoveUserPropertyText(B(u"ip rating").Get(), 1031), S_OK);
    ASSERT_EQ(d->RemoveUserPropertyText(B(encoded).Get(), 2057), S_OK);
    EXPECT_TRUE(SnapshotOf<luminaire::DataItemModel>(d.Get()).userProperties.empty());
}

// Getters of optional arrays answer E_FAIL when nothing is held, and still set the count to 0 and
// the pointer to null.
TEST(ObjectsValues, OptionalArraysAnswerEFailWhenThereIsNone)
{
    ComPtr<ILampData> l = Create<ILampData>(CLSID_LampData);
    LONG n = -1;
    // A non-null sentinel that is never dereferenced; it only proves that the getter overwrote the
    // pointer, as n = -1 proves for the count.
    double* block = reinterpret_cast<double*>(1);
    EXPECT_EQ(l->get_BurningTimes(&n, &block), E_FAIL);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
    LONG* wavelengths = nullptr;
    EXPECT_EQ(l->get_Spectrum(&n, &wavelengths, &block), E_FAIL);

    // The times are given in descending order and come back in that order, 2000 first.
    double times[] = {2000, 1000};
    ASSERT_EQ(l->put_BurningTimes(2, times), S_OK);
    ASSERT_EQ(l->get_BurningTimes(&n, &block), S_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(block[0], 2000);  // kept as given: the holder sorts
    // The returned block belongs to the caller and is released with CoTaskMemFree.
    CoTaskMemFree(block);
    // The other two columns are their own arrays.
    EXPECT_EQ(l->get_LampSurvivalFactors(&n, &block), E_FAIL);
    // Count 0 takes the table away again.
    ASSERT_EQ(l->put_BurningTimes(0, nullptr), S_OK);
    EXPECT_EQ(l->get_BurningTimes(&n, &block), E_FAIL);

    ComPtr<ILightEmittingObj> e = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    double factors[] = {0.9, 0.8};
    // The first argument selects the entry the factors are stored under: key 3 returns the two
    // values, while key 0, never set, answers E_FAIL. The intervals are a separate array that this
    // put leaves empty.
    ASSERT_EQ(e->put_MaintenanceFactors(3, 2, factors), S_OK);
    EXPECT_EQ(e->get_MaintenanceFactors(0, &n, &block), E_FAIL);
    ASSERT_EQ(e->get_MaintenanceFactors(3, &n, &block), S_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(block[1], 0.8);
    CoTaskMemFree(block);
    EXPECT_EQ(e->get_MaintenanceIntervals(&n, &block), E_FAIL);
}

// Wavelengths and values go in and come out as two parallel arrays of n entries each, in the order
// given, and each must be freed on its own. The label is set through a second interface of the
// same object and shows up in that object's snapshot.
TEST(ObjectsValues, SpectrumAndItsLabel)
{
    ComPtr<ILampData> l = Create<ILampData>(CLSID_LampData);
    LONG wl[] = {380, 385, 390};
    double v[] = {0.5, 1.0, 0.75};
    ASSERT_EQ(l->put_Spectrum(3, wl, v), S_OK);
    LONG n = 0;
    LONG* outW = nullptr;
    double* outV = nullptr;
    ASSERT_EQ(l->get_Spectrum(&n, &outW, &outV), S_OK);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(outW[2], 390);
    EXPECT_EQ(outV[1], 1.0);
    CoTaskMemFree(outW);
    CoTaskMemFree(outV);
    ComPtr<ILampDataSpectrum> s = As<ILampDataSpectrum>(l.Get());
    ASSERT_EQ(s->put_SpectrumLabel(B(u"D65").Get()), S_OK);
    EXPECT_EQ(SnapshotOf<luminaire::LampDataModel>(l.Get()).spectrumLabel, u"D65");
}

// put_LampSelectionData copies the strings of each record. Freeing the caller's "T5" with
// a.Reset() before reading back, and still getting "T5", proves the copy. Null strings in the
// second record are accepted.
TEST(ObjectsValues, LampSelectionRecordsAreCopiedInAndOut)
{
    ComPtr<ILightEmittingObj> e = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    com::BStr a(u"T5"), b(u"G5"), c(u"830"), d(u"EVG");
    TYX_LAMP_SELECTION in[2] = {{1, a.Get(), 2, b.Get(), c.Get(), d.Get(), 1.5, 2.5}, {1, nullptr, 3, nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_EQ(e->put_LampSelectionData(2, in), S_OK);
    a.Reset();  // the object kept copies
    LONG n = 0;
    TYX_LAMP_SELECTION* out = nullptr;
    ASSERT_EQ(e->get_LampSelectionData(&n, &out), S_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0].flag, 1);
    EXPECT_EQ(com::ViewOf(out[0].text1), u"T5");
    EXPECT_EQ(com::ViewOf(out[0].text4), u"EVG");
    EXPECT_EQ(out[0].value2, 2.5);
    EXPECT_EQ(out[1].number, 3);
    // Each returned record owns fresh BSTRs that are freed one by one before the array itself.
    for (LONG i = 0; i < n; ++i)
        for (BSTR t : {out[i].text1, out[i].text2, out[i].text3, out[i].text4}) SysFreeString(t);
    CoTaskMemFree(out);
    // A nonzero count with a null array answers E_POINTER. Count 0 with null is valid and clears
    // the records, so the next read returns n = 0.
    EXPECT_EQ(e->put_LampSelectionData(1, nullptr), E_POINTER);
    ASSERT_EQ(e->put_LampSelectionData(0, nullptr), S_OK);  // none
    ASSERT_EQ(e->get_LampSelectionData(&n, &out), S_OK);
    EXPECT_EQ(n, 0);
}

// AddPicture's second argument 1 stores the file's bytes and 0 stores only the path; any other
// value is E_INVALIDARG. A file that is not a picture gives CTL_E_INVALIDPICTURE and a missing
// file gives the Win32 file-not-found code. Only the two successful adds count.
TEST(ObjectsValues, PicturesKeepTheFileOrItsPath)
{
    tyx::testing::TempDir dir("objects-pictures");
    WriteFile(dir / "a.png", PngBytes(4, 3));
    WriteFile(dir / "notes.txt", "not a picture");
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);

    ASSERT_EQ(p->AddPicture(B(U(dir / "a.png")).Get(), 1), S_OK);
    ASSERT_EQ(p->AddPicture(B(U(dir / "a.png")).Get(), 0), S_OK);  // the path only
    EXPECT_EQ(p->AddPicture(B(U(dir / "notes.txt")).Get(), 1), CTL_E_INVALIDPICTURE);
    EXPECT_EQ(p->AddPicture(B(U(dir / "missing.png")).Get(), 1), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(p->AddPicture(B(U(dir / "a.png")).Get(), 2), E_INVALIDARG);
    LONG count = 0, size = -1;
    ASSERT_EQ(p->get_PictureCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    // Entry 0 holds the whole PNG, so its size equals the bytes written. Entry 1 kept only the
    // path, so its size is 0 and its URL is that path.
    ASSERT_EQ(p->GetPictureSize(0, &size), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(PngBytes(4, 3).size()));
    ASSERT_EQ(p->GetPictureSize(1, &size), S_OK);
    EXPECT_EQ(size, 0);
    BSTR url = nullptr;
    ASSERT_EQ(p->GetPictureUrl(1, &url), S_OK);
    EXPECT_EQ(com::ViewOf(url), U(dir / "a.png"));
    SysFreeString(url);

    // Both entries yield a picture with a positive width, the path-only one included.
    for (LONG i : {0, 1}) {
        ComPtr<IPicture> picture;
        ASSERT_EQ(p->GetPicture(i, &picture), S_OK) << i;
        OLE_XSIZE_HIMETRIC w = 0;
        ASSERT_EQ(picture->get_Width(&w), S_OK);
        EXPECT_GT(w, 0);
    }
    ComPtr<IPicture> none;
    EXPECT_EQ(p->GetPicture(2, &none), E_INVALIDARG);
    ASSERT_EQ(p->RemovePicture(0), S_OK);
    ASSERT_EQ(p->get_PictureCount(&count), S_OK);
    EXPECT_EQ(count, 1);
}

// User pictures are addressed by id, not by position, and the ids may leave gaps (here 1 and 4).
// Setting id 4 again replaces its picture, so the count stays 2. A negative id is refused.
TEST(ObjectsValues, UserPicturesByIdWithGaps)
{
    tyx::testing::TempDir dir("objects-userpictures");
    WriteFile(dir / "a.png", PngBytes(2, 2));
    WriteFile(dir / "b.png", PngBytes(5, 5));
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(p->SetUserPicture(4, B(U(dir / "a.png")).Get()), S_OK);
    ASSERT_EQ(p->SetUserPicture(1, B(U(dir / "a.png")).Get()), S_OK);
    ASSERT_EQ(p->SetUserPicture(4, B(U(dir / "b.png")).Get()), S_OK);  // replaces
    EXPECT_EQ(p->SetUserPicture(-1, B(U(dir / "a.png")).Get()), E_INVALIDARG);

    LONG count = 0;
    ASSERT_EQ(p->get_UserPictureCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    ComPtr<IPicture> picture;
    EXPECT_EQ(p->GetUserPicture(0, &picture), E_INVALIDARG);  // the holder probes ids from 0
    ASSERT_EQ(p->GetUserPicture(4, &picture), S_OK);
    LONG size = 0;
    // The size matches the 5x5 PNG of b.png, which confirms that the second set of id 4 replaced
    // a.png.
    ASSERT_EQ(p->GetUserPictureSize(4, &size), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(PngBytes(5, 5).size()));
    ProductModel m = SnapshotOf<ProductModel>(p.Get());
    ASSERT_EQ(m.userPictures.size(), 2u);
    EXPECT_EQ(m.userPictures[0].id, 1);  // ascending
    ASSERT_EQ(p->RemoveUserPicture(1), S_OK);
    // A removed id no longer exists, so removing it again answers E_INVALIDARG.
    EXPECT_EQ(p->RemoveUserPicture(1), E_INVALIDARG);
}

TEST(ObjectsValues, PicturesComeBackFromTheirBytesUnderTheirOwnAddress)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ComPtr<IProductPictureData> data = As<IProductPictureData>(p.Get());
    ASSERT_TRUE(data);
    const std::string png = PngBytes(3, 2);
    const auto* bytes = reinterpret_cast<const BYTE*>(png.data());
    // Size passed in the interface's LONG form.
    const auto size = static_cast<LONG>(png.size());
    // The address is kept as given: no file is read, none need exist.
    const std::u16string url = u"C:\\elsewhere\\lamp.png";
    ASSERT_EQ(data->AddPictureData(B(url).Get(), size, bytes), S_OK);
    ASSERT_EQ(data->SetUserPictureData(7, B(url).Get(), size, bytes), S_OK);
    ASSERT_EQ(data->SetUserPictureData(3, B(u"b.png").Get(), size, bytes), S_OK);
    ProductModel m = SnapshotOf<ProductModel>(p.Get());
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].url, url);
    EXPECT_EQ(m.pictures[0].bytes, std::vector<uint8_t>(png.begin(), png.end()));
    ASSERT_EQ(m.userPictures.size(), 2u);
    // The snapshot lists user pictures by ascending id, so id 3 comes before id 7, and id 7
    // carries the url exactly as given.
    EXPECT_EQ(m.userPictures[0].id, 3);
    EXPECT_EQ(m.userPictures[1].file.url, url);

    struct Bad {
        const char16_t* url;
        LONG size;
        const BYTE* bytes;
        HRESULT result;
    };
    // Nine bytes of text that no picture format accepts.
    const BYTE text[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    // Each row is tried with both AddPictureData and SetUserPictureData: an empty url, a zero or
    // negative size, null bytes, or bytes that are not a picture each give the listed error.
    const Bad bad[] = {{u"", size, bytes, E_INVALIDARG},
                       {u"a.png", 0, bytes, E_INVALIDARG},
                       {u"a.png", -1, bytes, E_INVALIDARG},
                       {u"a.png", size, nullptr, E_POINTER},
                       {u"a.txt", static_cast<LONG>(sizeof text), text, CTL_E_INVALIDPICTURE}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.size);
        EXPECT_EQ(data->AddPictureData(B(b.url).Get(), b.size, b.bytes), b.result);
        EXPECT_EQ(data->SetUserPictureData(9, B(b.url).Get(), b.size, b.bytes), b.result);
    }
    EXPECT_EQ(data->SetUserPictureData(-1, B(url).Get(), size, bytes), E_INVALIDARG);
    // Comparing with the earlier snapshot proves that none of the refused calls changed the
    // object.
    EXPECT_TRUE(SnapshotOf<ProductModel>(p.Get()) == m);
}

TEST(ObjectsValues, ModelFilesAreKeptWhole)
{
    tyx::testing::TempDir dir("objects-models");
    // The explicit length of 8 keeps the embedded NUL; without it the string would end after "3D".
    // The byte count of 8 checked below shows the whole file was kept.
    WriteFile(dir / "body.m3d", std::string("3D\0model", 8));
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    LONG has = -1;
    ASSERT_EQ(d->get_HasM3D(&has), S_OK);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(d->LoadM3DFile(B(U(dir / "none.m3d")).Get()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(d->LoadM3DFile(B(U(dir / "body.m3d")).Get()), S_OK);
    ASSERT_EQ(d->get_HasM3D(&has), S_OK);
    EXPECT_EQ(has, 1);
    luminaire::DataItemModel m = SnapshotOf<luminaire::DataItemModel>(d.Get());
    ASSERT_TRUE(m.model3D);
    EXPECT_EQ(m.model3D->bytes.size(), 8u);

    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    // A missing file is refused and HasM4D stays 0. An empty path is E_INVALIDARG rather than
    // file-not-found.
    EXPECT_EQ(p->LoadM4DFile(B(U(dir / "none.m4d")).Get()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(p->get_HasM4D(&has), S_OK);
    EXPECT_EQ(has, 0);  // a refused path leaves it
    EXPECT_EQ(p->LoadM4DFile(B(u"").Get()), E_INVALIDARG);
}

TEST(ObjectsValues, PhotometricFiguresFollowTheDistribution)
{
    ComPtr<IPhotometricObj> f;
    ASSERT_EQ(luminaire::CreatePhotometricObj(Distribution(), IID_IPhotometricObj, f.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // By index: what the intensity table shows.
    double v = -1;
    // GetIntensity takes a C index, then a gamma index, and checks both against the table: C index
    // 4 and gamma index 3 each fall outside it.
    ASSERT_EQ(f->GetIntensity(2, 1, &v), S_OK);
    EXPECT_EQ(v, 202);
    EXPECT_EQ(f->GetIntensity(4, 0, &v), E_INVALIDARG);
    EXPECT_EQ(f->GetIntensity(0, 3, &v), E_INVALIDARG);
    // By angle: interpolated.
    ASSERT_EQ(f->GetInterpolatedIntensity(0, 22.5, &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 250);

    double imax = 0;
    ASSERT_EQ(f->get_IMax(&imax), S_OK);
    EXPECT_EQ(imax, 303);
    double c = -1;
    // CIMax is read through the second interface of the same object.
    ASSERT_EQ(As<IPhotometricObj2>(f.Get())->get_CIMax(&c), S_OK);
    EXPECT_EQ(c, 270);
    // The figures are recomputed after a change.
    double planes[] = {0, 90, 180, 270};
    ASSERT_EQ(f->put_CAngles(4, planes), S_OK);
    double flat[12] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 500};
    ASSERT_EQ(f->put_Intensities(4, 3, flat), S_OK);
    ASSERT_EQ(f->get_IMax(&imax), S_OK);
    EXPECT_EQ(imax, 500);
    LONG nC = 0, nG = 0;
    double* block = nullptr;
    // The table comes back in the order it was put, with the 500 still last at index 11.
    ASSERT_EQ(f->get_Intensities(&nC, &nG, &block), S_OK);
    EXPECT_EQ(nC * nG, 12);
    EXPECT_EQ(block[11], 500);
    CoTaskMemFree(block);

    // Stays installed until the end of the test, covering both the creation of the LDC picture and
    // the width read from it.
    SvgMeasure measure;
    ComPtr<IPicture> picture;
    ASSERT_EQ(f->GetLDCPicture(&picture), S_OK);
    OLE_XSIZE_HIMETRIC width = 0;
    ASSERT_EQ(picture->get_Width(&width), S_OK);
    EXPECT_EQ(width, com::HimetricFromPixels(luminaire::kLdcSvgSize));

    // No distribution: the half-value angles are an optional array, the
    // maximum's angles are not available.
    ComPtr<IPhotometricObj2> empty = Create<IPhotometricObj2>(CLSID_PhotometricObj);
    LONG n = -1;
    EXPECT_EQ(empty->get_HalfValueAngles(&n, &block), E_FAIL);
    ASSERT_EQ(empty->get_GIMax(&c), S_OK);
    EXPECT_EQ(c, -1);
    ASSERT_EQ(empty->get_CAngles(&n, &block), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(empty->GetInterpolatedIntensity(0, 0, &v), E_FAIL);
}

TEST(ObjectsValues, EulumdatViewListsTheHeldPlanesWithTheirMirrorImagesAndTheLampSets)
{
    // The planes held, the planes the view lists and, for each listed
    // plane, the held plane whose values it carries. Each held plane's
    // values name it: 100 * (plane + 1) + gamma index.
    struct Case {
        // Label passed to SCOPED_TRACE so that a failure names its case.
        const char* what;
        int32_t symmetry;
        double deltaC;
        std::vector<double> held, listed;
        std::vector<int> from;
    };
    // 360 / 11 is not a whole number, so this case keeps all 32 held planes as they are.
    std::vector<double> thirtyTwo;  // 32 planes 11.25 apart, the distance read as 11
    for (int i = 0; i < 32; ++i) thirtyTwo.push_back(i * 11.25);
    std::vector<int> same32;
    for (int i = 0; i < 32; ++i) same32.push_back(i);
    // Worked mirror, symmetry 3: the listed plane 150 mirrors held 30 (index 1), 180 mirrors 0,
    // and 210 mirrors 330 (index 4), which gives from = {0, 1, 2, 1, 0, 4, 3, 4}.
    const Case cases[] = {
        {"no symmetry: as held", 0, 0, {0, 10, 90, 180, 270}, {0, 10, 90, 180, 270}, {0, 1, 2, 3, 4}},
        {"uneven planes of the whole circle stay as they are", 2, 0, {0, 10, 90, 180, 270, 350},
         {0, 10, 90, 180, 270, 350}, {0, 1, 2, 3, 4, 5}},
        {"a distance that does not divide the circle: as held", 2, 11, thirtyTwo, thirtyTwo, same32},
        {"rotational, one plane: that plane", 1, 90, {0}, {0}, {0}},
        {"rotational, several planes: all of them", 1, 10, {0, 10, 20}, {0, 10, 20}, {0, 1, 2}},
        {"C0-C180 held: mirrored into C180-C360", 2, 0, {0, 10, 90, 180}, {0, 10, 90, 180, 270, 350},
         {0, 1, 2, 3, 2, 1}},
        {"C270-C90 held: mirrored into C90-C270", 3, 30, {0, 30, 90, 270, 330},
         {0, 30, 90, 150, 180, 210, 270, 330}, {0, 1, 2, 1, 0, 4, 3, 4}},
        {"C0-C90 held: mirrored into the other quarters", 4, 0, {0, 30, 90}, {0, 30, 90, 150, 180, 210, 270, 330},
         {0, 1, 2, 1, 0, 1, 2, 1}},
        {"C0-C180 held as two planes", 2, 180, {0, 180}, {0, 180}, {0, 1}},
        // Images a file could not carry (it mirrors by plane index): as held.
        {"C0 and C90 of a C0-C180 file: an odd count with the image", 2, 90, {0, 90}, {0, 90}, {0, 1}},
        {"C270-C90 with more planes on one side of C0", 3, 0, {0, 30, 90, 270}, {0, 30, 90, 270}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the fixture's object and replaces its planes, symmetry, distance and
        // intensities with three gamma values per held plane.
        luminaire::LightEmittingObjModel m = Leo(0, false);
        m.photometric->symmetry = c.symmetry;
        m.photometric->deltaC = c.deltaC;
        m.photometric->cAngles = c.held;
        m.photometric->intensities.clear();
        for (size_t plane = 0; plane < c.held.size(); ++plane)
            for (int g = 0; g < 3; ++g) m.photometric->intensities.push_back(100.0 * (plane + 1) + g);
        ComPtr<IEulumdatData> e;
        ASSERT_EQ(luminaire::CreateLightEmittingObj(m, IID_IEulumdatData, e.ReleaseAndGetVoidAddressOf()), S_OK);

        LONG planes = 0, n = 0, nC = 0, nG = 0;
        ASSERT_EQ(e->get_CPlaneCount(&planes), S_OK);
        EXPECT_EQ(planes, static_cast<LONG>(c.listed.size()));
        double* values = nullptr;
        ASSERT_EQ(e->get_CAngles(&n, &values), S_OK);
        EXPECT_EQ(std::vector<double>(values, values + n), c.listed);
        CoTaskMemFree(values);
        ASSERT_EQ(e->get_Intensities(&nC, &nG, &values), S_OK);
        ASSERT_EQ(nC, planes);
        ASSERT_EQ(nG, 3);
        std::vector<double> expected;
        // The expected table is rebuilt with the same formula, but from the held plane index that
        // each listed plane carries.
        for (int plane : c.from)
            for (int g = 0; g < 3; ++g) expected.push_back(100.0 * (plane + 1) + g);
        EXPECT_EQ(std::vector<double>(values, values + nC * nG), expected);
        CoTaskMemFree(values);
        double dc = -1;
        ASSERT_EQ(e->get_CPlaneDistance(&dc), S_OK);
        // The distance is reported as stored, even when it is 0 or does not divide the circle.
        EXPECT_EQ(dc, c.deltaC);
    }

    // Fewer intensities than the planes hold: the missing ones are 0.
    luminaire::LightEmittingObjModel m = Leo(0, false);
    // Two planes of three gamma values need six intensities, but only four are given. C0 gets 300,
    // 200, 100 and C90 gets 50 plus two zeros, and with symmetry 4 C180 and C270 repeat C0 and
    // C90.
    m.photometric->symmetry = 4;
    m.photometric->cAngles = {0, 90};
    m.photometric->intensities = {300, 200, 100, 50};
    ComPtr<IEulumdatData> e;
    ASSERT_EQ(luminaire::CreateLightEmittingObj(m, IID_IEulumdatData, e.ReleaseAndGetVoidAddressOf()), S_OK);
    LONG nC = 0, nG = 0, sets = 0, planes = 0;
    double* values = nullptr;
    ASSERT_EQ(e->get_Intensities(&nC, &nG, &values), S_OK);
    EXPECT_EQ(std::vector<double>(values, values + nC * nG),
              (std::vector<double>{300, 200, 100, 50, 0, 0, 300, 200, 100, 50, 0, 0}));  // C0 C90 C180 C270
    CoTaskMemFree(values);

    ASSERT_EQ(e->get_LampSetCount(&sets), S_OK);
    // With two lamp sets, index 1 is valid and index 2 is not, so lamp set indices start at 0.
    EXPECT_EQ(sets, 2);
    BSTR type = nullptr;
    ASSERT_EQ(e->GetLampType(1, &type), S_OK);
    EXPECT_EQ(com::ViewOf(type), u"Fluorescent lamp");  // the import's language
    SysFreeString(type);
    EXPECT_EQ(e->GetLampType(2, &type), E_INVALIDARG);
    // get_DirectRatios fills a caller-owned array of ten values.
    double ratios[10] = {};
    ASSERT_EQ(e->get_DirectRatios(ratios), S_OK);
    EXPECT_EQ(ratios[9], 0.95);
    double height = 0;
    // The object keeps metres; Eulumdat counts millimetres.
    ASSERT_EQ(e->get_LuminousAreaHeightC270(&height), S_OK);
    // 40 mm here is 0.04 m in the object.
    EXPECT_DOUBLE_EQ(height, 40);

    // Without a photometric object there is no distribution.
    ComPtr<IEulumdatData> bare = Create<IEulumdatData>(CLSID_LightEmittingObj);
    EXPECT_EQ(bare->get_Intensities(&nC, &nG, &values), E_FAIL);
    ASSERT_EQ(bare->get_CPlaneCount(&planes), S_OK);
    EXPECT_EQ(planes, 0);
}
