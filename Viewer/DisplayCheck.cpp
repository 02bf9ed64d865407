#include "DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

std::optional<std::string> displayProblem() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).rfind("xcb", 0) != 0) return std::nullopt;
    // xcb_connect always returns an object, also for a failed connection; it must be freed either way.
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    if (!xcb_connection_has_error(connection.get())) return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::string("cannot open display: DISPLAY is not set");
    return "cannot open display '" + std::string(display) + "'";
}
