/*
 * Turns the sample under the pointer into text and numbers, and finds a place for that text among
 * the overlay's lines. readoutFields builds the list from which the joined, copied, compared and
 * per-pixel texts are derived, so a change to its field names or order reaches them too.
 * readoutColour gives the same pixel as numbers, for the differences. Text widths come from the
 * caller, so nothing here depends on a font.
 */
#include "ReadoutText.h"

#include <algorithm>

#include <QCoreApplication>

#include <cmath>

namespace {

constexpr int margin = 10;
constexpr int lineHeight = 20;

QString significant(double value) {
    // 'g' drops trailing zeros and turns to an exponent for very small or large values: 0.5 stays
    // "0.5", 0.00001 becomes "1e-05".
    return QString::number(value, 'g', 6);
}

// Two lines on one baseline that come closer than the margin.
bool covers(const OverlayLine& a, int widthA, const MeasuredLine& b) {
    // The comparison is strict: with a ending at x = 100, a line b starting at 110 is clear of it
    // and one starting at 109 is not.
    return a.y == b.line.y && a.x < b.line.x + b.width + margin && b.line.x < a.x + widthA + margin;
}

} // namespace

std::array<double, 3> decodeRGBE(const std::array<unsigned char, 4>& rgbe) {
    if (rgbe[3] == 0) return {0, 0, 0};
    // 136 is the exponent bias of 128 plus the 8 bits of the mantissa. With E = 129 the scale is
    // 2^-7, and a mantissa of 128 gives 128.5 / 128 = 1.00390625.
    const double scale = std::ldexp(1.0, rgbe[3] - 136);
    const auto decoded = [scale](unsigned char mantissa) {
        // Without the test for 0 the added half step would give an empty channel a little light.
        return mantissa != 0 ? (mantissa + 0.5) * scale : 0.0;
    };
    return {decoded(rgbe[0]), decoded(rgbe[1]), decoded(rgbe[2])};
}

bool holdsLitPixels(double luminanceMean) {
    // NaN already fails the first comparison; infinity passes it and needs the second.
    return luminanceMean > 0 && std::isfinite(luminanceMean);
}

