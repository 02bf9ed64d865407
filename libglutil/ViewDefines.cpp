#include "ViewDefines.h"

std::string viewDefines(int projection, int toneCurve, bool readout, bool falseColour) {
    return "#define VIEW_PROJECTION " + std::to_string(projection) + "\n#define TONE_MAPPING " +
           std::to_string(toneCurve) + "\n#define READOUT " + (readout ? "1" : "0") + "\n" +
           (falseColour ? "#define FALSE_COLOUR 1\n" : "");
}
