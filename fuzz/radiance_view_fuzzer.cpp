// Feeds arbitrary text to the reader of RADIANCE VIEW= lines, one line per line of the input: any input
// must leave a view with finite angles, never a crash, a hang or undefined behaviour.
#include "RadianceView.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RadianceView view;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        view.add(text.substr(start, end - start));
        start = end + 1;
    }
    if (!std::isfinite(view.horizontal) || !std::isfinite(view.vertical)) __builtin_trap();
    view.wholeAngularMap();
    return 0;
}
