#include "AppInfo.h"
#include "HelpAboutText.h"
#include "ViewerWidget.h"

#include <QMessageBox>

namespace {

struct Binding {
    const char* action;
    const char* how;
};

QString helpSection(const char* header, std::initializer_list<Binding> bindings) {
    QString rows = QString("<tr><th colspan=\"2\" align=\"left\">%1</th></tr>").arg(header);
    for (const Binding& binding : bindings) {
        rows += QString("<tr><td>%1</td><td>%2</td></tr>").arg(binding.action, binding.how);
    }
    return rows;
}

// A GL string of the current context decoded as UTF-8; empty when the driver gives none.
QString glString(GLenum name) {
    const GLubyte* value = glGetString(name);
    return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
}

} // namespace

QString websiteLink() {
    const QString url = websiteUrl;
    const int schemeEnd = url.indexOf("://");
    const QString address = schemeEnd < 0 ? url : url.mid(schemeEnd + 3);
    return QString("<a href=\"%1\">%2</a>").arg(url, address);
}

QString helpText() {
    return "<html><style type=\"text/css\">table td {padding-right: 10px;}</style><body>"
           "<h3>Kestrova Viewer Help</h3>" +
           websiteLink() + "<table><tr/>" +
           helpSection("Basic panorama viewing",
                       {{"Open image", "press <b>o</b> or use drag&amp;drop"},
                        {"Look around", "press left mouse button and move mouse"},
                        {"Zoom in or out", "use mouse wheel, or press <b>+</b>&nbsp;or&nbsp;<b>-</b>"},
                        {"Toggle full screen mode", "press <b>f</b>"},
                        {"Quit", "press <b>q</b> or <b>ESC</b>"}}) +
           "<tr/>" +
           helpSection("For HDR images only:",
                       {{"Adjust brightness",
                         "press right mouse button and use mouse wheel, or press <b>,</b>&nbsp;or&nbsp;<b>.</b>"},
                        {"Toggle tone-mapping", "press <b>t</b>"}}) +
           "<tr/>" +
           helpSection("Other keyboard commands",
                       {{"Toggle image info", "press <b>i</b>"},
                        {"Toggle projection", "press <b>p</b>"},
                        {"Display color channel", "press <b>r</b>, <b>g</b>, <b>b</b>"},
                        {"Reset color channels", "press <b>c</b>"},
                        {"Show pixel values under the pointer", "press <b>v</b>"},
                        {"Copy the pixel values", "press <b>Ctrl+C</b>"}}) +
           "</table></body></html>";
}

QString aboutText(bool fromSelfExtractor, const QString& glRenderer, const QString& glVersion) {
    QString text = "<center><h4>Kestrova Viewer</h4>";
    text += ViewerWidget::tr("Version: ") + viewerVersion;
    if (fromSelfExtractor) text += "<br/>" + ViewerWidget::tr("stand-alone application");
    text += "<br><br>" + ViewerWidget::tr("OpenGL Info:") + "<br>" + glRenderer.toHtmlEscaped() + "<br>" +
            glVersion.toHtmlEscaped();
    // The link stands on its own line, apart from the driver strings.
    text += "<br><br>" + websiteLink();
    if (fromSelfExtractor) text += "<br/>" + ViewerWidget::tr("Distribute freely!");
    text += "</center>";
    return text;
}

void ViewerWidget::showHelp() {
    QMessageBox::information(this, tr("Help"), helpText(), QMessageBox::Ok, QMessageBox::NoButton);
}

void ViewerWidget::showAbout() {
    // The GL strings come from this widget's context, which exists once the widget has been shown.
    QString renderer, version;
    if (isValid()) {
        makeCurrent();
        renderer = glString(GL_RENDERER);
        version = glString(GL_VERSION);
    }
    QMessageBox::about(this, tr("About"), aboutText(runningFromSelfExtractor, renderer, version));
}
