#include "AppInfo.h"
#include "HelpAboutText.h"
#include "KeyBindings.h"
#include "ViewerWidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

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
    // A text that scrolls, in a box as large as the text wants within the screen: the whole table, mouse
    // section included, and the OK button stay reachable on any screen.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Help"));
    auto* text = new QTextBrowser(&dialog);
    text->setOpenExternalLinks(true);
    text->setHtml(helpText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    QTextDocument& document = *text->document();
    document.setTextWidth(document.idealWidth());
    const int frame = 2 * text->frameWidth() + text->verticalScrollBar()->sizeHint().width();
    const QSize wanted = QSize(static_cast<int>(document.idealWidth()) + frame,
                               static_cast<int>(document.size().height()) + frame) +
                         QSize(0, buttons->sizeHint().height() + layout->spacing()) +
                         QSize(layout->contentsMargins().left() + layout->contentsMargins().right(),
                               layout->contentsMargins().top() + layout->contentsMargins().bottom());
    const QScreen* shownOn = screen();
    const QSize room = shownOn ? shownOn->availableGeometry().size() * 0.9 : wanted;
    dialog.resize(wanted.boundedTo(room));
    if (shownOn) {
        QRect placed = dialog.frameGeometry();
        placed.moveCenter(shownOn->availableGeometry().center());
        dialog.move(placed.topLeft());
    }
    dialog.exec();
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
