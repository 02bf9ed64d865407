/*
 * Turns the APP1 payloads of a JPEG into XMP texts, and the panorama properties in such texts into
 * a placement on the sphere. JpegXmpCollector is fed through addSegment, which only checks and
 * stores; packets() does the joining afterwards and changes nothing, so it can be called again
 * when more segments have come. Its result has the form that readGPano takes, along with the
 * image's size. readGPano judges the cropped area as a whole but each angle by itself, and bad
 * values become lines in problems, not exceptions.
 */
#include "GPanoXmp.h"

#include "FormatString.h"
#include "TextNumber.h"
#include "XmpProperties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The signatures are arrays, not pointers, because addSegment uses sizeof on them to skip the text
// together with its terminating zero byte.
const char standardSignature[] = "http://ns.adobe.com/xap/1.0/";
const char extendedSignature[] = "http://ns.adobe.com/xmp/extension/";
const char gpanoNamespace[] = "http://ns.google.com/photos/1.0/panorama/";
const char xmpNoteNamespace[] = "http://ns.adobe.com/xmp/note/";
// No extended packet is taken as longer than this.
constexpr std::uint32_t largestExtendedPacket = 64u << 20;
// Far beyond any panorama's width in pixels; larger sizes and offsets are refused before any arithmetic.
constexpr double largestPanoramaPixels = 1 << 30;

