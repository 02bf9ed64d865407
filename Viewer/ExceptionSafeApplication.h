#pragma once

#include <QApplication>
#include <QString>

// The application object: an exception escaping the delivery of an event is logged and shown in an
// error report instead of ending the process.
class ExceptionSafeApplication : public QApplication {
public:
    ExceptionSafeApplication(int& argc, char** argv);
    ~ExceptionSafeApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

// The rich-text error report: heading, exception text (HTML-escaped), viewer version, the current GL
// context's renderer, version and maximum texture size, and the two closing sentences.
QString errorReportText(const QString& heading, const QString& exceptionText);
