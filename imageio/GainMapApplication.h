#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"
#include "GainMapMetadata.h"

class IccToLinearRec709;

// The HDR rendition of an SDR base (8-bit RGB as stored) and its gain map (8-bit RGB; a single-channel
// map decoded as three equal channels) at the map's full headroom:
//   HDR = (SDR + offsetSdr) * 2^(GainMapMin * (1 - g) + GainMapMax * g) - offsetHdr,  g = map^(1 / gamma)
// per channel, with SDR the base in linear light (the sRGB curve, or `baseProfile` when given). A map
// smaller than the base is stretched over it bilinearly in the log2 boost, which is the formula itself at
// each of the map's samples. The result is linear light stored as RGBE, with no notes; `control` may
// cancel between rows.
DecodedImage applyGainMap(const DecodedImage& base, const DecodedImage& map, const GainMapMetadata& metadata,
                          const IccToLinearRec709* baseProfile, const DecodeControl& control);
