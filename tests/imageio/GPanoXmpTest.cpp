/*
 * Checks how panorama placement and pose are read from the XMP metadata of JPEG files, at three
 * levels. Some tests decode whole JPEG files built in memory and look at the image's placement,
 * its notes and the text on standard error. Others feed segments to JpegXmpCollector, which joins
 * the chunks of an extended packet, or hand packets straight to readGPano. Throughout, bad
 * metadata costs the placement or a single value and is reported, while the image or the remaining
 * values still come through. Cancellation is the exception, as it throws.
 */
#include "GPanoXmp.h"
#include "JpegDecoder.h"

#include "ImageFileFixtures.h"
#include "JpegFixtures.h"
#include "MemoryUse.h"
#include "XmpFixtures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// A uniform JPEG file of the given size with APP1 segments of the given payloads.
std::string jpegWithSegments(int width, int height, const std::vector<std::string>& payloads) {
    // Widening the width first keeps the product from overflowing an int.
    const std::vector<std::uint8_t> samples(std::size_t(width) * height * 3, 128);
    return fixtures::withApp1Segments(fixtures::encodeJpeg(samples, width, height, {}), payloads);
}

// Changes the first occurrence only. If the text to replace is absent, find returns npos and
// replace throws std::out_of_range, so a case cannot silently run on unchanged input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Decodes the bytes, with what the decoder wrote to standard error.
DecodedImage decodeCapturingErrors(const std::string& bytes, std::string& errors) {
    std::ostringstream captured;
    // std::cerr writes into the local stream from here on, so the old buffer must be put back on
    // both ways out; otherwise std::cerr would keep pointing at a destroyed buffer.
    std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
    DecodedImage image;
    try {
        image =
            decodeJpegImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "pano.jpg");
    } catch (...) {
        std::cerr.rdbuf(previous);
        throw;
    }
    std::cerr.rdbuf(previous);
    // Overwrites what an earlier call left in the string. If decoding throws, the string stays as
    // it was.
    errors = captured.str();
    return image;
}

TEST(GPanoXmp, CroppedAreaIsPlacedOrRefusedWithANote) {
    const struct {
        const char* name;
        int width, height;
        // The gpanoArea arguments are full width and height, cropped width and height, then left
        // and top. The area is expected as fractions of the full panorama: for the seam case 3500
        // / 4000 = 0.875, 700 / 2000 = 0.35, 1000 / 4000 = 0.25 and 500 / 2000 = 0.25. Its right
        // edge at 1.125 is accepted because longitude wraps round. Latitude does not, so a top of
        // 1600 with a height of 500 passes 2000 and is refused.
        std::string attributes;
        std::optional<SphereArea> area; // empty: refused
        const char* error;              // part of the standard-error note
    } cases[] = {
        {"full sphere", 64, 32, fixtures::gpanoArea(4000, 2000, 4000, 2000, 0, 0), SphereArea{0, 0, 1, 1},
         ""},
        {"360 x 90 strip", 64, 16, fixtures::gpanoArea(4000, 2000, 4000, 1000, 0, 500),
         SphereArea{0, 0.25, 1, 0.5}, ""},
        {"area across the seam", 40, 20, fixtures::gpanoArea(4000, 2000, 1000, 500, 3500, 700),
         SphereArea{0.875, 0.35, 0.25, 0.25}, ""},
        {"below the full height", 40, 20, fixtures::gpanoArea(4000, 2000, 1000, 500, 0, 1600), std::nullopt,
         "outside the full panorama"},
        {"left beyond the full width", 40, 20, fixtures::gpanoArea(4000, 2000, 1000, 500, 4000, 0),
         std::nullopt, "outside the full panorama"},
        {"zero width", 40, 20, fixtures::gpanoArea(4000, 2000, 0, 500, 0, 0), std::nullopt,
         "zero or negative"},
        {"negative full height", 40, 20, fixtures::gpanoArea(4000, -2000, 1000, 500, 0, 0), std::nullopt,
         "zero or negative"},
        {"other shape than the image", 40, 40, fixtures::gpanoArea(4000, 2000, 1000, 500, 0, 0), std::nullopt,
         "another shape"},
        {"sizes without offsets", 40, 20,
         " GPano:FullPanoWidthPixels=\"4000\" GPano:FullPanoHeightPixels=\"2000\" "
         "GPano:CroppedAreaImageWidthPixels=\"1000\" GPano:CroppedAreaImageHeightPixels=\"500\"",
         std::nullopt, "not all given"},
        {"cylindrical projection", 64, 32,
         replaced(fixtures::gpanoArea(4000, 2000, 4000, 2000, 0, 0), "equirectangular", "cylindrical"),
         std::nullopt, "not equirectangular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        const DecodedImage image = decodeCapturingErrors(
            jpegWithSegments(c.width, c.height,
                             {fixtures::standardXmpSegment(fixtures::xmpPacket(c.attributes))}),
            errors);
        // Holds for the refused cases as well: a bad area must not stop the image from being
        // decoded.
        ASSERT_EQ(image.width, c.width);
        if (!c.area) {
            EXPECT_FALSE(image.placement.has_value());
            EXPECT_NE(errors.find("pano.jpg: GPano cropped area ignored"), std::string::npos) << errors;
            EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
            continue;
        }
        EXPECT_EQ(errors, "");
        ASSERT_TRUE(image.placement.has_value());
        EXPECT_EQ(image.placement->layout, SphereLayout::Equirectangular);
        // The fractions come from divisions, and values such as 0.35 have no exact double, so the
        // comparison allows a few units in the last place.
        EXPECT_DOUBLE_EQ(image.placement->area.left, c.area->left);
        EXPECT_DOUBLE_EQ(image.placement->area.top, c.area->top);
        EXPECT_DOUBLE_EQ(image.placement->area.width, c.area->width);
        EXPECT_DOUBLE_EQ(image.placement->area.height, c.area->height);
        EXPECT_FALSE(image.placement->pose.any());
        ASSERT_FALSE(image.notes.empty());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(image.notes.back().rfind("GPano: ", 0), 0u) << image.notes.back();
    }
}

