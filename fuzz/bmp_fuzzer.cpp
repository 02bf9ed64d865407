// Feeds arbitrary bytes to the BMP reader (CImg's decoder behind the project's header checks): any input
// must end in an image or a standard exception, never in a crash, a hang, a leak, undefined behaviour or
// an allocation beyond what the file can fill.
#include "CImgReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAsFile(data, size, CImgFormat::Bmp);
    return 0;
}
