/*
 * Throws exceptions out of an event handler and checks what the application makes of them: the
 * return value of the delivery, the critical messages logged and the dialogs collected by
 * ModalBoxWatcher. A test wraps its throw in a ThrowingObject, starts a MessageLog, sends the
 * object an event and then takes the dialogs, which also empties the watcher for the next check.
 * The report text quotes values of the current GL context, so the tests control which context is
 * current. Two tests also call the text function directly, for escaping and for the case without a
 * context.
 */
#include "AppInfo.h"
#include "ExceptionSafeApplication.h"

#include "GLTestContext.h"
#include "ModalBoxWatcher.h"

#include <QGLWidget>
#include <QOpenGLContext>
#include <QTest>
#include <QTextDocument>

#include <QWidget>
#include <functional>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records what goes through Qt's message channels while it lives.
class MessageLog {
public:
    // The pointer is set before the handler is installed, so a message arriving at once already
    // finds its log. One log may live at a time, because the handler reaches it through a static.
    MessageLog() {
        current = this;
        previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog() {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList critical;

private:
    // Static because Qt takes a plain function pointer. Messages of other types are dropped, not
    // passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg) current->critical << text;
    }
    static inline MessageLog* current = nullptr;
    QtMessageHandler previous = nullptr;
};

// An object whose event handler throws what the test gives it.
class ThrowingObject : public QObject {
public:
    explicit ThrowingObject(std::function<void()> throwing) : thrower(std::move(throwing)) {}
    // Reacts to every event type. True is returned only if the thrower came back normally, which
    // is how a test tells a clean delivery from a caught exception.
    bool event(QEvent*) override {
        thrower();
        return true;
    }

private:
    std::function<void()> thrower;
};

QString glString(GLenum name) {
    return QString::fromUtf8(reinterpret_cast<const char*>(glGetString(name)));
}

// The GL values come in as text so that the case without a context can pass empty strings and "0".
// The heading must already be HTML, since nothing is escaped here.
QString expectedReport(const QString& headingAndText, const QString& renderer, const QString& version,
                       const QString& maxTextureSize) {
    return headingAndText +
           "<br><br>Viewer Version: 2.0.3580"
           "<br>OpenGL Renderer: " +
           renderer + "<br>OpenGL Version: " + version + "<br>Max Texture Size: " + maxTextureSize +
           "<br><br>Please update your graphics driver."
           "<br>If the error persists, please report it to Kestrova (" +
           supportEmailAddress + ") and include a screenshot of this message. Thank you.";
}

// sendEvent delivers synchronously and does not take ownership, so the event can live on the
// stack. An exception has to be caught on the way back for this to return at all.
bool deliverTo(QObject& receiver) {
    QEvent event(QEvent::User);
    return QCoreApplication::sendEvent(&receiver, &event);
}

class ErrorReport : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // Dialogs left over from earlier code would otherwise count towards this test's
        // expectations.
        ModalBoxWatcher::instance().take();
    }
    void TearDown() override { ModalBoxWatcher::instance().take(); }
};

TEST_F(ErrorReport, StandardExceptionIsLoggedAndReportedWithTheContextsGLValues) {
    GLint maxSize = 0;
    // Read before the delivery, from the context the report will query, so that both sides
    // describe the same driver.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const QString renderer = glString(GL_RENDERER);
    const QString version = glString(GL_VERSION);
    ASSERT_FALSE(renderer.isEmpty());
    ASSERT_GT(maxSize, 0);

    ThrowingObject thrower([] { throw std::runtime_error("boom"); });
    MessageLog log;
    EXPECT_FALSE(deliverTo(thrower));
    EXPECT_EQ(log.critical, QStringList{"Error: boom"});

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    // Fatal on mismatch, because the lines below index the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QMessageBox");
    EXPECT_EQ(shown[0].title, "Kestrova Viewer");
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(shown[0].text.toStdString(),
              expectedReport("<b>Application Error</b>: boom", renderer, version, QString::number(maxSize))
                  .toStdString());
}

