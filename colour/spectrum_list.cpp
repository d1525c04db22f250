/*
 * Reads a spectrum list file one entry at a time. It hands back labels and group markers, and it
 * appends each spectrum line as a CSpectralDistribution built from its record, reading the number
 * fields with ParseNumber.
 */
#include "colour/spectrum_list.h"

#include <cfloat>
#include <cmath>

#include "colour/spectrum_text.h"
#include "storage/text_file.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool ParseNumber(const std::u16string& text, double& value)
{
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p < end && IsBlank(*p)) ++p;
    const char16_t* const first = p;
    bool overflow = false;
    double v = 0;
    p = ScanDecimal(p, end, v, false, overflow);
    if (p == first || overflow) return false;
    while (p < end && IsBlank(*p)) ++p;
    if (p != end) return false;
    // Rejects a zero that came from underflow, e.g. "1e-400". Text such as "-0" and ".0" fails for
    // the same reason.
    if (v == 0 && *first != u'0') return false;
    value = v;
    return true;
}

bool ReadSpectrumListEntry(CTextFile& file, CSpectrumList& list, std::u16string& label, bool& groupBegin,
                           bool& groupEnd)
{
    groupBegin = false;
    groupEnd = false;
    std::u16string line;
    while (file.ReadLine(line)) {
        if (line.empty() || line[0] == u'#') continue;
        // A label line does not end the read. A later spectrum line replaces the label with its
        // own name.
        if (line[0] == u'+') {
            label = line.substr(1);
            continue;
        }
        if (line[0] == u'{') {
            groupBegin = true;
            return true;
        }
        if (line[0] == u'}') {
            groupEnd = true;
            return true;
        }
        // kind / name / 81 values
        std::size_t pos = line.find(u'/');
        // With no slash, the whole line is the kind and no values are read.
        std::u16string kind = line.substr(0, pos);
        Trim(kind);
        std::u16string name;
        if (pos != std::u16string::npos) {
            const std::size_t next = line.find(u'/', pos + 1);
            name = line.substr(pos + 1, next == std::u16string::npos ? std::u16string::npos : next - pos - 1);
            pos = next;
        }
        // A parameter of 0 makes the record constructor, reached through emplace_back, compute the
        // colour temperature.
        SpectralDistributionData record;
        record.parameter = 0;
        record.type = kind == u"E" ? SPECTRUM_EMITTER : kind == u"M" ? SPECTRUM_REFLECTANCE : 0;
        // Missing or unparseable fields stay 0, and fields after the 81st are ignored.
        for (int i = 0; i < kSpectrumGridSize && pos != std::u16string::npos; ++i) {
            const std::size_t next = line.find(u'/', pos + 1);
            double v = 0;
            const std::u16string field =
                line.substr(pos + 1, next == std::u16string::npos ? std::u16string::npos : next - pos - 1);
            // Stored in single precision; a field beyond it fails like any other.
            if (ParseNumber(field, v) && std::fabs(v) <= FLT_MAX) record.values[i] = static_cast<float>(v);
            pos = next;
        }
        label = name;
        list.emplace_back(record);
        return true;
    }
    return false;
}
