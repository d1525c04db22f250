// The TYX file: a compound file holding a product with all its children,
// and the storage form (IPersistStorage) of each kind, which the file is
// made of. docs/formats/tyx-file.md describes the layout.
//
// Every loader reads into a fresh model and hands it over only when the
// whole storage has been read and checked: on failure the caller's model is
// untouched. Results beyond those of the storage calls:
//   kTyxForeignClass   the storage is not of the kind asked for
//   kTyxNewerVersion   written by a newer major format version
//   STG_E_DOCFILECORRUPT  damaged or inconsistent content, or a text longer
//                         than kMaxTextLength characters
//   STG_E_DOCFILETOOLARGE a stream above 512 MiB, or records that would
//                         build more than 64 MiB of model structs
#pragma once

#include <cstddef>
#include <string>

#include "luminaire/model.h"
#include "platform/com/objidl.h"
#include "platform/win/errors.h"

namespace luminaire {

inline constexpr HRESULT kTyxForeignClass = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
inline constexpr HRESULT kTyxNewerVersion = STG_E_OLDDLL;

// The storage form of each kind. Save sets the storage's class to the
// kind's class (the user data item: its own class identifier) and replaces
// what an earlier save left in it; the caller commits the storage.
HRESULT SaveProductToStorage(IStorage* storage, const ProductModel& m);
HRESULT LoadProductFromStorage(IStorage* storage, ProductModel& m);
HRESULT SaveDataItemToStorage(IStorage* storage, const DataItemModel& m);
HRESULT LoadDataItemFromStorage(IStorage* storage, DataItemModel& m);
HRESULT SaveLightEmittingToStorage(IStorage* storage, const LightEmittingObjModel& m);
HRESULT LoadLightEmittingFromStorage(IStorage* storage, LightEmittingObjModel& m);
HRESULT SaveLampDataToStorage(IStorage* storage, const LampDataModel& m);
HRESULT LoadLampDataFromStorage(IStorage* storage, LampDataModel& m);
HRESULT SavePhotometricToStorage(IStorage* storage, const PhotometricObjModel& m);
HRESULT LoadPhotometricFromStorage(IStorage* storage, PhotometricObjModel& m);
HRESULT SaveUserDataItemToStorage(IStorage* storage, const UserDataItemModel& m);
HRESULT LoadUserDataItemFromStorage(IStorage* storage, UserDataItemModel& m);

// The file: written to a temporary file beside `path`, which then replaces
// it, so that a failed save leaves the old file whole. A model the readers
// would refuse (CheckReadBack) is refused before anything is written, and
// *why (when given) says why; else it is empty.
HRESULT SaveTyxFile(const std::u16string& path, const ProductModel& m, std::u16string* why = nullptr);
// On failure *why (when given) says what is wrong when the result alone
// does not (a text longer than the objects take, and which), else empty.
HRESULT LoadTyxFile(const std::u16string& path, ProductModel& m, std::u16string* why = nullptr);
// LoadTyxFile from the file's root storage, opened by OpenTyxFile.
HRESULT LoadTyxStorage(IStorage* root, ProductModel& m, std::u16string* why = nullptr);
// A compound file whose root storage has the Product class.
bool IsTyxFile(const std::u16string& path);
// Its root storage open for reading, when `path` is one; else null. What
// tells the kind opens the file: a reader takes it from here rather than
// opening it again.
ComPtr<IStorage> OpenTyxFile(const std::u16string& path);

// What one load (TYX or XML) may build in memory beside its texts and
// lists of numbers: the structs, map entries and list entries of the model.
inline constexpr std::size_t kMaxLoadModelBytes = std::size_t(64) << 20;
// What the readers charge against kMaxLoadModelBytes for m, read back.
std::size_t ModelBytesOf(const ProductModel& m);
// Whether the readers (TYX and XML) would take m back, checked by their
// writers before they write: S_OK; E_INVALIDARG (as the objects' setters
// answer) for a text longer than kMaxTextLength characters, STG_E_DOCFILETOOLARGE for a model above
// kMaxLoadModelBytes, with *why (when given) naming the text or the bound.
HRESULT CheckReadBack(const ProductModel& m, std::u16string* why);
HRESULT CheckReadBack(const PhotometricObjModel& m, std::u16string* why);

// The invariants a loaded model must meet, checked by every file reader
// (TYX and XML) on the whole tree: ten direct ratios, one intensity per C
// plane and gamma angle, symmetry 0..4, data item type 0..6, 2-D shape
// 0..2, spectrum wavelengths strictly ascending, user picture ids strictly
// ascending. S_OK or STG_E_DOCFILECORRUPT.
HRESULT CheckModel(const ProductModel& m);
HRESULT CheckModel(const DataItemModel& m);
HRESULT CheckModel(const LightEmittingObjModel& m);
HRESULT CheckModel(const LampDataModel& m);
HRESULT CheckModel(const PhotometricObjModel& m);

}  // namespace luminaire
