// The holder of one LampData: the lamp equipment of a light-emitting object,
// its name and colour per language, and the tables the object keeps itself
// (lamp maintenance and survival, spectrum), read from the object at each
// request and written whole.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/text_map.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "luminaire/interfaces.h"

// One row of a lamp's maintenance table, keyed by burning time (hours).
struct TYX_LLMF {
    double burningTime = 0;
    double lumenMaintenance = 0; // lamp lumen maintenance factor
    double survival = 0;         // lamp survival factor
    friend bool operator==(const TYX_LLMF&, const TYX_LLMF&) = default;
};

// One point of a lamp's relative spectral distribution, keyed by wavelength.
struct TYX_SPECTRUM_VALUE {
    LONG wavelength = 0; // nm
    double intensity = 0;
    friend bool operator==(const TYX_SPECTRUM_VALUE&, const TYX_SPECTRUM_VALUE&) = default;
};

using TYXLLMFMap = std::map<double, TYX_LLMF>;
using TYXSpectrumMap = std::map<LONG, TYX_SPECTRUM_VALUE>;

// The member bits of a LampData.
struct LampDataMemberBit {
    static constexpr MemberBit NoLamps = 0x2;
    static constexpr MemberBit Name = 0x4;
    static constexpr MemberBit CorrectionFactor = 0x8;
    static constexpr MemberBit Languages = 0x10;
    static constexpr MemberBit TotalLoad = 0x20;
    static constexpr MemberBit LampLoad = 0x40;
    static constexpr MemberBit ColorIndex = 0x80;
    static constexpr MemberBit Dimmable = 0x100;
    static constexpr MemberBit TotalFlux = 0x200;
    static constexpr MemberBit LLMF = 0x400;
    static constexpr MemberBit Lifetime = 0x800;
    static constexpr MemberBit Spectrum = 0x1000;
    static constexpr MemberBit ColorTemperature = 0x2000;
    static constexpr MemberBit SpectrumText = 0x4000;
    static constexpr MemberBit ColorText = 0x80000;
};

// The highest colour temperature a LampData takes (K).
inline constexpr LONG kMaxLampColorTemperature = 100000;

// The colour temperature a spectrum gives, in whole kelvin and at most what
// a lamp takes; none for fewer than three points, a spectrum without light,
// or one beyond the range the temperature is computed in. A lamp whose
// spectrum gives none keeps the temperature it has.
std::optional<LONG> SpectrumColorTemperature(const std::vector<LONG>& wavelengths, const std::vector<double>& values);

