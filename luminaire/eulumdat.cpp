/*
 * Reads EULUMDAT photometry text into the luminaire models and loads files for it. The bytes are
 * split into lines, and a Reader takes one field per line in the file's fixed order,
 * range-checking each value and recording the 1-based line of the first failure. After the counts
 * are read, the file's length is checked against them before any vector is sized; then the
 * intensities, which the file lists for only some C planes depending on the symmetry, are copied
 * out to every plane. The public readers wrap the parse in bad_alloc handling and fill a
 * photometric object, a light-emitting object, a data item or a product, each built from the one
 * before, and they change the caller's model only once everything has parsed. ReadFileBytes reads
 * a regular file into memory, never past a size limit.
 */
#include "luminaire/eulumdat.h"

#include "luminaire/objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace luminaire {
namespace {

// Every format error maps to this one code; the line and the reason reach the caller through
// badLine and why.
constexpr HRESULT kInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Lines end with CR LF, LF or a lone CR; a line end at the very end of the
// file opens no further line.
std::vector<std::string_view> SplitLines(std::string_view bytes)
{
    // "a\r\nb\rc\n" gives "a", "b", "c", while "a\n\nb" gives "a", "", "b", since an empty line is
    // a field too; empty input gives no lines.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        if (ch != '\n' && ch != '\r') continue;
        lines.push_back(bytes.substr(start, i - start));
        // CR LF ends one line, not two, so an empty line is not inserted between them.
        if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last line end becomes the last line; when the bytes end with a line end,
    // start equals the size and nothing is added.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

std::string_view Trim(std::string_view s)
{
    // CR and LF are not listed because SplitLines has already removed them.
    const auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A whole line as one number: optional sign, digits with a point or a comma,
// optional exponent; nothing else on the line but blanks.
bool ParseNumber(std::string_view line, double& out)
{
    std::string_view s = Trim(line);
    // The 64-character cap keeps the copy within buf, which has room for 65.
    if (s.empty() || s.size() > 64) return false;
    char buf[65];
    std::size_t n = 0;
    bool negative = false;
    // The sign is handled here because from_chars refuses a leading '+'; because of the check
    // below, a second sign such as "--5" fails.
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The first character must be a digit, point or comma, which keeps out the "inf" and "nan"
    // that from_chars would otherwise accept.
    if (s.empty() || !(s.front() == '.' || s.front() == ',' || (s.front() >= '0' && s.front() <= '9')))
        return false;
    // A decimal comma becomes a point: "1,5" reads as 1.5, and "1,000" reads as 1.0, not a
    // thousand.
    for (char ch : s) buf[n++] = ch == ',' ? '.' : ch;
    double value = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, value, std::chars_format::general);
    // The parse must use the whole buffer, so "12 mm" fails; an overflow such as "1e999" fails
    // through ec.
    if (ec != std::errc() || end != buf + n || !std::isfinite(value)) return false;
    out = negative ? -value : value;
    return true;
}

// Holds the lines and a cursor; each read takes exactly one line, even when it fails, and bad_
// keeps the line of the latest failure for ParseInto to report.
class Reader {
public:
    explicit Reader(std::string_view bytes)
    {
        // A UTF-8 byte-order mark switches every later text to UTF-8 decoding; it does not shift
        // the line numbers.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            utf8_ = true;
            bytes.remove_prefix(3);
        }
        lines_ = SplitLines(bytes);
    }

    // ParseInto compares these to see whether enough lines remain for the counts it has read.
    std::size_t LineCount() const { return lines_.size(); }
    std::size_t Position() const { return next_; }
    // The 1-based number of the line the last failure was at.
    int BadLine() const { return bad_; }

    // The next line as a text, named for the failure when it is longer
    // than the objects take (what the TYX and XML readers refuse).
    bool Text(const char* name, std::u16string& out)
    {
        std::string_view line;
        return Next(line) && Decode(name, line, out);
    }
    // The line just read as a text; a Windows-1252 byte is one character,
    // UTF-8 takes one to three bytes for each.
    bool Decode(const char* name, std::string_view line, std::u16string& out)
    {
        // The byte bound turns away overlong lines before decoding; the decoded length is checked
        // again because a UTF-8 character may take fewer than three bytes.
        if (line.size() <= kMaxTextLength * (utf8_ ? 3 : 1)) {
            std::u16string text = utf8_ ? Utf8ToUtf16(line) : AnsiToUtf16(line);
            if (text.size() <= kMaxTextLength) {
                out = std::move(text);
                return true;
            }
        }
        // Only a length failure sets the name, so fail() can explain it; any other failure leaves
        // it null.
        tooLong_ = name;
        return Fail();
    }
    // The undecoded bytes, so the lamp colour can also be searched for a temperature and the
    // rendering line mapped without decoding.
    bool RawText(std::string_view& out) { return Next(out); }
    // The text that failed for its length, or null.
    const char* TooLong() const { return tooLong_; }

    bool Number(double& out, double lo, double hi)
    {
        std::string_view line;
        if (!Next(line)) return false;
        double v = 0;
        // Bounds are inclusive, and out is left untouched when the value is refused.
        if (!ParseNumber(line, v) || v < lo || v > hi) return Fail();
        out = v;
        return true;
    }
    // Even without bounds, non-finite values are refused, since ParseNumber never accepts them.
    bool Number(double& out) { return Number(out, -HUGE_VAL, HUGE_VAL); }

    // Integers may be written with a fraction of zero ("24.0").
    bool Integer(int32_t& out, int32_t lo, int32_t hi)
    {
        double v = 0;
        // The bounds are checked on the double before the cast, so the cast stays in range; "24.0"
        // gives 24 and "24.5" fails.
        if (!Number(v, lo, hi)) return false;
        if (v != std::floor(v)) return Fail();
        out = static_cast<int32_t>(v);
        return true;
    }

    bool Fail()
    {
        // Next has already advanced next_, so it equals the 1-based number of the line just read.
        bad_ = static_cast<int>(next_);  // the line just read, 1-based
        return false;
    }
    bool FailAt(std::size_t line1)
    {
        // For failures that belong to a line other than the one just read, such as a count checked
        // later or the end of the file.
        bad_ = static_cast<int>(line1);
        return false;
    }

private:
    bool Next(std::string_view& line)
    {
        if (next_ >= lines_.size()) {
            bad_ = static_cast<int>(lines_.size() + 1);
            return false;
        }
        line = lines_[next_++];
        return true;
    }

    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    int bad_ = 0;
    bool utf8_ = false;
    const char* tooLong_ = nullptr;
};

// The C planes whose intensities the file lists, for a symmetry.
std::size_t PlanesListed(int32_t isym, std::size_t mc)
{
    // With mc 36: symmetry 1 lists 1 plane, 2 or 3 list 19, 4 lists 10, and anything else lists
    // all 36; no planes means no intensities.
    if (mc == 0) return 0;
    switch (isym) {
    case 1: return 1;
    case 2:
    case 3: return mc / 2 + 1;
    case 4: return mc / 4 + 1;
    default: return mc;
    }
}

// For C plane i (of mc), the listed plane that holds its intensities: its
// position in the file's intensity block.
std::size_t ListedPlaneOf(int32_t isym, std::size_t mc, std::size_t i)
{
    switch (isym) {
    case 1: return 0;
    // With mc 36, plane 10 reads listed plane 10 and plane 20 reads listed plane 16.
    case 2: return i <= mc / 2 ? i : mc - i;
    case 3: {
        // The file lists from C270 (index 3 mc / 4) through C0 to C90;
        // planes between C90 and C270 mirror about the C90-C270 plane.
        const std::size_t first = mc * 3 / 4;
        std::size_t plane = i;
        // With mc 36, first is 27: plane 0 maps to position 9 and plane 27 to position 0; plane 20
        // mirrors to 34, at position (34 + 36 - 27) % 36 = 7.
        if (i > mc / 4 && i < first) plane = mc / 2 >= i ? mc / 2 - i : mc + mc / 2 - i;
        return (plane + mc - first) % mc;
    }
    case 4: {
        // With mc 36, plane 10 folds to 8, plane 20 to 16 and then 2, and plane 30 to 6, so
        // positions stay within 0 to 9, the 10 planes listed.
        std::size_t j = i <= mc / 2 ? i : mc - i;
        if (j > mc / 4) j = mc / 2 - j;
        return j;
    }
    default: return i;
    }
}

bool FindNumber(std::string_view s, std::size_t& pos, long& value)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    // Leading blanks are skipped even when no number follows, so pos can move on failure.
    std::size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    long v = 0;
    std::size_t digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Growth stops once the value reaches 100000000, so a long run of digits cannot overflow
        // long.
        if (v < 100000000) v = v * 10 + (s[p] - '0');
        ++p;
        ++digits;
    }
    if (!digits) return false;
    pos = p;
    value = negative ? -v : v;
    return true;
}

