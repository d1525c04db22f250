// The holder of the one PhotometricObj of a light-emitting object: the
// description cached at load; the lists (direct ratios, angles), the figures
// the object computes (half-value angles, cut-offs) and the intensity matrix
// read once, when first asked; the maximum intensity and its angles asked
// each time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "luminaire/interfaces.h"

// The member bits of a PhotometricObj. IMax, CutoffBelow and CutoffAbove are
// computed by the object; no setter sends them (the pages refresh on them).
struct PhotometricObjMemberBit {
    static constexpr MemberBit Manufacturer = 0x2;
    static constexpr MemberBit Name = 0x4;
    static constexpr MemberBit MeasureProtocol = 0x8;
    static constexpr MemberBit URL = 0x10;
    static constexpr MemberBit Eta = 0x20;
    static constexpr MemberBit EtaA = 0x40;
    static constexpr MemberBit EtaB = 0x80;
    static constexpr MemberBit Symmetry = 0x100;
    static constexpr MemberBit DeltaC = 0x400;
    static constexpr MemberBit DeltaG = 0x800;
    static constexpr MemberBit CorrectionFactor = 0x1000;
    static constexpr MemberBit IMax = 0x10000;
    static constexpr MemberBit MeasureTilt = 0x20000;
    static constexpr MemberBit CutoffBelow = 0x40000;
    static constexpr MemberBit CutoffAbove = 0x80000;
};

class CTYXHolderPhotometricObj : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderPhotometricObj)
public:
    // The number of direct ratios an object has (positions 0 to 9).
    static constexpr int kDirectRatioCount = 10;

    CTYXHolderPhotometricObj();
    ~CTYXHolderPhotometricObj() override;

    // The object must answer IPhotometricObj (E_INVALIDARG for null or any
    // other object, nothing changed). Reads the description; refused reads
    // are not reported (nor those of the lists when they are read). A second load rebuilds the lists
    // and forgets what was read later of the first object.
    HRESULT SetObject(IUnknown* object) override;
    // E_POINTER for a null out pointer; E_FAIL (null out) before a load.
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    // A leaf: this holder for its own object, else null.
    CTYXHolder* FindHolder(IUnknown* object) override;
    // A leaf has no children: E_NOTIMPL, the holder left with the caller.
    HRESULT AddChild(IUnknown* object) override;
    HRESULT RemoveChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ---- Setters: the object first; refused, its result and nothing else;
    // else the cache and a CTYXMemberUnit of the member's bit ----
    HRESULT SetManufacturer(const std::u16string& value);
    HRESULT SetName(const std::u16string& value);
    HRESULT SetMeasureProtocol(const std::u16string& value);
    HRESULT SetURL(const std::u16string& value);
    HRESULT SetEta(double value);
    HRESULT SetEtaA(double value);
    HRESULT SetEtaB(double value);
    HRESULT SetSymmetry(LONG value);
    HRESULT SetDeltaC(double value);
    HRESULT SetDeltaG(double value);
    HRESULT SetCorrectionFactor(double value);
    HRESULT SetMeasureTilt(double value);

    // ---- The cache ----
    std::u16string GetManufacturer() const { return manufacturer_; }
    std::u16string GetName() const { return name_; }
    std::u16string GetMeasureProtocol() const { return measureProtocol_; }
    std::u16string GetURL() const { return url_; }
    double GetEta() const { return eta_; }
    double GetEtaA() const { return etaA_; }
    double GetEtaB() const { return etaB_; }
    LONG GetSymmetry() const { return symmetry_; }
    double GetDeltaC() const { return deltaC_; }
    double GetDeltaG() const { return deltaG_; }
    double GetCorrectionFactor() const { return correctionFactor_; }
    double GetMeasureTilt() const { return measureTilt_; }
    // Read with the half-value angles on the first ask of any of them.
    double GetCutoffBelow() const { return Figures().cutoffBelow; }
    double GetCutoffAbove() const { return Figures().cutoffAbove; }

    // The lists by position (null outside) with their counts, and whole;
    // the direct ratios and the angles are read together on the first ask.
    int GetDirectRatioCount() const { return Count(Lists().directRatios); }
    const double* GetDirectRatio(int index) const { return At(Lists().directRatios, index); }
    const std::vector<double>& GetDirectRatios() const { return Lists().directRatios; }
    int GetHalfValueAngleCount() const { return Count(Figures().halfValueAngles); }
    const double* GetHalfValueAngle(int index) const { return At(Figures().halfValueAngles, index); }
    const std::vector<double>& GetHalfValueAngles() const { return Figures().halfValueAngles; }
    int GetCAngleCount() const { return Count(Lists().cAngles); }
    const double* GetCAngle(int index) const { return At(Lists().cAngles, index); }
    const std::vector<double>& GetCAngles() const { return Lists().cAngles; }
    int GetGammaAngleCount() const { return Count(Lists().gammaAngles); }
    const double* GetGammaAngle(int index) const { return At(Lists().gammaAngles, index); }
    const std::vector<double>& GetGammaAngles() const { return Lists().gammaAngles; }
    // nC * nG values, C plane c and gamma angle g at c * nG + g, read cell
    // by cell on the first ask of any (a refused cell reads as 0).
    int GetIntensityCount() const { return Count(Intensities()); }
    const double* GetIntensityAt(int position) const { return At(Intensities(), position); }
    // Null outside 0 .. nC - 1, 0 .. nG - 1.
    const double* GetIntensity(int c, int g) const;
    const std::vector<double>& GetIntensities() const { return Intensities(); }

    // ---- Asked of the object on every call ----
    // -1.0 when the object does not give it.
    double GetIMax() const;
    // Through IPhotometricObj2; -1.0 when the object does not answer it.
    double GetCIMax() const;
    double GetGIMax() const;

private:
    static int Count(const std::vector<double>& list) { return static_cast<int>(list.size()); }
    static const double* At(const std::vector<double>& list, int index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                            : nullptr;
    }
    // The lists the object is given, read on first ask.
    struct GivenLists {
        bool read = false;
        std::vector<double> directRatios;
        std::vector<double> cAngles;
        std::vector<double> gammaAngles;
    };
    const GivenLists& Lists() const;
    // What the object computes of its distribution, read on first ask.
    struct ComputedFigures {
        bool read = false;
        double cutoffBelow = 0;
        double cutoffAbove = 0;
        std::vector<double> halfValueAngles;
    };
    const ComputedFigures& Figures() const;
    // The matrix, read on first ask; empty while it cannot be had (no
    // object, no angle lists, more cells than the holder takes, no memory).
    const std::vector<double>& Intensities() const;
    // The C and gamma angle of the maximum; -1.0 without IPhotometricObj2.
    double AskOfSecond(HRESULT (IPhotometricObj::*get)(DOUBLE*)) const;

    ComPtr<IUnknown> given_;          // the object as it was handed over
    ComPtr<IPhotometricObj> object_;  // the same object, for the calls

    std::u16string manufacturer_;
    std::u16string name_;
    std::u16string measureProtocol_;
    std::u16string url_;
    double eta_ = 0;
    double etaA_ = 0;
    double etaB_ = 0;
    LONG symmetry_ = 0;
    double deltaC_ = 0;
    double deltaG_ = 0;
    double correctionFactor_ = 0;
    double measureTilt_ = 0;

    mutable GivenLists lists_;
    mutable ComputedFigures figures_;
    mutable bool intensitiesRead_ = false;
    mutable std::vector<double> intensities_;
};
