#include "ExceptionSafeApplication.h"

ExceptionSafeApplication::ExceptionSafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

ExceptionSafeApplication::~ExceptionSafeApplication() = default;

bool ExceptionSafeApplication::notify(QObject* receiver, QEvent* event) {
    return QApplication::notify(receiver, event);
}

QString errorReportText(const QString& heading, const QString& exceptionText) {
    return "<b>" + heading + "</b>: " + exceptionText;
}