TEST_F(ErrorReport, EveryDeliveryOfARecurringErrorIsReportedAndTheProgramGoesOn) {
    int calls = 0;
    ThrowingObject thrower([&calls] {
        // Calls 1 and 2 throw; on call 3 the condition 3 < 3 is false, so the third delivery
        // returns true.
        if (++calls < 3) throw std::out_of_range("index");
    });
    MessageLog log;
    EXPECT_FALSE(deliverTo(thrower));
    EXPECT_FALSE(deliverTo(thrower));
    EXPECT_TRUE(deliverTo(thrower));
    EXPECT_EQ(log.critical, (QStringList{"Error: index", "Error: index"}));
    EXPECT_EQ(ModalBoxWatcher::instance().take().size(), 2u);
}

TEST_F(ErrorReport, NonStandardExceptionOnlyLogsUnknownError) {
    // Neither an int nor a string literal derives from std::exception, so there is no what() to
    // log or show.
    ThrowingObject intThrower([] { throw 42; });
    ThrowingObject stringThrower([] { throw "boom"; });
    MessageLog log;
    EXPECT_FALSE(deliverTo(intThrower));
    EXPECT_FALSE(deliverTo(stringThrower));
    EXPECT_EQ(log.critical, (QStringList{"Unknown Error", "Unknown Error"}));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());

    // Still alive and delivering: a later standard exception is reported as usual.
    ThrowingObject thrower([] { throw std::runtime_error("after"); });
    EXPECT_FALSE(deliverTo(thrower));
    EXPECT_EQ(ModalBoxWatcher::instance().take().size(), 1u);
}

TEST_F(ErrorReport, BoxIsParentedToTheActiveWindow) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    // Activation is asynchronous in the window system; without the wait there might be no active
    // window to serve as parent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    widget()->makeCurrent();

    ThrowingObject thrower([] { throw std::runtime_error("with parent"); });
    MessageLog log;
    deliverTo(thrower);
    std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent.data(), &window);

    window.hide();
    // Lets the event loop process the loss of activation, which the assertion below then confirms
    // before the second delivery.
    QTest::qWait(50);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    deliverTo(thrower);
    shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent.data(), nullptr);
}

TEST_F(ErrorReport, ExceptionTextIsShownExactlyAsWritten) {
    const QString name = QString::fromUtf8("C:/a&b/<i>x</i> <script>\xc3\xa9.hdr");
    const QString report = errorReportText("ViewerWidget Error", name, "ViewerWidget");
    EXPECT_TRUE(
        report.startsWith("<b>ViewerWidget Error</b>: C:/a&amp;b/&lt;i&gt;x&lt;/i&gt; &lt;script&gt;"));
    QTextDocument document;
    document.setHtml(report);
    // The line break after the heading turns into a newline in plain text, which marks where the
    // name must end.
    EXPECT_TRUE(document.toPlainText().startsWith("ViewerWidget Error: " + name + "\n"))
        << document.toPlainText().toStdString();

    // Through notify: the UTF-8 bytes of the exception come out as the same characters.
    ThrowingObject thrower([&name] { throw std::runtime_error(name.toStdString()); });
    MessageLog log;
    deliverTo(thrower);
    EXPECT_EQ(log.critical, QStringList{"Error: " + name});
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    document.setHtml(shown[0].text);
    EXPECT_TRUE(document.toPlainText().startsWith("Application Error: " + name + "\n"));
}

TEST_F(ErrorReport, EmptyTextAndNoCurrentContext) {
    // With no current context the renderer and version are expected empty and the texture size 0.
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) context->doneCurrent();
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_EQ(errorReportText("Application Error", "").toStdString(),
              expectedReport("<b>Application Error</b>: ", "", "", "0").toStdString());
}

} // namespace