// A colour text that names a colour temperature: "3000", "3000K", "3000 K".
int32_t ColourTemperatureOf(std::string_view text)
{
    std::string_view s = Trim(text);
    // "3000 K" and "3000k" both read 3000, and the space before the K is trimmed away too.
    if (!s.empty() && (s.back() == 'K' || s.back() == 'k')) s = Trim(s.substr(0, s.size() - 1));
    if (s.empty() || s.size() > 5) return 0;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    // 0 means no temperature: "830" and "WW" give 0, and "+3000" fails because from_chars refuses
    // the '+'.
    return v >= 1000 && v <= 25000 ? v : 0;
}

// The file gives sizes in millimetres and the models hold metres: 1200 becomes 1.2.
double Metres(double mm) { return mm / 1000.0; }

// Everything the file says, read in line order.
HRESULT ParseInto(std::string_view bytes, LightEmittingObjModel& leo, int* badLine, std::u16string* why)
{
    // Fields are read strictly in order; each || chain stops at the first failure, so the Reader's
    // bad line is that field's line.
    Reader r(bytes);
    EulumdatHeader h;
    PhotometricObjModel p;
    int32_t mc = 0, ng = 0, lampSets = 0;
    double heights[4] = {0, 0, 0, 0};
    std::vector<LampDataModel> lamps;

    // Copies out the failing line, and builds a reason only for a text that was too long; other
    // failures leave why as it was.
    const auto fail = [&]() {
        if (badLine) *badLine = r.BadLine();
        if (why && r.TooLong())
            *why = u"the " + Utf8ToUtf16(r.TooLong()) + u" is longer than " +
                   Utf8ToUtf16(std::to_string(kMaxTextLength)) + u" characters, the most the objects take";
        return kInvalid;
    };

    if (!r.Text("company identification", h.companyIdentification) || !r.Integer(h.typeIndicator, 0, 3) ||
        !r.Integer(p.symmetry, 0, 4) || !r.Integer(mc, 0, kEulumdatMaxCPlanes) || !r.Number(p.deltaC, 0, 360) ||
        !r.Integer(ng, 0, kEulumdatMaxGammaAngles) || !r.Number(p.deltaG, 0, 180))
        return fail();
    // Mirroring by index needs the planes to pair up.
    if (p.symmetry >= 2 && mc % 2 != 0) {
        r.FailAt(4);
        return fail();
    }
    if (!r.Text("measurement report number", h.measurementReportNumber) ||
        !r.Text("luminaire name", h.luminaireName) || !r.Text("luminaire number", h.luminaireNumber) ||
        !r.Text("file name", h.fileName) || !r.Text("date and user", h.dateUser) || !r.Number(h.luminaireLength, 0, HUGE_VAL) ||
        !r.Number(h.luminaireWidth, 0, HUGE_VAL) || !r.Number(h.luminaireHeight, 0, HUGE_VAL) ||
        !r.Number(h.luminousAreaLength, 0, HUGE_VAL) || !r.Number(h.luminousAreaWidth, 0, HUGE_VAL))
        return fail();
    // The four heights are stored in C0, C90, C180, C270 order, matching the heightC fields set
    // below.
    for (double& height : heights)
        if (!r.Number(height, 0, HUGE_VAL)) return fail();
    if (!r.Number(h.downwardFluxFraction, 0, 100) || !r.Number(h.lightOutputRatio, 0, HUGE_VAL) ||
        !r.Number(h.conversionFactor) || !r.Number(p.measureTilt) || !r.Integer(lampSets, 0, kEulumdatMaxLampSets))
        return fail();

    // Everything after the lamp sets has a known length: refuse a file too
    // short for its counts before anything is sized by them.
    const std::size_t listed = PlanesListed(p.symmetry, static_cast<std::size_t>(mc));
    // Six lines for each lamp set, ten more, then the C angles, the gamma angles and ng values per
    // listed plane; after the 26 header lines, mc 36, ng 19, symmetry 4 and one lamp set need 26 +
    // 6 + 10 + 36 + 19 + 190 = 287 lines.
    const std::size_t need = r.Position() + 6u * static_cast<std::size_t>(lampSets) + 10u +
                             static_cast<std::size_t>(mc) + static_cast<std::size_t>(ng) +
                             listed * static_cast<std::size_t>(ng);
    if (need > r.LineCount()) {
        // The failure points just past the end, as running out of lines would.
        r.FailAt(r.LineCount() + 1);
        return fail();
    }

    lamps.resize(static_cast<std::size_t>(lampSets));
    for (LampDataModel& lamp : lamps) {
        std::u16string type, colour;
        std::string_view rawColour, rendering;
        // Each lamp set takes six lines: count, type, flux, colour, rendering and load.
        if (!r.Integer(lamp.noLamps, INT32_MIN + 1, INT32_MAX) || !r.Text("lamp type", type) ||
            !r.Number(lamp.totalFlux) || !r.RawText(rawColour) || !r.Decode("lamp colour", rawColour, colour) ||
            !r.RawText(rendering) || !r.Number(lamp.totalLoad))
            return fail();
        // The lamp type and colour are stored under kEulumdatLanguage only.
        lamp.name[kEulumdatLanguage] = std::move(type);
        lamp.color[kEulumdatLanguage] = std::move(colour);
        // The colour bytes serve twice: decoded as text above, and read here for a temperature,
        // which is 0 when none is named.
        lamp.colorTemperature = ColourTemperatureOf(rawColour);
        lamp.colorIndex = EulumdatColourRenderingToRa(rendering);
    }
    for (double& ratio : p.directRatios)
        if (!r.Number(ratio)) return fail();

    p.cAngles.resize(static_cast<std::size_t>(mc));
    for (std::size_t i = 0; i < p.cAngles.size(); ++i) {
        double& c = p.cAngles[i];
        // C angles must rise strictly within 0 up to but not including 360, since 360 would repeat
        // C0; Fail marks the line even when Number itself accepted the value.
        if (!r.Number(c, 0, 360) || c == 360 || (i > 0 && c <= p.cAngles[i - 1])) {
            r.Fail();
            return fail();
        }
    }
    p.gammaAngles.resize(static_cast<std::size_t>(ng));
    for (std::size_t i = 0; i < p.gammaAngles.size(); ++i) {
        double& g = p.gammaAngles[i];
        // Gamma angles must rise strictly from 0 to 180, with 180 allowed.
        if (!r.Number(g, 0, 180) || (i > 0 && g <= p.gammaAngles[i - 1])) {
            r.Fail();
            return fail();
        }
    }

    const std::size_t nG = static_cast<std::size_t>(ng);
    // The listed intensities are plane-major: listed plane k occupies given[k * nG] to given[k *
    // nG + nG - 1].
    std::vector<double> given(listed * nG);
    for (double& value : given)
        if (!r.Number(value)) return fail();
    const std::size_t nC = static_cast<std::size_t>(mc);
    // listed is 0 only when mc is 0, and then no intensities are kept.
    p.intensities.resize(listed ? nC * nG : 0);
    if (listed)
        for (std::size_t c = 0; c < nC; ++c) {
            // Every plane copies the values of its listed plane; with mc 36, symmetry 2 and ng 19,
            // plane 20 copies from given[16 * 19].
            const std::size_t from = ListedPlaneOf(p.symmetry, nC, c) * nG;
            for (std::size_t g = 0; g < nG; ++g) p.intensities[c * nG + g] = given[from + g];
        }

    // The header fields also fill the photometric object's descriptive fields, with the file name
    // becoming its URL.
    p.manufacturer = h.companyIdentification;
    p.name = h.luminaireName;
    p.measureProtocol = h.measurementReportNumber;
    p.url = h.fileName;
    p.eta = h.lightOutputRatio;
    p.correctionFactor = h.conversionFactor;

    // The luminous area: length and width, or a diameter when the width is 0.
    LightEmittingObjModel out = leo;
    out.name = h.luminaireName;
    const double areaLength = h.luminousAreaLength, areaWidth = h.luminousAreaWidth;
    // The shape is 0 without a length, 2 when the width is 0 (a diameter), and 1 otherwise.
    out.shape2D = areaLength > 0 ? (areaWidth > 0 ? 1 : 2) : 0;
    // A length of 600 with a width of 0 gives a size of 0.6 by 0.6; with a length of 0, the width
    // is used as read.
    out.size = Vector3{Metres(areaLength), Metres(areaWidth > 0 || areaLength <= 0 ? areaWidth : areaLength), 0};
    out.heightC0 = Metres(heights[0]);
    out.heightC90 = Metres(heights[1]);
    out.heightC180 = Metres(heights[2]);
    out.heightC270 = Metres(heights[3]);
    out.eulumdat = std::move(h);
    out.photometric = std::move(p);
    out.lampData = std::move(lamps);
    leo = std::move(out);
    return S_OK;
}

}  // namespace

