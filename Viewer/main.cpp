#include "AppInfo.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "CommandLineHelp.h"
#include "DisplayCheck.h"
#include "ExceptionSafeApplication.h"
#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"
#include "ViewerWindow.h"

#include <QGLFormat>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Switchable-graphics drivers (NVIDIA Optimus, AMD PowerXpress) look these up in the executable to
// run it on the discrete GPU. They only matter on Windows but cost nothing elsewhere.
extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

const char* const programName = "kestrova-viewer";

// Writes an answer to standard output; a failed write (a full disk, a closed pipe) is reported.
int printAnswer(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: write error: %s\n", programName, std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The whole command line is read before the toolkit starts, so that no display is needed to answer it.
    const ParsedCommandLine commandLine = parseCommandLine(argc, argv);
    if (!commandLine.error.empty()) {
        std::fputs(commandLineErrorText(programName, commandLine.error).c_str(), stderr);
        return 2;
    }
    switch (commandLine.request.action) {
    case CommandLineRequest::Action::help:
        return printAnswer(helpText());
    case CommandLineRequest::Action::version:
        return printAnswer(versionText(viewerVersion));
    case CommandLineRequest::Action::stats:
    case CommandLineRequest::Action::compare:
        // Before the toolkit: figures for scripts need neither a display nor OpenGL.
        return runBatch(batchRequest(commandLine.request), stdout, stderr);
    case CommandLineRequest::Action::view:
        break;
    }
    if (const std::optional<std::string> problem = displayProblem()) {
        std::fprintf(stderr, "%s: %s\n", programName, problem->c_str());
        return 1;
    }

    // The toolkit sees the command's name only: every argument was read above, so that a file named
    // like one of its own options ("-style") stays a file. The name and the application name set here
    // make the window's class ("kestrova-viewer", "Kestrova Viewer"), which the desktop entry's
    // StartupWMClass names.
    char toolkitName[] = "kestrova-viewer";
    int toolkitArgc = 1;
    char* toolkitArgv[] = {toolkitName, nullptr};
    QCoreApplication::setApplicationName("Kestrova Viewer");
    ExceptionSafeApplication application(toolkitArgc, toolkitArgv);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(KESTROVA_APPLICATION_ID);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    runningFromSelfExtractor = selfExtractorFlag(environment);

    // Installed before the widget exists, so that its context swaps in step with the display.
    QGLFormat format = QGLFormat::defaultFormat();
    format.setSwapInterval(1);
    QGLFormat::setDefaultFormat(format);

    ViewerWindow window;
    if (!startViewer(window, window.viewer(), startupOptions(commandLine.request))) return 0;
    return application.exec();
}
