#pragma once

#include <string>

// The view a RADIANCE renderer wrote into a picture's header (VIEW= lines, each adding options of the
// renderer's -v family to the ones before): its type letter and angles, in degrees.
struct RadianceView {
    char type = 'v'; // v perspective, l parallel, c cylindrical, h hemispherical, a angular, s planisphere
    double horizontal = 45;
    double vertical = 45;

    // The options of one VIEW= line (the text after "VIEW="): -vtX, -vh N and -vv N; others are skipped.
    void add(const std::string& options);
    // An angular fisheye of 360 degrees both ways: the whole sphere as an angular map (a light probe).
    bool wholeAngularMap() const { return type == 'a' && horizontal >= 360 && vertical >= 360; }
};
