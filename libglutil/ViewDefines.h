#pragma once

#include <string>

// Preprocessor lines that specialise the viewer program for one view: its projection, its tone
// curve, and whether the program answers readout requests. Appended to
// Texture::shaderDefines() for Shader::bindVariant. A program made with them has no "projection"
// uniform, reads "luminanceAverage" only when tone mapping, and "readoutPart" and "readoutPosition"
// only for the readout.
// With falseColour the program shows false colour instead (FALSE_COLOUR 1) and reads the
// "falseColour..." uniforms.
// toneCurve is the TONE_MAPPING value: 0 none (sRGB), 1 Reinhard, 2 gamma, 3 filmic, 4 PBR neutral.
std::string viewDefines(int projection, int toneCurve, bool readout, bool falseColour = false);
