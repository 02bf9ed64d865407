#include "ViewDefines.h"

std::string viewDefines(int projection, bool toneMapped, bool readout, bool falseColour) {
    return "#define VIEW_PROJECTION " + std::to_string(projection) + "\n#define TONE_MAPPING " +
           (toneMapped ? "1" : "0") + "\n#define READOUT " + (readout ? "1" : "0") + "\n" +
           (falseColour ? "#define FALSE_COLOUR 1\n" : "");
}