double luminance709(const std::array<double, 3>& rgb) {
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

QStringList readoutFields(const ReadoutInput& input) {
    const TexelSample& sample = input.sample;
    QStringList fields{QString("x=%1").arg(sample.x), QString("y=%1").arg(sample.y)};
    // Multiplying the height keeps the test exact, where an integer division would let 2049 x 1024
    // through. The height test keeps the default size of 0 x 0 from matching and being divided by.
    if (input.imageHeight > 0 && input.imageWidth == 2 * input.imageHeight) {
        // The 0.5 takes the pixel's centre: in a 360 x 180 image the pixel x = 0, y = 0 lies at
        // longitude -179.5 and latitude 89.5.
        const double longitude = (sample.x + 0.5) / input.imageWidth * 360.0 - 180.0;
        const double latitude = 90.0 - (sample.y + 0.5) / input.imageHeight * 180.0;
        fields << "lon=" + QString::number(longitude, 'f', 2) << "lat=" + QString::number(latitude, 'f', 2);
    }
    double luminance = 0;
    // Stored values go before the texture's bytes, whatever isRGBE says. The state AsDecoded falls
    // through to the bytes below.
    if (input.stored && input.stored->state != StoredPixel::State::AsDecoded) {
        const StoredPixel& stored = *input.stored;
        if (stored.state == StoredPixel::State::NoData)
            return fields << QCoreApplication::translate("ViewerWidget",
                                                         "(no data: outside the file's data window)");
        if (stored.state == StoredPixel::State::Unreadable)
            return fields << "(" + QString::fromStdString(stored.reason) + ")";
        for (const StoredChannel& channel : stored.channels)
            fields << QString::fromStdString(channel.name + "=" + channel.text);
        luminance = stored.luminanceFromPicture ? luminance709(decodeRGBE(sample.bytes)) : stored.luminance;
    } else if (!input.isRGBE) {
        // 8-bit images end here, without L and EV fields.
        return fields << QString("R=%1").arg(sample.bytes[0]) << QString("G=%1").arg(sample.bytes[1])
                      << QString("B=%1").arg(sample.bytes[2]);
    } else {
        const std::array<double, 3> rgb = decodeRGBE(sample.bytes);
        fields << "R=" + significant(rgb[0]) << "G=" + significant(rgb[1]) << "B=" + significant(rgb[2]);
        luminance = luminance709(rgb);
    }
    // Without a lit pixel there is no mean to measure against.
    if (!holdsLitPixels(input.luminanceMean))
        return fields << "L=" + significant(luminance) +
                             QCoreApplication::translate("ViewerWidget", " (the image holds no lit pixels)");
    fields << "L=" + significant(luminance);
    // The logarithm of 0 is handled apart so that the field can carry the word for black.
    if (luminance == 0) return fields << "EV=-inf " + QCoreApplication::translate("ViewerWidget", "(black)");
    // The mean is known to be positive and finite here. A luminance of 2 against a mean of 0.5
    // gives log2(4), "EV=2.0".
    return fields << "EV=" + QString::number(std::log2(luminance / input.luminanceMean), 'f', 1);
}

QStringList storedValueTexts(const ReadoutInput& input) {
    QStringList values;
    for (const QString& field : readoutFields(input)) {
        // A field without '=', such as the one in parentheses that replaces the values, comes back
        // whole as its own name and so passes both tests below.
        const QString name = field.section('=', 0, 0);
        // The position and direction come first, the luminance and EV after the channels.
        if (name == "x" || name == "y" || name == "lon" || name == "lat") continue;
        if (name == "L" || name == "EV") break;
        values << (field.contains('=') ? field.section('=', 1) : field);
    }
    return values;
}

QString copiedReadout(const ReadoutInput& input) {
    return readoutFields(input).join('\t');
}

std::array<double, 3> readoutColour(const ReadoutInput& input) {
    // When the luminance is to come from the picture, the stored channels are passed over here as
    // well, and the decoded bytes further down give the colour.
    const bool ownValues = input.stored && input.stored->state == StoredPixel::State::Values &&
                           !input.stored->luminanceFromPicture;
    if (ownValues && input.stored->shownAsGrey) {
        const double luminance = input.stored->luminance;
        return {luminance, luminance, luminance};
    }
    if (ownValues) {
        std::array<double, 3> rgb{};
        int found = 0;
        const std::array<const char*, 3> names{"R", "G", "B"};
        for (const StoredChannel& channel : input.stored->channels) {
            // "R" or a layer's "diffuse.R".
            const QString name = QString::fromStdString(channel.name).section('.', -1);
            for (std::size_t k = 0; k < 3; ++k)
                if (name == names[k]) {
                    rgb[k] = channel.value;
                    ++found;
                }
        }
        // With fewer matches, as in a file whose only channel is Y, the luminance stands in for
        // all three.
        if (found == 3) return rgb;
        const double luminance = input.stored->luminance;
        return {luminance, luminance, luminance};
    }
    if (input.isRGBE) return decodeRGBE(input.sample.bytes);
    const auto linear = [](unsigned char byte) {
        const double c = byte / 255.0;
        // The sRGB curve is linear near black: byte 10 (0.0392) is divided by 12.92, byte 11
        // (0.0431) already takes the power. Byte 128 gives about 0.216 and 255 gives 1.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return {linear(input.sample.bytes[0]), linear(input.sample.bytes[1]), linear(input.sample.bytes[2])};
}

QStringList comparedReadoutFields(const ComparedReadoutInput& input) {
    QStringList fields = readoutFields(input.shown);
    // Without a reference pixel there is nothing to subtract, so the diff fields are left out
    // altogether.
    if (!input.reference.sample.inside)
        return fields << "ref=" + QCoreApplication::translate("ViewerWidget", "(outside the image)");
    for (const QString& field : readoutFields(input.reference))
        fields << "ref." + field;
    // Both HDR: the files' own units; else linear light with the HDR one at the shown exposure.
    const bool bothHDR = input.shownIsHDR && input.referenceIsHDR;
    // Brings one side to the units of the comparison. Against an 8-bit image, an HDR value of 4
    // with hdrScale 0.25 becomes 1, the same as byte 255.
    const auto compared = [&](const ReadoutInput& side, bool isHDR) {
        std::array<double, 3> rgb = readoutColour(side);
        if (isHDR && !bothHDR)
            for (double& value : rgb)
                value *= input.hdrScale;
        return rgb;
    };
    const std::array<double, 3> a = compared(input.shown, input.shownIsHDR);
    const std::array<double, 3> b = compared(input.reference, input.referenceIsHDR);
    const std::array<const char*, 3> names{"diff.R=", "diff.G=", "diff.B="};
    for (std::size_t k = 0; k < 3; ++k)
        fields << names[k] + significant(a[k] - b[k]);
    // Taken from the scaled colours, so it need not equal the L field minus the ref.L field, which
    // stay in the files' units.
    return fields << "diff.L=" + significant(luminance709(a) - luminance709(b));
}

QString readoutLine(const ReadoutInput& input) {
    return readoutFields(input).join(' ');
}

QString readoutText(const ReadoutInput& input) {
    if (!input.sample.inside) return QCoreApplication::translate("ViewerWidget", "outside the image");
    return readoutLine(input);
}

QString texelValuesLine(const TexelSample& sample, bool isRGBE, double luminanceMean) {
    // stored stays empty and the size 0, so readoutFields takes the values from the bytes and
    // gives no lon or lat.
    ReadoutInput input;
    input.sample = sample;
    input.isRGBE = isRGBE;
    input.luminanceMean = luminanceMean;
    return readoutLine(input);
}

QString readoutText(const TexelSample& sample, bool isRGBE, double luminanceMean) {
    if (!sample.inside) return QCoreApplication::translate("ViewerWidget", "outside the image");
    return texelValuesLine(sample, isRGBE, luminanceMean);
}

QStringList wrapText(const QString& text, int maxWidth, const std::function<int(const QString&)>& textWidth) {
    QStringList lines;
    QString line;
    // Runs of spaces count as one, and a text of nothing but spaces gives no lines.
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + ' ' + word;
        // The test for an empty line lets a word wider than maxWidth through without an empty line
        // before it. At one unit a character and maxWidth 5, "aa bb cc" breaks into "aa bb" and
        // "cc".
        if (!line.isEmpty() && textWidth(longer) > maxWidth) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

OverlayLine readoutPlacement(const QString& text, int textWidth, int widgetWidth, int widgetHeight,
                             const std::vector<MeasuredLine>& overlay) {
    // A block of one line gives exactly one placement back, so front() exists.
    return readoutBlockPlacement({{{0, 0, text}, textWidth}}, widgetWidth, widgetHeight, overlay).front();
}

std::vector<OverlayLine> readoutBlockPlacement(const std::vector<MeasuredLine>& lines, int widgetWidth,
                                               int widgetHeight, const std::vector<MeasuredLine>& overlay,
                                               int bottomSpace) {
    std::vector<OverlayLine> placed;
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        const MeasuredLine& line = lines[static_cast<std::size_t>(i)];
        // Three lines in a widget 600 high, with no bottomSpace, get the baselines 540, 560 and
        // 580. placed keeps the order of lines, because anyCovered looks up the widths by the same
        // index.
        placed.push_back({widgetWidth - margin - line.width,
                          widgetHeight - lineHeight - bottomSpace - (count - 1 - i) * lineHeight,
                          line.line.text});
    }
    // Overlay lines one below the other are drawn on one box as wide as the widest of them: the readout
    // keeps clear of the box, not just of each line's text, so that its lines do not read as the
    // overlay's.
    std::vector<MeasuredLine> boxes = overlay;
    // The grouping below compares neighbours only, so the copy must be in order of y first.
    std::sort(boxes.begin(), boxes.end(),
              [](const MeasuredLine& a, const MeasuredLine& b) { return a.line.y < b.line.y; });
    for (std::size_t first = 0; first < boxes.size();) {
        std::size_t end = first + 1;
        // Each line is measured against the one before it, not against the first: baselines 20, 40
        // and 60 form one group, and 100 starts the next.
        while (end < boxes.size() && boxes[end].line.y - boxes[end - 1].line.y <= lineHeight)
            ++end;
        int left = boxes[first].line.x, right = left;
        for (std::size_t i = first; i < end; ++i) {
            left = std::min(left, boxes[i].line.x);
            right = std::max(right, boxes[i].line.x + boxes[i].width);
        }
        // Each line keeps its own baseline but takes the group's extent: widths of 80 and 200 at
        // the same x both become 200.
        for (std::size_t i = first; i < end; ++i)
            boxes[i] = {{left, boxes[i].line.y, boxes[i].line.text}, right - left};
        first = end;
    }
    const auto anyCovered = [&] {
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (const MeasuredLine& other : boxes)
                if (covers(placed[i], lines[i].width, other)) return true;
        return false;
    };
    // The whole block moves together, which keeps its line spacing. The loop ends because covers
    // needs equal baselines, and the block at last rises above the topmost box.
    while (anyCovered())
        for (OverlayLine& line : placed)
            line.y -= lineHeight;
    return placed;
}
