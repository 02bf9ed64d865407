#include "AppInfo.h"
#include "ExceptionSafeApplication.h"
#include "ViewerWidget.h"

#include <QGLFormat>
#include <QProcessEnvironment>

int main(int argc, char** argv) {
    ExceptionSafeApplication application(argc, argv);
    runningFromSelfExtractor = QProcessEnvironment::systemEnvironment().contains("KESTROVA_SELFEXTRACTOR");
    QGLFormat format = QGLFormat::defaultFormat();
    format.setSwapInterval(1);
    QGLFormat::setDefaultFormat(format);
    ViewerWidget widget;
    widget.show();
    QStringList names = application.arguments();
    names.removeFirst();
    if (names.isEmpty()) {
        if (!widget.open()) return 0;
    } else {
        widget.loadFiles(names);
    }
    return application.exec();
}