EulumdatOutline EulumdatOutlineOf(const Vector3& size, bool round)
{
    // The reverse of Metres: a round 0.6 by 0.6 outline gives 600 and 0, the width of 0 marking
    // the length as a diameter.
    return {size.x * 1000.0, round ? 0.0 : size.y * 1000.0};
}

std::size_t EulumdatMirrorPlane(int32_t isym, std::size_t mc, std::size_t i)
{
    // Other symmetries list plane i at position i, so the position is the plane.
    const std::size_t listed = ListedPlaneOf(isym, mc, i);
    // C90-C270 lists from C270 on.
    return isym == 3 ? (listed + mc * 3 / 4) % mc : listed;
}

int32_t EulumdatColourRenderingToRa(std::string_view text)
{
    // Quotes are stripped at both ends, so "\"Ra=85\"" reads like Ra=85.
    std::string_view s = Trim(text);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    s = Trim(s);
    if (s.size() >= 2 && (s[0] == 'R' || s[0] == 'r') && (s[1] == 'A' || s[1] == 'a')) {
        std::string_view rest = Trim(s.substr(2));
        if (!rest.empty() && rest.front() == '=') rest = Trim(rest.substr(1));
        std::size_t pos = 0;
        long v = 0;
        // After an Ra prefix, with or without '=', only 0 to 100 is accepted; anything else gives
        // 0.
        if (FindNumber(rest, pos, v) && v >= 0 && v <= 100) return static_cast<int32_t>(v);
        return 0;
    }
    std::size_t pos = 0;
    long v = 0;
    const bool number = FindNumber(s, pos, v);
    // A plain number of 20 or more is taken as is, up to 100: "95" gives 95 and "120" gives 100.
    if (number && v >= 20) return static_cast<int32_t>(v > 100 ? 100 : v);
    // The letter codes are checked before the switch, because FindNumber reads "1A" as 1, which
    // would otherwise give 80.
    if (EqualNoCaseA(s, "1A")) return 90;
    if (EqualNoCaseA(s, "1B")) return 80;
    if (EqualNoCaseA(s, "2A")) return 70;
    if (EqualNoCaseA(s, "2B")) return 60;
    // No number and no code gives 0; so do 0 and negative numbers, through the default case.
    if (!number) return 0;
    switch (v) {
    case 1: return 80;
    case 2: return 60;
    case 3: return 40;
    case 4: return 20;
    default: return 0;
    }
}