TEST(GPanoXmp, JpegWithoutGPanoHasNoPlacement) {
    std::string errors;
    const DecodedImage plain = decodeCapturingErrors(jpegWithSegments(32, 16, {}), errors);
    EXPECT_FALSE(plain.placement.has_value());
    // XMP that holds other properties is normal in photographs, so it must give neither a
    // placement nor a message.
    const DecodedImage otherXmp = decodeCapturingErrors(
        jpegWithSegments(32, 16,
                         {fixtures::standardXmpSegment(
                             "<x:xmpmeta><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                             "dc:format=\"image/jpeg\"/></x:xmpmeta>")}),
        errors);
    EXPECT_FALSE(otherXmp.placement.has_value());
    EXPECT_EQ(errors, "");
}

TEST(GPanoXmp, ExtendedPacketSplitOverSegmentsIsReassembledInAnyOrder) {
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string decoy = "FEDCBA9876543210FEDCBA9876543210";
    // The properties as elements, under another prefix, in the extended packet only; a large padding
    // makes the packet need several segments.
    const std::string extended = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                                 "xmlns:pano=\"http://ns.google.com/photos/1.0/panorama/\">"
                                 "<pano:FullPanoWidthPixels>8000</pano:FullPanoWidthPixels>"
                                 "<pano:FullPanoHeightPixels>4000</pano:FullPanoHeightPixels>"
                                 "<pano:CroppedAreaImageWidthPixels>8000</pano:CroppedAreaImageWidthPixels>"
                                 "<pano:CroppedAreaImageHeightPixels>2000</pano:CroppedAreaImageHeightPixels>"
                                 "<pano:CroppedAreaLeftPixels>0</pano:CroppedAreaLeftPixels>"
                                 "<pano:CroppedAreaTopPixels>1000</pano:CroppedAreaTopPixels>"
                                 "<pano:PosePitchDegrees> 4.5 </pano:PosePitchDegrees>"
                                 "<pano:InitialHorizontalFOVDegrees>75</pano:InitialHorizontalFOVDegrees>"
                                 "<dc:padding>" +
                                 std::string(150000, 'x') +
                                 "</dc:padding></rdf:Description></rdf:RDF></x:xmpmeta>";
    // The packet has a little over 150000 bytes, so chunks of 60000 give three segments. The count
    // is asserted because the swap below needs the third one.
    std::vector<std::string> segments = fixtures::extendedXmpSegments(guid, extended, 60000);
    ASSERT_EQ(segments.size(), 3u);
    std::swap(segments[0], segments[2]);
    // Another packet that the standard one does not name.
    const std::vector<std::string> other = fixtures::extendedXmpSegments(
        decoy, fixtures::xmpPacket(fixtures::gpanoArea(100, 50, 100, 50, 0, 0)), 60000);
    // The other packet's chunks land between those of the wanted one, so the collector has to sort
    // by GUID as well as by offset.
    segments.insert(segments.begin() + 1, other.begin(), other.end());
    segments.insert(segments.begin(), fixtures::standardXmpSegment(
                                          fixtures::xmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"")));

    std::string errors;
    // The image is 64 by 16, the same 4:1 shape as the cropped area of 8000 by 2000; another shape
    // would have the area refused.
    const DecodedImage image = decodeCapturingErrors(jpegWithSegments(64, 16, segments), errors);
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(image.placement.has_value());
    // The top is 1000 / 4000 = 0.25 and the height 2000 / 4000 = 0.5.
    EXPECT_DOUBLE_EQ(image.placement->area.top, 0.25);
    EXPECT_DOUBLE_EQ(image.placement->area.height, 0.5);
    EXPECT_DOUBLE_EQ(image.placement->area.width, 1);
    // The element's text has spaces around the number, which must not stop it from being read.
    EXPECT_EQ(image.placement->pose.pitch, 4.5);
    EXPECT_EQ(image.placement->pose.initialFieldOfView, 75);
    // A property that was not given stays empty instead of becoming 0, which would be a valid
    // heading.
    EXPECT_FALSE(image.placement->pose.heading.has_value());

    // Without its last chunk the extended packet is not used.
    segments.pop_back();
    // Because of the swap, the segment just removed is the first one that extendedXmpSegments
    // returned. The standard packet holds no area itself, so no placement remains, yet decoding
    // still succeeds.
    const DecodedImage incomplete = decodeCapturingErrors(jpegWithSegments(64, 16, segments), errors);
    EXPECT_FALSE(incomplete.placement.has_value());
}

