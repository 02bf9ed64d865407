/*
 * Runs tileSplit over tables of image sizes and GPU limits, one table for sizes it accepts and one
 * for sizes it must refuse. Accepted cases compare the whole TileSplit, then check two rules that
 * do not depend on the table: two tiles end at the last column, and no tile is wider than the
 * limit. Refused cases expect a std::runtime_error with the exact message.
 */
#include "TileSplit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

// Found by the test framework beside TileSplit.
void PrintTo(const TileSplit& split, std::ostream* out) {
    *out << split.tileCount << " x " << split.tileWidth << ", right tile from " << split.rightTileStart;
}

namespace {

TEST(TileSplitTest, ImagesTheCardHoldsGetOneOrTwoEqualTiles) {
    struct Case {
        const char* name;
        int width, height, maximum;
        TileSplit expected;
    } cases[] = {
        {"fits one tile", 4000, 2000, 16384, {4000, 1, 0}},
        {"exactly the maximum", 16384, 16384, 16384, {16384, 1, 0}},
        {"16384 x 8192 as two tiles of 8192", 16384, 8192, 16384, {8192, 2, 8192}},
        {"wide and low, two tiles of 8192 hold it: split below the card's limit",
         12000,
         5000,
         16384,
         {6000, 2, 6000}},
        {"10000 columns are not split", 10000, 5000, 16384, {10000, 1, 0}},
        {"taller than 8192: one tile up to the card's limit", 16384, 8193, 16384, {16384, 1, 0}},
        {"20000 x 5000 in two tiles of 10000", 20000, 5000, 16384, {10000, 2, 10000}},
        {"16385 x 100: the odd middle column is in both tiles", 16385, 100, 16384, {8193, 2, 8192}},
        {"odd width on a small card", 129, 33, 65, {65, 2, 64}},
        {"odd width 2 * maximum - 1", 32767, 10, 16384, {16384, 2, 16383}},
        {"twice the maximum", 32768, 16384, 16384, {16384, 2, 16384}},
        {"small card: wide images split at its own limit", 12000, 4000, 8192, {6000, 2, 6000}},
        {"a card below 8192", 8000, 4000, 4096, {4000, 2, 4000}},
        {"one column", 1, 1, 16384, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so the trace is what tells which one failed.
        SCOPED_TRACE(c.name);
        const TileSplit split = tileSplit(c.width, c.height, c.maximum);
        EXPECT_EQ(split, c.expected);
        // The tiles cover every column: the right tile ends at the last one.
        if (split.tileCount == 2) {
            // For 16385 columns the right tile starts at 8192 and is 8193 wide: 8192 + 8193 =
            // 16385.
            EXPECT_EQ(split.rightTileStart + split.tileWidth, c.width);
        }
        EXPECT_LE(split.tileWidth, c.maximum);
    }
}

// Only the width is split, so a height above the maximum is refused even at 100 columns. A width
// is refused from 2 * maximum + 1: 32769 for 16384, 16385 for 8192.
TEST(TileSplitTest, ImagesTooLargeAreRefusedWithTheCardsLimit) {
    struct Case {
        int width, height, maximum;
        std::string message;
    } cases[] = {
        {100, 16385, 16384, "Maximum texture size of GPU is too small (100x16385 > 16384)"},
        {32769, 100, 16384, "Maximum texture size of GPU is too small (32769x100 > 16384)"},
        {40000, 8193, 16384, "Maximum texture size of GPU is too small (40000x8193 > 16384)"},
        {16385, 8192, 8192, "Maximum texture size of GPU is too small (16385x8192 > 8192)"},
        {8000, 8193, 8192, "Maximum texture size of GPU is too small (8000x8193 > 8192)"},
    };
    for (const Case& c : cases) {
        try {
            tileSplit(c.width, c.height, c.maximum);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no refusal for " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
