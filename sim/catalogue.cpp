// catalogue.cpp — model presets of the simulated sensor and the video step table.
#include "catalogue.h"

#include <cctype>

namespace mxsim {

// A function-local static, built once on first call, so the reference and any pointer findPreset
// returns into it stay valid for the rest of the program. The default model comes first, and
// several names share one set of hardware data.
const std::vector<ModelPreset>& modelPresets() {
    static const std::vector<ModelPreset> presets = {
        {"K-ORB-MX-50", 402078, 800845, 6144, 7.938, 48768},
        {"K-ORB-MX-50-CL", 402078, 800884, 6144, 7.938, 48768},
        {"K-ORB-MX-PREA-50", 402078, 800050, 6144, 7.938, 48768},
        {"K-ORB-MX-12", 102130, 120, 2048, 6.25, 12800},
        {"K-ORB-MX-(F)-16-CL", 102132, 800875, 2048, 7.938, 16256},
        {"K-ORB-MX-(F)-16", 102132, 800893, 2048, 7.938, 16256},
        {"K-ORB-MX-25", 402057, 250, 4096, 6.25, 25600},
        {"K-ORB-MX-35", 402057, 350, 4096, 8.545, 35000},
        {"K-ORB-MX-8", 402058, 80, 8192, 0.975, 7987},
        {"K-ORB-MX-6-CON1", 402059, 800853, 4096, 1.563, 6400},
        {"K-ORB-MX-(F)-6-CL", 402059, 800873, 4096, 1.563, 6400},
        {"K-ORB-MX-F-6-SL-CL", 402059, 801961, 3584, 1.563, 5600},
        {"K-ORB-MX-100", 402067, 800851, 12288, 7.938, 97537},
        {"K-ORB-MX-100-CL", 402067, 800889, 12288, 7.938, 97537},
        {"K-ORB-MX-75", 402072, 800848, 9216, 7.938, 73152},
        {"K-ORB-MX-75-CL", 402072, 800887, 9216, 7.938, 73152},
        {"K-ORB-MX-28-CL", 402111, 800881, 16384, 1.75, 28672},
        {"WYT1220-28", 402111, 801595, 16384, 1.75, 28672},
        // Other product lines of the maker: the panel refuses them by their
        // firmware text, so their hardware data are those of the default model.
        {"K-ORB-QD", 402078, 800845, 6144, 7.938, 48768},
        {"K-ORB-VN", 402078, 800845, 6144, 7.938, 48768},
        {"KAVLOPE", 402078, 800845, 6144, 7.938, 48768},
    };
    return presets;
}

// This is a linear scan that compares lengths before comparing each character upper-cased, so
// "k-orb-mx-8" finds "K-ORB-MX-8" but never "K-ORB-MX-80". The first match in table order wins.
// Characters go through unsigned char because toupper on a negative char value is undefined.
const ModelPreset* findPreset(const std::string& name) {
    for (const auto& p : modelPresets()) {
        const std::string n = p.name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) ==
                   std::toupper(static_cast<unsigned char>(name[i]));
        if (same) return &p;
    }
    return nullptr;
}

// An exact table entry wins over the division. For example, 1792 gives 8 from the table where 1792
// / 256 would give 7. A length not in the table falls through: 7000 gives 27, and 100 gives 0,
// which is raised to 1.
int videoStep(int pixels) {
    struct Row {
        int pixels, step;
    };
    static const Row table[] = {
        {256, 1},    {512, 2},    {768, 3},    {1024, 4},   {1180, 5},   {1280, 5},   {1536, 6},
        {1792, 8},   {1920, 8},   {2048, 8},   {2360, 10},  {2560, 10},  {3072, 12},  {3584, 16},
        {4096, 16},  {4608, 18},  {4720, 18},  {5120, 18},  {6144, 24},  {8192, 32},  {9216, 40},
        {9360, 40},  {9400, 40},  {9440, 40},  {10240, 40}, {12288, 48}, {16384, 64},
    };
    for (const auto& r : table)
        if (r.pixels == pixels) return r.step;
    const int s = pixels / 256;
    return s < 1 ? 1 : s;
}

// Among the presets, these codes are those of K-ORB-MX-12, K-ORB-MX-25, K-ORB-MX-35 and
// K-ORB-MX-8.
bool hasGainModes(int32_t modelCode) {
    return modelCode == 102130 || modelCode == 402057 || modelCode == 402058;
}

}  // namespace mxsim