// What a collector given these segments, from a file of fileBytes, returns, packets joined.
std::string collected(const std::vector<std::string>& segments, std::size_t fileBytes = 1 << 20) {
    // The file size bounds the length of an extended packet, since a packet cannot be longer than
    // the file that holds it.
    JpegXmpCollector collector(fileBytes);
    for (const std::string& segment : segments)
        collector.addSegment(reinterpret_cast<const std::uint8_t*>(segment.data()), segment.size());
    std::string joined;
    for (const std::string& packet : collector.packets())
        joined += packet;
    return joined;
}

// Each case varies one condition for assembly: which chunks arrive, which GUID the standard packet
// names, or how large the file is. When a condition fails, the standard packet must still come
// back alone.
TEST(JpegXmpCollector, OnlyTheNamedCompletePacketWithinTheFileIsAssembled) {
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string standard = fixtures::xmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"");
    const std::string extended = fixtures::xmpPacket(fixtures::gpanoArea(100, 50, 100, 50, 0, 0));
    const std::vector<std::string> chunks = fixtures::extendedXmpSegments(guid, extended, 200);
    // With fewer than three chunks, the list below would have no middle chunk between the repeated
    // first ones.
    ASSERT_GE(chunks.size(), 3u);
    // For three chunks this gives first, first, second, first: more segments than a full set, but
    // with the end of the packet absent.
    std::vector<std::string> firstTwiceLastMissing = {chunks[0], chunks[0]};
    firstTwiceLastMissing.insert(firstTwiceLastMissing.end(), chunks.begin() + 1, chunks.end() - 1);
    firstTwiceLastMissing.push_back(chunks[0]);
    // The same content under another GUID, so the name alone decides the outcome.
    const std::vector<std::string> unnamed =
        fixtures::extendedXmpSegments("FEDCBA9876543210FEDCBA9876543210", extended, 200);
    const struct {
        const char* name;
        std::string standard;
        std::vector<std::string> chunks;
        std::size_t fileBytes;
        bool assembled;
    } cases[] = {
        {"every chunk, in reverse order", standard, {chunks.rbegin(), chunks.rend()}, 1 << 20, true},
        {"every chunk, the first one twice", standard,
         [&] {
             std::vector<std::string> twice = chunks;
             twice.push_back(chunks[0]);
             return twice;
         }(),
         1 << 20, true},
        // Counted by bytes received, the repeated chunk would stand in for the missing one.
        {"the first chunk repeated in place of the last", standard, firstTwiceLastMissing, 1 << 20, false},
        {"a packet the standard one does not name", standard, unnamed, 1 << 20, false},
        {"no packet named", fixtures::xmpPacket(""), chunks, 1 << 20, false},
        {"a packet longer than its file", standard, chunks, extended.size() - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> segments = c.chunks;
        // The standard packet goes in after the first chunk, so the collector meets a chunk before
        // it knows which GUID is wanted and must not drop it.
        segments.insert(segments.begin() + 1, fixtures::standardXmpSegment(c.standard));
        // The standard packet comes first in the result even though a chunk arrived before it.
        EXPECT_EQ(collected(segments, c.fileBytes), c.assembled ? c.standard + extended : c.standard);
    }
}

