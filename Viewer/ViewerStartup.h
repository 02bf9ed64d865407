#pragma once

#include "StartupOptions.h"

class QWidget;
class ViewerWidget;

// Shows the window at half the primary screen, centred on it, applies the full-screen switch and
// loads the named files, or asks for some in the open dialog. Returns false when no file was named
// and the dialog was cancelled: the process then ends without running the event loop.
bool startViewer(ViewerWidget& widget, const StartupOptions& options);
// The same for a viewer inside a window of its own (ViewerWindow): the window is placed and shown.
bool startViewer(QWidget& window, ViewerWidget& widget, const StartupOptions& options);
