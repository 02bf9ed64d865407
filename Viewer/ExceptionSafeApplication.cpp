#include "ExceptionSafeApplication.h"

#include "AppInfo.h"

// Plain Qt GL headers rather than GLEW: only GL 1.0 queries are made here.
#include <QMessageBox>
#include <QOpenGLContext>

#include <exception>

namespace {

QString translated(const char* context, const char* text) {
    return QApplication::translate(context, text);
}

// A GL string of the current context as text, escaped for rich text; empty without a context or value.
QString glText(GLenum name) {
    if (!QOpenGLContext::currentContext()) return {};
    const GLubyte* value = glGetString(name);
    return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)).toHtmlEscaped() : QString();
}

GLint maxTextureSize() {
    if (!QOpenGLContext::currentContext()) return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// The window the report opens over: the active one, or before any is active (at start-up) the first
// visible top-level window.
QWidget* reportParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) return widget;
    return nullptr;
}

} // namespace

ExceptionSafeApplication::ExceptionSafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

ExceptionSafeApplication::~ExceptionSafeApplication() = default;

bool ExceptionSafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportApplicationError(error);
        return false;
    } catch (...) {
        qCritical("Unknown Error");
        return false;
    }
}

void reportApplicationError(const std::exception& error) {
    qCritical("Error: %s", error.what());
    // The report reads the GL values now, while the context of the failed handler is current.
    QMessageBox box(QMessageBox::Critical, QApplication::translate("QApplication", "Kestrova Viewer"),
                    errorReportText(QApplication::translate("QApplication", "Application Error"),
                                    QString::fromUtf8(error.what())),
                    QMessageBox::Ok, reportParent());
    box.setTextFormat(Qt::RichText);
    box.exec();
}

QString errorReportText(const QString& heading, const QString& exceptionText,
                        const char* translationContext) {
    const char* const c = translationContext;
    return "<b>" + heading + "</b>: " + exceptionText.toHtmlEscaped() + "<br><br>" +
           translated(c, "Viewer Version") + ": " + viewerVersion + "<br>" +
           translated(c, "OpenGL Renderer") + ": " + glText(GL_RENDERER) + "<br>" +
           translated(c, "OpenGL Version") + ": " + glText(GL_VERSION) + "<br>" +
           translated(c, "Max Texture Size") + ": " + QString::number(maxTextureSize()) + "<br><br>" +
           translated(c, "Please update your graphics driver.") + "<br>" +
           translated(c, "If the error persists, please report it to Kestrova (%1) and include a "
                         "screenshot of this message. Thank you.")
               .arg(supportEmailAddress);
}