// Every chunk of a new GUID once made the collector allocate the full length its header claims.
TEST(JpegXmpCollector, ClaimedLengthsAllocateNothing) {
    // 64 MiB, claimed by segments that each carry 12 bytes of data.
    constexpr std::uint32_t claimed = 64u << 20;
    std::vector<std::string> segments;
    // Builds each header by hand: the namespace with its terminating zero byte (34 + 1 = 35), a
    // GUID of 32 equal letters, the claimed length and offset 0.
    for (char id = 'A'; id < 'A' + 3; ++id)
        segments.push_back(std::string("http://ns.adobe.com/xmp/extension/", 35) + std::string(32, id) +
                           fixtures::bigEndian32(claimed) + fixtures::bigEndian32(0) + "<x:xmpmeta/>");
    // Names the GUID made of C, so the claim of a wanted packet is tested along with those of two
    // unwanted ones.
    segments.push_back(fixtures::standardXmpSegment(
        fixtures::xmpPacket(" xmpNote:HasExtendedXMP=\"" + std::string(32, 'C') + "\"")));
    // Taken after the segments are built, so that their own memory is not counted.
    const MemoryUse before;
    // A file size of 2^40 bytes keeps the size limit from refusing the claims, which leaves the
    // allocation itself to be tested.
    JpegXmpCollector collector(std::size_t(1) << 40);
    for (const std::string& segment : segments)
        collector.addSegment(reinterpret_cast<const std::uint8_t*>(segment.data()), segment.size());
    const std::vector<std::string> packets = collector.packets();
    const MemoryUse after;
    // Subtracting the smaller of the two readings gives 0 if less memory is in use afterwards,
    // instead of a difference below zero.
    EXPECT_LT(after.allocatedBytes - std::min(after.allocatedBytes, before.allocatedBytes),
              MemoryUse::smallBound);
    EXPECT_EQ(packets.size(), 1u);
}

TEST(GPanoXmp, PoseAndInitialViewAreReadAndOutOfRangeAnglesIgnored) {
    // No cropped area is given, so this 200 by 100 image is taken as the whole sphere. The pitch
    // of 120 and the field of view of 0 are out of range and dropped one by one, while the other
    // angles are kept.
    const GPanoReading reading =
        readGPano({fixtures::xmpPacket(
                      " GPano:PoseHeadingDegrees=\"250.5\" GPano:PosePitchDegrees=\"-3\""
                      " GPano:PoseRollDegrees=\"7\" GPano:InitialViewHeadingDegrees=\"90\""
                      " GPano:InitialViewPitchDegrees=\"120\" GPano:InitialHorizontalFOVDegrees=\"0\"")},
                  200, 100);
    ASSERT_TRUE(reading.placement.has_value());
    const SpherePose& pose = reading.placement->pose;
    EXPECT_EQ(pose.heading, 250.5);
    EXPECT_EQ(pose.pitch, -3);
    EXPECT_EQ(pose.roll, 7);
    EXPECT_EQ(pose.initialHeading, 90);
    EXPECT_FALSE(pose.initialPitch.has_value());
    EXPECT_FALSE(pose.initialFieldOfView.has_value());
    EXPECT_TRUE(reading.placement->area.coversWholeSphere());
    ASSERT_EQ(reading.problems.size(), 2u);
    EXPECT_NE(reading.problems[0].find("initial view pitch \"120\""), std::string::npos)
        << reading.problems[0];
    EXPECT_NE(reading.problems[1].find("initial field of view \"0\""), std::string::npos)
        << reading.problems[1];
    ASSERT_EQ(reading.notes.size(), 1u);
    // The note lists the accepted angles alone; the refused ones appear among the problems.
    EXPECT_EQ(reading.notes[0],
              "GPano: pose heading 250.5, pose pitch -3, pose roll 7, initial view heading 90");
}

