#include "SpherePlacement.h"

namespace {

constexpr struct {
    SphereLayout layout;
    const char* name;
} layoutNames[] = {
    {SphereLayout::Equirectangular, "equirect"},
    {SphereLayout::CubeMap, "cube"},
    {SphereLayout::Cross, "cross"},
    {SphereLayout::Angular, "angular"},
    {SphereLayout::Flat, "flat"},
};

} // namespace

std::string layoutName(SphereLayout layout) {
    for (const auto& entry : layoutNames)
        if (entry.layout == layout) return entry.name;
    return "equirect";
}

std::optional<SphereLayout> layoutFromName(const std::string& name) {
    for (const auto& entry : layoutNames)
        if (name == entry.name) return entry.layout;
    return std::nullopt;
}
