// Feeds arbitrary text, up to a few MiB, to the GPano reader as one XMP packet: any input must end in a
// reading in one pass over the text, never in a crash, a hang, a leak or undefined behaviour, and any area
// it places lies within the sphere.
#include "GPanoXmp.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const GPanoReading reading =
        readGPano({std::string(reinterpret_cast<const char*>(data), size)}, 200, 100);
    if (reading.placement) {
        const SphereArea& area = reading.placement->area;
        if (!(area.left >= 0 && area.left < 1 && area.top >= 0 && area.width > 0 && area.width <= 1 &&
              area.height > 0 && area.top + area.height <= 1 + 1e-9))
            __builtin_trap();
    }
    return 0;
}
