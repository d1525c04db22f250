// The large product of the benchmarks: N data items (200 unless a benchmark
// asks for another size) with 4 light-emitting objects each, every one with a
// full distribution (24 C planes x 37 gamma angles) and a lamp. The luminaire
// objects save and open it, the editor opens it into its tree.
#pragma once

#include "luminaire/model.h"
#include "platform/win/text.h"

#include <string>
#include <utility>
#include <vector>

namespace bench {

inline constexpr int kLargeProductDataItems = 200;
inline constexpr int kLargeProductObjectsPerItem = 4;

inline luminaire::ProductModel LargeProduct(int dataItems = kLargeProductDataItems)
{
    luminaire::PhotometricObjModel p;
    p.name = u"distribution";
    p.deltaC = 15;
    p.deltaG = 5;
    for (int c = 0; c < 24; ++c)
        p.cAngles.push_back(15.0 * c);
    for (int g = 0; g <= 36; ++g)
        p.gammaAngles.push_back(5.0 * g);
    for (int c = 0; c < 24; ++c)
        for (int g = 0; g <= 36; ++g)
            p.intensities.push_back(400.0 - g * 2.5 + c * 0.125);
    luminaire::LampDataModel lamp;
    lamp.name = {{2057, u"T5 28 W"}, {1031, u"T5 28 W"}};
    lamp.noLamps = 2;
    lamp.totalFlux = 5200;
    lamp.burningTimes = std::vector<double>{1000, 5000, 10000};
    lamp.lumenMaintenanceFactors = std::vector<double>{0.98, 0.95, 0.9};
    lamp.survivalFactors = std::vector<double>{1, 0.99, 0.95};

    luminaire::ProductModel product;
    product.manufacturer = u"Bench";
    product.description = {{2057, u"A large product"}, {1031, u"Ein großes Produkt"}};
    for (int i = 0; i < dataItems; ++i) {
        luminaire::DataItemModel item;
        item.type = 1;
        item.articleID = i;
        item.articleName = {{2057, u"Item " + Utf8ToUtf16(std::to_string(i))}};
        for (int k = 0; k < kLargeProductObjectsPerItem; ++k) {
            luminaire::LightEmittingObjModel leo;
            leo.name = u"LEO " + Utf8ToUtf16(std::to_string(k));
            leo.size = {0.6, 0.3, 0.05};
            leo.photometric = p;
            leo.lampData = {lamp};
            item.lightEmitting.push_back(std::move(leo));
        }
        product.dataItems.push_back(std::move(item));
    }
    return product;
}

} // namespace bench
