#include "Tools/TYXEditor/shell/ldt_writer.h"

#include "platform/com/taskmem.h"
#include "platform/win/errors.h"
#include "platform/win/path.h"
#include "platform/win/text.h"
#include "storage/lock_bytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

struct CLdtWriter::Source {
    ILightEmittingObj* object = nullptr; // not counted: the caller holds it
};

namespace {

// A task-memory block handed out by a getter.
struct TaskMemFree {
    void operator()(DOUBLE* p) const noexcept { CoTaskMemFree(p); }
};
using TaskArray = std::unique_ptr<DOUBLE, TaskMemFree>;

// The lines of one file. A value that cannot be written as a number (NaN,
// infinity) stops the writing: the import would refuse the file.
class Lines {
public:
    explicit Lines(std::string_view lineEnd) : end_(lineEnd) {}

    void Text(BSTR text)
    {
        std::string ansi = Utf16ToAnsi(com::ViewOf(text));
        // A line break inside a text would shift every later value by a line.
        for (char& c : ansi)
            if (c == '\r' || c == '\n') c = ' ';
        out_ += ansi;
        out_ += end_;
    }

    void Integer(LONG value)
    {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, r.ptr);
        out_ += end_;
    }

    bool Fixed(double value, int decimals) { return Fixed(value, decimals, decimals); }

    // Rounded to `most` decimals, then without the zeros that end it beyond
    // the first `least` decimals: 22.5 is written 22.5 and 15 as 15 with
    // 0 to 6 decimals.
    bool Fixed(double value, int least, int most)
    {
        if (!std::isfinite(value)) return false;
        // The largest double has 309 integer digits.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, most);
        if (r.ec != std::errc()) return false;
        const char* first = buf;
        const char* last = r.ptr;
        for (int decimals = most; decimals > least && last[-1] == '0'; --decimals) {
            --last;
            if (decimals == 1) --last; // the point
        }
        // A value that rounds to zero carries no sign.
        if (*first == '-' && std::all_of(first + 1, last, [](char c) { return c == '0' || c == '.'; })) ++first;
        out_.append(first, static_cast<size_t>(last - first));
        out_ += end_;
        return true;
    }

    std::string& Bytes() noexcept { return out_; }

private:
    std::string_view end_;
    std::string out_;
};

constexpr HRESULT kNotANumber = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// Six decimals write exactly every distance that splits the circle into as
// many planes as the format allows (721), or 180 degrees into as many gamma
// steps, where a decimal can (360 / 512 = 0.703125).
constexpr int kMostDistanceDecimals = 6;

// The intensity positions written for a symmetry: every position lies in
// the nC x nG cells handed out, whatever the counts are.
std::vector<int64_t> IntensityPositions(LONG isym, LONG nC, LONG nG)
{
    std::vector<int64_t> positions;
    if (nC <= 0 || nG <= 0) return positions;
    const int64_t c = nC, g = nG, cells = c * g;
    auto range = [&](int64_t from, int64_t to) {
        to = std::min(to, cells);
        for (int64_t p = std::max<int64_t>(from, 0); p < to; ++p)
            positions.push_back(p);
    };
    switch (isym) {
    case 1:
        range(0, g);
        break;
    case 2:
        range(0, (c / 2 + 1) * g);
        break;
    case 3:
        for (int64_t p = g * (c * 3 / 4); p < g * (c * 5 / 4 + 1); ++p)
            positions.push_back(p % cells);
        break;
    case 4:
        range(0, (c / 4 + 1) * g);
        break;
    default:
        range(0, cells);
        break;
    }
    return positions;
}

HRESULT BuildLines(ILightEmittingObj* object, std::string_view lineEnd, std::string& bytes)
{
    if (!object) return E_POINTER;
    ComPtr<IEulumdatData> data;
    HRESULT hr = object->QueryInterface(IID_IEulumdatData, data.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr) || !data) return FAILED(hr) ? hr : E_NOINTERFACE;

    Lines lines(lineEnd);
    auto text = [&](auto get) {
        BSTR value = nullptr;
        const HRESULT r = get(&value);
        if (FAILED(r)) return r;
        com::BStr owned = com::BStr::Attach(value);
        lines.Text(value);
        return S_OK;
    };
    auto integer = [&](auto get) {
        LONG value = 0;
        const HRESULT r = get(&value);
        if (SUCCEEDED(r)) lines.Integer(value);
        return r;
    };
    auto number = [&](auto get, int decimals) {
        DOUBLE value = 0;
        const HRESULT r = get(&value);
        if (FAILED(r)) return r;
        return lines.Fixed(value, decimals) ? S_OK : kNotANumber;
    };
    // Dc and Dg: one decimal below 10, none from 10 on, and as many more as
    // the distance needs, up to six: a plane distance of 22.5 written as 22
    // would no longer divide the circle into its planes (16 x 22 is 352).
    auto distance = [&](auto get) {
        DOUBLE value = 0;
        const HRESULT r = get(&value);
        if (FAILED(r)) return r;
        return lines.Fixed(value, value < 10.0 ? 1 : 0, kMostDistanceDecimals) ? S_OK : kNotANumber;
    };
