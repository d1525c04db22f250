// The products the editor's tests start from, their TYX files, and what a
// document holds, read back as a whole.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Tools/TYXEditor/shell/editor_doc.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/com/objidl.h"
#include "platform/ui/prompt.h"

namespace editor_samples {

inline luminaire::LightEmittingObjModel Leo(const std::u16string& name)
{
    luminaire::LightEmittingObjModel m;
    m.name = name;
    m.size = {0.5, 0.25, 0.05};
    luminaire::PhotometricObjModel photometric;
    photometric.name = u"dist " + name;
    photometric.cAngles = {0, 90, 180, 270};
    photometric.gammaAngles = {0, 45, 90};
    for (int i = 0; i < 12; ++i) photometric.intensities.push_back(300 - 10 * i);
    m.photometric = photometric;
    luminaire::LampDataModel lamp;
    lamp.name = {{1033, name + u" lamp"}};
    lamp.noLamps = 1;
    lamp.totalFlux = 1200;
    m.lampData.push_back(lamp);
    return m;
}

// A product without findings: a manufacturer and a luminaire with one
// light-emitting object (a LampData and a PhotometricObj).
inline luminaire::ProductModel ValidProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Kest";
    m.articleID = 4711;
    m.grossPrice = 199.5;
    m.currency = u"EUR";
    m.mountingTypes = 0x5;
    m.defaultDistance[0] = 1.5;
    m.description = {{1033, u"lamp"}};
    luminaire::DataItemModel lum;
    lum.type = 1;
    lum.manufacturer = u"Kest Lum";
    lum.lightEmitting = {Leo(u"main")};
    m.dataItems = {lum};
    return m;
}

inline HRESULT WriteTyx(const luminaire::ProductModel& model, const std::u16string& path)
{
    ComPtr<IPersistFile> file;
    HRESULT hr = luminaire::CreateProduct(model, IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
    return FAILED(hr) ? hr : file->Save(path.c_str(), FALSE);
}

// The whole product behind a document's holders.
inline luminaire::ProductModel ModelOf(const CTYXEditorDoc* doc)
{
    luminaire::ProductModel model;
    ComPtr<IUnknown> object;
    if (doc && doc->GetHolderProduct() && doc->GetHolderProduct()->QueryObject(object.ReleaseAndGetAddressOf()) == S_OK)
        EXPECT_EQ(luminaire::SnapshotOf(object.Get(), model), S_OK);
    else
        ADD_FAILURE() << "no product";
    return model;
}

// The answer of a file dialog in which the user chose the path.
inline ui::FileDialogAnswer Chosen(const std::u16string& path)
{
    ui::FileDialogAnswer answer;
    answer.ok = true;
    answer.path = path;
    return answer;
}

}  // namespace editor_samples
