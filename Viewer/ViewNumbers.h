#pragma once

// The view as numbers: where its centre looks and how wide it sees, in degrees, as --view takes them
// and Ctrl+Shift+C copies them. Plain C++ without Qt: the command line reads them.

#include <optional>
#include <string>
#include <string_view>

// Azimuth and elevation as the readout counts directions: azimuth 0 at a panorama's centre column,
// growing to the right (-180 to 180); elevation 90 straight up. The field of view is horizontal.
struct ViewNumbers {
    double azimuth = 0;
    double elevation = 0;
    double fieldOfView = 0;
};

// "AZIMUTH,ELEVATION,FOV": three finite numbers, elevation within [-90, 90] and the field of view
// above 0 and below 360; empty otherwise.
std::optional<ViewNumbers> parseViewNumbers(std::string_view text);

// The numbers as parseViewNumbers reads them, each in the fewest digits that read back as the same
// single-precision value: "12.5,-3,90".
std::string viewNumbersText(const ViewNumbers& view);

// The view's yaw and pitch (the viewer's angles: the centre looks at longitude -yaw, latitude pitch)
// and back; the azimuth wrapped into (-180, 180].
double azimuthOfYaw(double yaw);
double yawOfAzimuth(double azimuth);
