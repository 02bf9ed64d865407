#pragma once

#include <QApplication>
#include <QString>

#include <exception>

// The application object: an exception escaping the delivery of an event is logged and shown in an
// error report instead of ending the process.
class ExceptionSafeApplication : public QApplication {
public:
    ExceptionSafeApplication(int& argc, char** argv);
    ~ExceptionSafeApplication() override;

    // Delivers the event; a standard exception is logged as "Error: <text>" and shown in a critical
    // box over the active window, any other exception is logged as "Unknown Error". Both count as
    // not handled (false), and the event loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

// What notify does with a standard exception: logs "Error: <text>" and shows the application's error
// report in a critical box over the active window. Also used for code that runs before the event loop.
void reportApplicationError(const std::exception& error);

// The rich-text error report: heading, exception text, viewer version, the current GL context's
// renderer, version and maximum texture size (empty and 0 without a current context), and the two
// closing sentences. The exception text and the driver strings are HTML-escaped so that file names
// containing '<' or '&' show as written and no outside markup is interpreted. Labels and sentences
// are translated in `translationContext` ("QApplication" for the application object, "ViewerWidget"
// for the loading workflow).
QString errorReportText(const QString& heading, const QString& exceptionText,
                        const char* translationContext = "QApplication");