// Whether data starts with the signature and its terminating zero byte.
bool startsWith(const std::uint8_t* data, std::size_t size, const char* signature) {
    // The terminating zero is part of the comparison, so a longer text that merely begins with the
    // signature does not match.
    const std::size_t length = std::strlen(signature) + 1;
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// The bytes are widened to 32 unsigned bits before the shift, since a first byte of 128 or more
// shifted by 24 would not fit a signed int. The bytes 0, 1, 0, 0 give 65536.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// An absent property and one that is not a number both come back empty; readGPano asks for the
// text again where it has to tell them apart.
std::optional<double> number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseDecimal(*text);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

JpegXmpCollector::JpegXmpCollector(std::size_t fileBytes) : sourceBytes(fileBytes) {}

void JpegXmpCollector::addSegment(const std::uint8_t* data, std::size_t size) {
    // A further standard packet replaces the one before it.
    if (startsWith(data, size, standardSignature)) {
        const std::size_t skip = sizeof standardSignature;
        standard.assign(reinterpret_cast<const char*>(data) + skip, size - skip);
        return;
    }
    if (!startsWith(data, size, extendedSignature)) return;
    // After the signature and its zero come 32 bytes of GUID, four of full length and four of
    // offset, then the chunk itself.
    const std::size_t header = sizeof extendedSignature + 32 + 8;
    if (size < header) return;
    const std::uint8_t* guid = data + sizeof extendedSignature;
    const std::uint32_t fullLength = bigEndian32(guid + 32);
    const std::uint32_t offset = bigEndian32(guid + 36);
    const std::size_t chunk = size - header;
    // offset is compared with fullLength before the subtraction, which would otherwise wrap around
    // in unsigned arithmetic. With a full length of 100000 and an offset of 65000, a chunk of
    // 40000 bytes is dropped because only 35000 remain. packets() relies on this bound when it
    // copies chunks without checking again.
    if (fullLength > std::min<std::size_t>(largestExtendedPacket, sourceBytes) || offset > fullLength ||
        chunk > fullLength - offset)
        return;
    chunks.push_back({std::string(reinterpret_cast<const char*>(guid), 32), fullLength, offset,
                      std::string(reinterpret_cast<const char*>(data) + header, chunk)});
}

std::vector<std::string> JpegXmpCollector::packets() const {
    if (standard.empty()) return {};
    // Only the standard packet is parsed here, to learn the GUID; every failure below falls back
    // to returning that packet alone.
    const std::optional<std::string> named =
        readXmpProperties({standard}, {xmpNoteNamespace}).value(xmpNoteNamespace, "HasExtendedXMP");
    if (!named) return {standard};
    const std::string wanted = trimmed(*named);
    // The named packet's chunks by offset; the first chunk fixes the full length, and a chunk sent
    // twice covers its bytes once.
    std::vector<const Chunk*> parts;
    for (const Chunk& chunk : chunks)
        if (chunk.guid == wanted && (parts.empty() || chunk.fullLength == parts.front()->fullLength))
            parts.push_back(&chunk);
    if (parts.empty()) return {standard};
    const std::uint32_t fullLength = parts.front()->fullLength;
    // Sorting by offset lets one pass find gaps. Being stable, it keeps chunks of equal offset in
    // order of arrival, so where they overlap the later one's bytes are the ones kept.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Chunk* a, const Chunk* b) { return a->offset < b->offset; });
    std::size_t covered = 0;
    for (const Chunk* part : parts) {
        if (part->offset > covered) return {standard}; // a gap: a chunk is missing
        // The maximum keeps a short chunk inside a longer one from shrinking the covered range:
        // chunks 0 to 100, 20 to 50 and 100 to 150 cover 150 bytes.
        covered = std::max(covered, part->offset + part->bytes.size());
    }
    if (covered < fullLength) return {standard};
    std::string extendedPacket(fullLength, '\0');
    for (const Chunk* part : parts)
        std::memcpy(&extendedPacket[part->offset], part->bytes.data(), part->bytes.size());
    return {standard, extendedPacket};
}

GPanoReading readGPano(const std::vector<std::string>& packets, int imageWidth, int imageHeight,
                       const std::atomic<bool>* cancel) {
    GPanoReading reading;
    // A plain text search spares packets without the namespace the XML parsing, and keeps their
    // XML faults out of problems.
    if (std::none_of(packets.begin(), packets.end(), [](const std::string& packet) {
            return packet.find(gpanoNamespace) != std::string::npos;
        }))
        return reading;
    const XmpProperties properties = readXmpProperties(packets, {gpanoNamespace}, cancel);
    reading.problems = properties.problems;
    const auto text = [&](const char* name) { return properties.value(gpanoNamespace, name); };
    const auto value = [&](const char* name) { return number(text(name)); };

    SpherePlacement placement;
    const char* areaNames[] = {"FullPanoWidthPixels",         "FullPanoHeightPixels",
                               "CroppedAreaImageWidthPixels", "CroppedAreaImageHeightPixels",
                               "CroppedAreaLeftPixels",       "CroppedAreaTopPixels"};
    std::optional<double> area[6];
    int given = 0;
    for (int i = 0; i < 6; ++i) {
        area[i] = value(areaNames[i]);
        // Counts properties that are present even if they are not numbers, so that a malformed
        // area is reported while a wholly absent one passes in silence.
        given += area[i].has_value() || text(areaNames[i]).has_value();
    }
    bool usable = given > 0;
    // Clearing usable also skips the later checks of the area, so at most one reason is given for
    // it.
    const auto refuse = [&](const std::string& why) {
        reading.problems.push_back("GPano cropped area ignored: " + why);
        usable = false;
    };
    const std::optional<std::string> projection = text("ProjectionType");
    if (projection && trimmed(*projection) != "equirectangular")
        refuse(formatString("projection \"%s\" is not equirectangular", trimmed(*projection)));
    const bool allNumbers =
        std::all_of(std::begin(area), std::end(area), [](const auto& v) { return v.has_value(); });
    if (usable && !allNumbers) refuse("the six sizes and offsets are not all given, or not numbers");
    if (usable) {
        const double fullWidth = *area[0], fullHeight = *area[1], width = *area[2], height = *area[3],
                     left = *area[4], top = *area[5];
        // This comes first so that the products below stay within what a double holds well.
        if (std::max({fullWidth, fullHeight, width, height, left, top}) > largestPanoramaPixels)
            refuse(
                formatString("sizes or offsets beyond %g pixels (full %g x %g, cropped %g x %g at (%g, %g))",
                             largestPanoramaPixels, fullWidth, fullHeight, width, height, left, top));
        else if (fullWidth <= 0 || fullHeight <= 0 || width <= 0 || height <= 0)
            refuse(formatString("zero or negative size (full %g x %g, cropped %g x %g)", fullWidth,
                                fullHeight, width, height));
        else if (left < 0 || top < 0 || left >= fullWidth || width > fullWidth || top + height > fullHeight)
            refuse(formatString("cropped area %g x %g at (%g, %g) lies outside the full panorama %g x %g",
                                width, height, left, top, fullWidth, fullHeight));
        else if (std::abs(width * imageHeight - height * imageWidth) > 0.02 * width * imageHeight)
            refuse(formatString("cropped area %g x %g has another shape than the image, %d x %d", width,
                                height, imageWidth, imageHeight));
        if (usable) {
            // Fractions of the full sphere, from its left and top edges. An area of 4000 x 2000 at
            // (2000, 1000) in 8000 x 4000 gives 0.25, 0.25, 0.5, 0.5, noted as 180 x 90 degrees
            // from longitude -90, latitude 45.
            placement.area = {left / fullWidth, top / fullHeight, width / fullWidth, height / fullHeight};
            reading.notes.push_back(
                formatString("GPano: %g x %g degrees of the sphere from longitude %g, latitude %g",
                             360 * placement.area.width, 180 * placement.area.height,
                             360 * placement.area.left - 180, 90 - 180 * placement.area.top));
        }
    }

    SpherePose& pose = placement.pose;
    // Each row ties a property to the member of SpherePose it fills and to its inclusive limits,
    // so a new angle needs only a new row.
    const struct {
        const char* name;
        std::optional<double> SpherePose::*field;
        double low, high;
        const char* label;
    } angles[] = {
        {"PoseHeadingDegrees", &SpherePose::heading, -360, 360, "pose heading"},
        {"PosePitchDegrees", &SpherePose::pitch, -90, 90, "pose pitch"},
        {"PoseRollDegrees", &SpherePose::roll, -360, 360, "pose roll"},
        {"InitialViewHeadingDegrees", &SpherePose::initialHeading, -360, 360, "initial view heading"},
        {"InitialViewPitchDegrees", &SpherePose::initialPitch, -90, 90, "initial view pitch"},
        {"InitialHorizontalFOVDegrees", &SpherePose::initialFieldOfView, 0, 360, "initial field of view"},
    };
    std::string givenAngles;
    for (const auto& angle : angles) {
        const std::optional<std::string> raw = text(angle.name);
        if (!raw) continue;
        const std::optional<double> degrees = number(raw);
        // The limits are inclusive, so the field of view needs its own test to refuse zero.
        if (!degrees || *degrees < angle.low || *degrees > angle.high ||
            (angle.field == &SpherePose::initialFieldOfView && *degrees <= 0)) {
            reading.problems.push_back(
                formatString("GPano %s \"%s\" ignored: not a number of degrees from %g to %g", angle.label,
                             trimmed(*raw), angle.low, angle.high));
            continue;
        }
        pose.*angle.field = *degrees;
        givenAngles += formatString("%s%s %g", givenAngles.empty() ? "" : ", ", angle.label, *degrees);
    }
    if (!givenAngles.empty()) reading.notes.push_back("GPano: " + givenAngles);
    // A pose is returned even when the area was refused or absent; placement.area then keeps its
    // default.
    if (usable || pose.any()) reading.placement = placement;
    return reading;
}
