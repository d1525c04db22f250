// The Eulumdat (.ldt) import: the published line format read into the
// luminaire model. docs/formats/eulumdat-import.md lists the lines, where
// each one goes and what makes a file refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "luminaire/model.h"
#include "platform/win/types.h"

namespace luminaire {

// Languages of the texts an import sets (lamp type and colour, article
// name and number): English (United Kingdom).
inline constexpr LANGID kEulumdatLanguage = 2057;

// Largest counts a file may give: C planes (0.5 degree steps over the whole
// circle plus one), gamma angles (0.5 degree steps from 0 to 180) and lamp
// sets (the format's own limit).
inline constexpr int kEulumdatMaxCPlanes = 721;
inline constexpr int kEulumdatMaxGammaAngles = 361;
inline constexpr int kEulumdatMaxLampSets = 20;

// Photometry files are read whole up to this size.
inline constexpr std::size_t kEulumdatFileLimit = 16u << 20;

// An outline in a file's terms: length and width in millimetres of a size
// in metres. A round outline gives its diameter (the size's x) as length
// and a width of 0, as the import reads it.
struct EulumdatOutline {
    double length = 0;
    double width = 0;
};
EulumdatOutline EulumdatOutlineOf(const Vector3& size, bool round);

// Every reader takes the whole file (CR LF, LF or CR line ends, decimal
// commas or points, Windows-1252 texts) and fills its out model only on
// success; on failure the out model is untouched and the result is
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for bytes that are not an Eulumdat
// file (a missing line, a number that is not one, a count out of range,
// angles out of order, fewer lines than the counts need, a text longer than
// the objects take: kMaxTextLength characters) or E_OUTOFMEMORY.
//
// The light-emitting object: its photometric object, one lamp data per lamp
// set, the Eulumdat header, its name, the luminous area as Size (m) and
// Shape2D, the luminous-area heights (m). Members the file does not carry
// (position, rotation, ids, emergency flag, maintenance, texts) are kept.
HRESULT ReadEulumdatLightEmitting(std::string_view bytes, LightEmittingObjModel& leo);
// The distribution with its description only. On failure *badLine (when
// given) is as ParseEulumdat gives it, here and below.
HRESULT ReadEulumdatPhotometry(std::string_view bytes, PhotometricObjModel& photometric, int* badLine = nullptr,
                               std::u16string* why = nullptr);
// The luminaire as a data item: manufacturer, article name and number, the
// luminaire's Size (m) and Shape3D; its normal light-emitting objects become
// the one the file describes (emergency ones are kept, as are members the
// file does not carry).
HRESULT ReadEulumdatDataItem(std::string_view bytes, DataItemModel& item, int* badLine = nullptr,
                             std::u16string* why = nullptr);
// A new product holding that one data item (a load replaces the product, as
// a TYX file load does).
HRESULT ReadEulumdatProduct(std::string_view bytes, ProductModel& product, int* badLine = nullptr,
                            std::u16string* why = nullptr);

// The reader under all four: `leo` filled as ReadEulumdatLightEmitting does.
// On failure *badLine (when given) is the 1-based line at fault, or the line
// after the last one when the file ends too early, and *why (when given)
// says what is wrong when the result alone does not (a text too long, and
// which), else it is left as it was.
HRESULT ParseEulumdat(std::string_view bytes, LightEmittingObjModel& leo, int* badLine = nullptr,
                      std::u16string* why = nullptr);

// The colour rendering index a lamp set's colour rendering text stands for:
// a number of 20 or more as it is ("80", "Ra 80"), the groups 1A 90, 1B 80,
// 2A 70, 2B 60, and the plain groups 1 80, 2 60, 3 40, 4 20; else 0.
int32_t EulumdatColourRenderingToRa(std::string_view text);

// The C plane (of mc planes from C0, i < mc) whose intensities plane i
// takes when a file of this symmetry is read: i itself for a listed plane.
std::size_t EulumdatMirrorPlane(int32_t isym, std::size_t mc, std::size_t i);

// Reads a whole regular file of at most `limit` bytes. Results: S_OK,
// HRESULT_FROM_WIN32 of the path's or the system's error (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED for a folder or other non-file,
// ...), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) beyond the limit, or
// E_OUTOFMEMORY. `bytes` is changed only on success.
HRESULT ReadFileBytes(const std::u16string& path, std::string& bytes, size_t limit);

}  // namespace luminaire
