#include "AppInfo.h"
#include "HelpAboutText.h"
#include "KeyBindings.h"
#include "ViewerWidget.h"

#include <QMessageBox>
#include <QStringList>

namespace {

// The table's bindings of one kind as rows: the keys in bold, then the action.
QString helpSection(const char* header, KeyBinding::Input input) {
    QString rows = QString("<tr><th colspan=\"2\" align=\"left\">%1</th></tr>").arg(header);
    for (const KeyBinding& binding : keyBindings()) {
        if (binding.input != input) continue;
        QStringList keys;
        for (const std::string_view key : binding.keys)
            keys << "<b>" + QString::fromUtf8(key.data(), static_cast<int>(key.size())).toHtmlEscaped() +
                        "</b>";
        rows += QString("<tr><td>%1</td><td>%2</td></tr>")
                    .arg(keys.join(", "),
                         QString::fromUtf8(binding.action.data(), static_cast<int>(binding.action.size()))
                             .toHtmlEscaped());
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
           websiteLink() + "<table><tr/>" + helpSection("Keys", KeyBinding::Input::key) + "<tr/>" +
           helpSection("Mouse", KeyBinding::Input::mouse) + "</table></body></html>";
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