#define TYX_GET_(name) [&](auto* v) { return data->name(v); }
#define TYX_TRY_(expression)                                                                                           \
    if (FAILED(hr = (expression))) return hr

    TYX_TRY_(text(TYX_GET_(get_CompanyIdentification)));
    TYX_TRY_(integer(TYX_GET_(get_TypeIndicator)));

    LONG isym = 0;
    {
        ComPtr<IPhotometricObj> photometric;
        TYX_TRY_(object->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()));
        if (!photometric) return E_FAIL;
        TYX_TRY_(photometric->get_Symmetry(&isym));
    }
    lines.Integer(isym);

    TYX_TRY_(integer(TYX_GET_(get_CPlaneCount)));
    TYX_TRY_(distance(TYX_GET_(get_CPlaneDistance)));
    TYX_TRY_(integer(TYX_GET_(get_GammaCount)));
    TYX_TRY_(distance(TYX_GET_(get_GammaDistance)));
    TYX_TRY_(text(TYX_GET_(get_MeasurementReportNumber)));
    TYX_TRY_(text(TYX_GET_(get_LuminaireName)));
    TYX_TRY_(text(TYX_GET_(get_LuminaireNumber)));
    TYX_TRY_(text(TYX_GET_(get_FileName)));
    TYX_TRY_(text(TYX_GET_(get_DateUser)));
    TYX_TRY_(number(TYX_GET_(get_LuminaireLength), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminaireWidth), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminaireHeight), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaLength), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaWidth), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaHeightC0), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaHeightC90), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaHeightC180), 0));
    TYX_TRY_(number(TYX_GET_(get_LuminousAreaHeightC270), 0));
    TYX_TRY_(number(TYX_GET_(get_DownwardFluxFraction), 1));
    TYX_TRY_(number(TYX_GET_(get_LightOutputRatio), 1));
    TYX_TRY_(number(TYX_GET_(get_ConversionFactor), 3));
    TYX_TRY_(number(TYX_GET_(get_MeasurementTilt), 1));

    LONG sets = 0;
    TYX_TRY_(data->get_LampSetCount(&sets));
    lines.Integer(sets);
    for (LONG set = 0; set < sets; ++set) {
#define TYX_SET_(name) [&](auto* v) { return data->name(set, v); }
        TYX_TRY_(integer(TYX_SET_(GetLampCount)));
        TYX_TRY_(text(TYX_SET_(GetLampType)));
        TYX_TRY_(number(TYX_SET_(GetLampFlux), 0));
        TYX_TRY_(text(TYX_SET_(GetLampColor)));
        TYX_TRY_(integer(TYX_SET_(GetLampColorRendering)));
        TYX_TRY_(number(TYX_SET_(GetLampWattage), 0));
#undef TYX_SET_
    }

    DOUBLE ratios[10] = {};
    TYX_TRY_(data->get_DirectRatios(ratios));
    for (const DOUBLE r : ratios)
        if (!lines.Fixed(r, 6)) return kNotANumber;

    // Angles: as many as handed out, none without a block; one decimal, and
    // as many more as the angle needs, as the distances (11.25 stays 11.25).
    auto angles = [&](auto get) {
        LONG count = 0;
        DOUBLE* raw = nullptr;
        const HRESULT r = get(&count, &raw);
        if (FAILED(r)) return r;
        const TaskArray block(raw);
        if (!raw) return S_OK;
        for (LONG i = 0; i < count; ++i)
            if (!lines.Fixed(raw[i], 1, kMostDistanceDecimals)) return kNotANumber;
        return S_OK;
    };
    TYX_TRY_(angles([&](LONG* n, DOUBLE** v) { return data->get_CAngles(n, v); }));
    TYX_TRY_(angles([&](LONG* n, DOUBLE** v) { return data->get_GammaAngles(n, v); }));

    LONG nC = 0, nG = 0;
    DOUBLE* raw = nullptr;
    TYX_TRY_(data->get_Intensities(&nC, &nG, &raw));
    const TaskArray intensities(raw);
    DOUBLE maximum = 0;
    TYX_TRY_(data->get_MaxIntensity(&maximum));
    const std::vector<int64_t> positions = IntensityPositions(isym, nC, nG);
    if (!positions.empty() && !raw) return E_POINTER;
    const int decimals = maximum < 10.0 ? 3 : 1;
    for (const int64_t p : positions)
        if (!lines.Fixed(raw[p], decimals)) return kNotANumber;
#undef TYX_GET_
#undef TYX_TRY_

    bytes = std::move(lines.Bytes());
    return S_OK;
}

// Writes `bytes` to a new file beside the target, which takes the target's
// place once it is whole and on the disk.
HRESULT ReplaceFile(const std::u16string& path, std::string_view bytes)
{
    return storage_detail::WriteFileAtomically(path, [&](IStream* out) -> HRESULT {
        for (std::size_t done = 0; done < bytes.size();) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            ULONG written = 0;
            const HRESULT hr = out->Write(bytes.data() + done, chunk, &written);
            if (FAILED(hr)) return hr;
            if (written == 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
            done += written;
        }
        return S_OK;
    });
}

} // namespace

CLdtWriter::CLdtWriter(ILightEmittingObj* source) : source_(std::make_unique<Source>())
{
    source_->object = source;
}

CLdtWriter::~CLdtWriter() = default;

HRESULT CLdtWriter::WriteLdtFile(const std::u16string& path)
{
    try {
        std::string bytes;
        const HRESULT hr = BuildLines(source_->object, "\r\n", bytes);
        if (FAILED(hr)) return hr;
        return ReplaceFile(path, bytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CLdtWriter::WriteLdt(std::ostream& out, std::string_view lineEnd)
{
    try {
        std::string bytes;
        const HRESULT hr = BuildLines(source_->object, lineEnd, bytes);
        if (FAILED(hr)) return hr;
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        return out ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