HRESULT ParseEulumdat(std::string_view bytes, LightEmittingObjModel& leo, int* badLine, std::u16string* why)
{
    try {
        // Allocation failure while parsing leaves leo unchanged, because ParseInto assigns it only
        // at the end.
        return ParseInto(bytes, leo, badLine, why);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReadEulumdatLightEmitting(std::string_view bytes, LightEmittingObjModel& leo)
{
    return ParseEulumdat(bytes, leo);
}

HRESULT ReadEulumdatPhotometry(std::string_view bytes, PhotometricObjModel& photometric, int* badLine,
                               std::u16string* why)
{
    try {
        LightEmittingObjModel leo;
        const HRESULT hr = ParseInto(bytes, leo, badLine, why);
        if (FAILED(hr)) return hr;
        // ParseInto sets photometric on every success, so it holds a value here; the rest of the
        // scratch object is dropped.
        photometric = std::move(*leo.photometric);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

namespace {

void FillDataItem(const LightEmittingObjModel& leo, DataItemModel& item)
{
    const EulumdatHeader& h = leo.eulumdat;
    // The file describes a luminaire: a data item of no given type becomes
    // one; a type the item was given stays.
    if (item.type == 0) item.type = 1;
    item.manufacturer = h.companyIdentification;
    item.articleName[kEulumdatLanguage] = h.luminaireName;
    item.articleNo[kEulumdatLanguage] = h.luminaireNumber;
    // A width of 0 makes the length a diameter: a round luminaire.
    const bool round = h.luminaireLength > 0 && h.luminaireWidth <= 0;
    item.shape3D = h.luminaireLength > 0 ? (round ? 2 : 1) : 0;
    // 1200 by 0 by 80 mm gives a round item of 1.2 by 1.2 by 0.08.
    item.size = Vector3{Metres(h.luminaireLength), Metres(round ? h.luminaireLength : h.luminaireWidth),
                        Metres(h.luminaireHeight)};
}

}  // namespace

HRESULT ReadEulumdatDataItem(std::string_view bytes, DataItemModel& item, int* badLine, std::u16string* why)
{
    try {
        LightEmittingObjModel leo;
        const HRESULT hr = ParseInto(bytes, leo, badLine, why);
        if (FAILED(hr)) return hr;
        // Works on a copy, so item is untouched when a later step throws bad_alloc.
        DataItemModel out = item;
        FillDataItem(leo, out);
        // Any light-emitting objects the item held are replaced by the single parsed one; the
        // item's other fields are kept.
        out.lightEmitting.clear();
        out.lightEmitting.push_back(std::move(leo));
        item = std::move(out);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReadEulumdatProduct(std::string_view bytes, ProductModel& product, int* badLine, std::u16string* why)
{
    try {
        DataItemModel item;
        // Starts from a fresh data item, so the new item has no fields from earlier data.
        const HRESULT hr = ReadEulumdatDataItem(bytes, item, badLine, why);
        if (FAILED(hr)) return hr;
        // The product is replaced whole: only the manufacturer, the article names and numbers, and
        // the one data item come from the file.
        ProductModel out;
        out.manufacturer = item.manufacturer;
        out.articleName = item.articleName;
        out.articleNo = item.articleNo;
        out.dataItems.push_back(std::move(item));
        product = std::move(out);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReadFileBytes(const std::u16string& path, std::string& bytes, size_t limit)
{
    std::string posix;
    if (const DWORD err = PosixPathFromWide(path, posix); err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
    // Anything but a regular file is refused before it is read, and a FIFO
    // never stalls the open.
    DWORD openError = ERROR_SUCCESS;
    const int fd = OpenRegularFile(posix, O_RDONLY, &openError);
    if (fd < 0) return HRESULT_FROM_WIN32(openError);
    // Closes the descriptor on every return, including the bad_alloc path.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    // The size from fstat is checked against the limit before anything is allocated.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    try {
        std::string data;
        // Sized from fstat, so an unchanged file is read without growing the buffer.
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // The file may grow or shrink while it is read: read to its end, and
        // never past the limit.
        for (;;) {
            if (got == data.size()) {
                // Once the buffer reaches the limit, a one-byte probe tells a file that ends
                // exactly there from a longer one.
                if (data.size() >= limit) {
                    char probe;
                    const ssize_t n = ::read(fd, &probe, 1);
                    if (n > 0) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
                    break;
                }
                // Grows 4096 bytes at a time up to the limit: with a limit of 10000 and a size of
                // 0, the buffer becomes 4096, 8192 and then 10000.
                data.resize(std::min(limit, data.size() + 4096));
            }
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // A read interrupted by a signal is tried again rather than failing.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Trimmed to the bytes actually read, in case the file shrank after fstat.
        data.resize(got);
        bytes = std::move(data);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace luminaire