// The XML of the packets as a parser reads it: faults are named, values outside any number or range a
// panorama has are refused, and padding after the packet takes nothing away.
TEST(GPanoXmp, PacketsAreReadAsXml) {
    const std::string area = fixtures::gpanoArea(4000, 2000, 4000, 2000, 0, 0);
    // These sizes are finite, as a double reaches about 1.8e308, so they parse as numbers and a
    // range check has to refuse them. Replacing the first 1e308 by inf gives a value that does not
    // count as a number, so that property is reported as not given.
    const std::string huge =
        " GPano:ProjectionType=\"equirectangular\" GPano:FullPanoWidthPixels=\"1e308\""
        " GPano:FullPanoHeightPixels=\"5e307\" GPano:CroppedAreaImageWidthPixels=\"1e308\""
        " GPano:CroppedAreaImageHeightPixels=\"5e307\" GPano:CroppedAreaLeftPixels=\"0\""
        " GPano:CroppedAreaTopPixels=\"0\"";
    // The placement and the problem are independent: an unclosed element after a readable area
    // yields both. That case also declares the dc prefix, so the missing end tag is its only
    // fault.
    const struct {
        const char* name;
        std::vector<std::string> packets;
        bool placed;
        const char* problem; // part of the only problem; empty: none
    } cases[] = {
        {"zero bytes after the packet", {fixtures::xmpPacket(area) + std::string(40, '\0')}, true, ""},
        {"the area in the second packet", {fixtures::xmpPacket(""), fixtures::xmpPacket(area)}, true, ""},
        {"sizes of 1e308", {fixtures::xmpPacket(huge)}, false, "beyond"},
        {"sizes of infinity", {replaced(fixtures::xmpPacket(huge), "1e308", "inf")}, false, "not all given"},
        {"an unclosed element before the area",
         {replaced(fixtures::xmpPacket(area, "<dc:open>"), "xmlns:xmpNote", "xmlns:dc=\"d\" xmlns:xmpNote")},
         true,
         "not well-formed"},
        {"an element of another namespace named like a property",
         {fixtures::xmpPacket("", "<dc:FullPanoWidthPixels xmlns:dc=\"d\">9</dc:FullPanoWidthPixels>")},
         false,
         ""},
        {"a property holding a structure",
         {fixtures::xmpPacket(
             replaced(area, " GPano:CroppedAreaTopPixels=\"0\"", ""),
             "<GPano:CroppedAreaTopPixels><rdf:Seq>0</rdf:Seq></GPano:CroppedAreaTopPixels>")},
         false,
         "not all given"},
        {"a document type declaration",
         {"<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]>" + fixtures::xmpPacket(area)},
         false,
         "document type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GPanoReading reading = readGPano(c.packets, 64, 32);
        EXPECT_EQ(reading.placement.has_value(), c.placed);
        if (!*c.problem) {
            // The message is evaluated only if the expectation fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
            continue;
        }
        // Must stop the test on failure, since the next line indexes the first problem.
        ASSERT_EQ(reading.problems.size(), 1u);
        EXPECT_NE(reading.problems[0].find(c.problem), std::string::npos) << reading.problems[0];
    }
}

// Megabytes of metadata full of the namespace's name, which a search for its prefix once scanned back over
// for every mention (minutes of work), are read in one pass; a cancelled load stops the reading.
TEST(GPanoXmp, MegabytesOfMetadataAreReadInOnePassAndCanBeCancelled) {
    // Each element takes 57 bytes, so 4 MiB hold more than 70000 of them. The namespace's name
    // stands in an ordinary attribute value, where it declares nothing.
    std::string padding;
    while (padding.size() < (4u << 20))
        padding += "<dc:x dc:a=\"http://ns.google.com/photos/1.0/panorama/\"/>\n";
    // Declares the dc prefix that the padding uses; an undeclared prefix would be a fault in the
    // XML, and the test expects no problems.
    const std::string packet =
        replaced(fixtures::xmpPacket(fixtures::gpanoArea(4000, 2000, 4000, 1000, 0, 500), padding),
                 "xmlns:xmpNote", "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmpNote");
    const GPanoReading reading = readGPano({packet}, 64, 16);
    EXPECT_TRUE(reading.problems.empty());
    ASSERT_TRUE(reading.placement.has_value());
    // The area is still found among the padding: 500 / 2000 = 0.25.
    EXPECT_DOUBLE_EQ(reading.placement->area.top, 0.25);

    // The flag is set before the call, so the reading must notice it by itself and throw instead
    // of returning a partial result. The call above passes no flag and runs to the end.
    const std::atomic<bool> cancelled{true};
    EXPECT_THROW(readGPano({packet}, 64, 16, &cancelled), DecodeCancelled);
}

} // namespace