class CTYXHolderLampData : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderLampData)
public:
    CTYXHolderLampData();
    ~CTYXHolderLampData() override;

    // Asks for ILampData (E_INVALIDARG without it), then LoadFromObject.
    HRESULT SetObject(IUnknown* object) override;
    // Takes the object (E_INVALIDARG for null or an object without
    // ILampData), ReadValues and, when that answers S_OK, LoadChildren.
    // Another object than the one held starts from an empty cache.
    HRESULT LoadFromObject(IUnknown* object) override;
    // The plain members (a refused read keeps the cached value) and the
    // texts; the result of the last read (Dimmable). E_FAIL without object.
    HRESULT ReadValues() override;
    HRESULT LoadChildren() override; // S_OK: a LampData has no children
    HRESULT QueryObject(IUnknown** object) const override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    // This holder for its own object, else null.
    CTYXHolder* FindHolder(IUnknown* object) override;
    // A leaf: E_NOTIMPL.
    HRESULT AddChild(IUnknown* object) override;
    HRESULT RemoveChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ---- Plain members (cached) ----
    HRESULT SetNoLamps(LONG value);
    HRESULT SetTotalFlux(double value);
    HRESULT SetCorrectionFactor(double value);
    HRESULT SetTotalLoad(double value);
    HRESULT SetLampLoad(double value);
    HRESULT SetColorIndex(LONG value);
    HRESULT SetDimmable(LONG value);
    LONG GetNoLamps() const { return noLamps_; }
    double GetTotalFlux() const { return totalFlux_; }
    double GetCorrectionFactor() const { return correctionFactor_; }
    double GetTotalLoad() const { return totalLoad_; }
    double GetLampLoad() const { return lampLoad_; }
    LONG GetColorIndex() const { return colorIndex_; }
    LONG GetDimmable() const { return dimmable_; }

    // ---- Through the extensions (never cached) ----
    // ILampData2 / ILampData3: the query's failure when the object lacks
    // the extension, else the put's result; a unit hint on success.
    HRESULT SetLifetime(double value);
    HRESULT SetColorTemperature(LONG value);
    // -1 when the extension is missing or the read fails.
    double GetLifetime() const;
    LONG GetColorTemperature() const;

    // ---- Texts ----
    HRESULT LoadTexts();
    HRESULT ReadTexts(CTextInLampData& text) const;
    void GetLanguages(std::vector<LANGID>& ids) const { texts_->GetLanguages(ids); }
    CTextInLampData* FindText(LANGID language) const { return texts_->FindText(language); }
    // Takes the text object on success; it stays with the caller otherwise.
    HRESULT AddLanguage(std::unique_ptr<CTextInLampData>& text);
    HRESULT SetName(const std::u16string& text, LANGID language);
    HRESULT SetColorText(const std::u16string& text, LANGID language);
    std::u16string GetNameText(LANGID language) const { return texts_->GetText(0, language); }
    std::u16string GetColorText(LANGID language) const { return texts_->GetText(1, language); }

    // ---- The maintenance table (ILampData2) ----
    // The out container must be empty (else E_INVALIDARG). E_FAIL: the lamp
    // has no table. A factor column shorter than the burning times repeats
    // the row before's factor (0 for the first row).
    HRESULT GetLLMFMap(TYXLLMFMap& map) const;
    // Rows ascending by burning time.
    HRESULT GetLLMFArray(std::vector<TYX_LLMF>& rows) const;
    // TRUE with the row when the table has one at that burning time.
    BOOL GetLLMF(double burningTime, TYX_LLMF& row) const;
    // Puts the three columns, ascending by burning time, equally long; the
    // first refused put is answered (the rest is not written).
    HRESULT WriteLLMFMap(const TYXLLMFMap& map);
    // The edits: E_INVALIDARG for a burning time that is not finite, one
    // the table already has (add, or a change onto another row's time) or
    // lacks (change from, remove). A refused write puts the table back as
    // it was and answers E_FAIL without a hint; when even that fails the
    // hint goes out and that failure is answered. Hint: a CTYXMemberLLMF
    // with the row's burning time (an addition: the survival factor as its
    // value).
    HRESULT AddLLMF(double burningTime, double lumenMaintenance, double survival);
    HRESULT ChangeLLMF(const TYX_LLMF& row, const TYX_LLMF& old) { return ChangeLLMF(row, old.burningTime); }
    HRESULT ChangeLLMF(const TYX_LLMF& row, double oldBurningTime);
    HRESULT RemoveLLMF(double burningTime);

    // ---- The spectrum (ILampData3) ----
    // As the maintenance table; E_FAIL: the lamp has no spectrum.
    HRESULT GetSpectrumMap(TYXSpectrumMap& map) const;
    HRESULT GetSpectrumArray(std::vector<TYX_SPECTRUM_VALUE>& points) const;
    BOOL GetSpectrumValue(LONG wavelength, TYX_SPECTRUM_VALUE& point) const;
    HRESULT WriteSpectrumMap(const TYXSpectrumMap& map);
    // Hint: a CTYXMemberSpectrum with the wavelength (an addition: the
    // intensity as its value).
    HRESULT AddSpectrumValue(LONG wavelength, double intensity);
    HRESULT ChangeSpectrumValue(const TYX_SPECTRUM_VALUE& point, const TYX_SPECTRUM_VALUE& old)
    {
        return ChangeSpectrumValue(point, old.wavelength);
    }
    HRESULT ChangeSpectrumValue(const TYX_SPECTRUM_VALUE& point, LONG oldWavelength);
    HRESULT RemoveSpectrumValue(LONG wavelength);

    // Spectrum text: E_FAIL (nothing written) when it is no spectrum or has
    // fewer than 3 points; else the extension query's failure or the result
    // of put_Spectrum. A taken spectrum also sets the colour temperature
    // computed from it and announces both (a unit hint of 0x6000).
    HRESULT SetSpectrumText(const std::u16string& text);
    // The object's points, one line each; empty with a failure result (the
    // query's, or get_Spectrum's: E_FAIL for a lamp without spectrum).
    HRESULT GetSpectrumText(std::u16string& text) const;
    // Takes the spectrum away (the lamp has none afterwards) and gives the
    // lamp that colour temperature; announced as a spectrum text is (0x6000).
    HRESULT ClearSpectrum(LONG colorTemperature);

private:
    using TextMap = CTYXTextMap<CTextInLampData, ILampData>;

    template <class I> HRESULT Extension(ComPtr<I>& out) const;
    // The table as an edit starts from: E_FAIL of the read is an empty table,
    // any other failure is answered.
    HRESULT ReadLLMFForEdit(ILampData2* object, TYXLLMFMap& map) const;
    HRESULT ReadSpectrumForEdit(ILampData3* object, TYXSpectrumMap& map) const;
    static HRESULT ReadLLMF(ILampData2* object, TYXLLMFMap& map);
    static HRESULT ReadSpectrum(ILampData3* object, TYXSpectrumMap& map);
    static HRESULT PutLLMF(ILampData2* object, const TYXLLMFMap& map);
    static HRESULT PutSpectrum(ILampData3* object, const TYXSpectrumMap& map);
    // Writes the edited table; on refusal writes `original` back. The hint
    // goes out on success, and when the table could not be put back.
    template <class Map, class Put>
    HRESULT CommitEdit(Put put, const Map& edited, const Map& original, CTYXMemberUnit& hint);
    void ResetCache();

    ComPtr<ILampData> object_;
    std::optional<TextMap> texts_;
    LONG noLamps_ = 0;
    double totalFlux_ = 0;
    double correctionFactor_ = 0;
    double totalLoad_ = 0;
    double lampLoad_ = 0;
    LONG colorIndex_ = 0;
    LONG dimmable_ = 0;
};
