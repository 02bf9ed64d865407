#include "ViewerWidget.h"

#include "ExceptionSafeApplication.h"
#include "FormatString.h"
#include "Texture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>

#include <exception>
#include <stdexcept>

namespace {

void showCriticalBox(QWidget* parent, const QString& title, const QString& richText) {
    QMessageBox box(QMessageBox::Critical, title, richText, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

// The name as the readers take it. A name the local 8-bit encoding cannot represent would silently
// become another name, so it is refused instead.
std::string localFileName(const QString& name) {
    const QByteArray local = name.toLocal8Bit();
    if (QString::fromLocal8Bit(local) != name)
        throw std::runtime_error(formatString(
            "The file name '%s' cannot be represented in the system's 8-bit encoding", name.toStdString()));
    return local.toStdString();
}

} // namespace

bool ViewerWidget::open() {
    const QStringList names = QFileDialog::getOpenFileNames(
        this, tr("Choose image(s) to display"), workingDirectory,
        tr("Supported Images (*.hdr *.exr *.pfm *.jpg *.jpeg);;HDR Image (*.hdr *.exr *.pfm);;"
           "JPEG Image (*.jpg *.jpeg)"),
        nullptr,
        QFileDialog::DontUseCustomDirectoryIcons);
    activateWindow();
    if (names.isEmpty()) return false;
    workingDirectory = QFileInfo(names.first()).absolutePath();
    QSettings().setValue("working_directory", workingDirectory);
    loadFiles(names);
    return true;
}

QStringList ViewerWidget::imageFilesFromUrls(const QList<QUrl>& urls) {
    QStringList files;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        const bool known = suffix == "hdr" || suffix == "exr" || suffix == "pfm" || suffix == "jpg";
        if (info.isFile() && known) files << path;
    }
    return files;
}

void ViewerWidget::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat("text/uri-list") && !imageFilesFromUrls(mime->urls()).isEmpty())
        event->acceptProposedAction();
}

void ViewerWidget::dropEvent(QDropEvent* event) {
    loadFiles(imageFilesFromUrls(event->mimeData()->urls()));
}

void ViewerWidget::loadFiles(const QStringList& names) {
    currentIndex = 0;
    textures.clear();

    QStringList notFound;
    std::vector<std::unique_ptr<Texture>> loadedTextures;
    QStringList loadedNames;
    for (const QString& name : names) {
        const QFileInfo info(name);
        if (!info.exists()) {
            notFound << name;
            continue;
        }
        try {
            // One arg() call, so that a "%2" inside the name is not taken for the size's place.
            message = tr("loading %1... (%2 MB)").arg(name, QString::number(info.size() / 1000000));
            // Paints now, since no event is processed while the file is read; and the texture is
            // created in this widget's context, which a hidden widget's paint would not make current.
            updateGL();
            makeCurrent();
            auto texture = std::make_unique<Texture>(localFileName(name));
            loadedTextures.push_back(std::move(texture));
            loadedNames << name;
        } catch (const std::exception& error) {
            showCriticalBox(
                this, tr("Kestrova Viewer"),
                errorReportText(tr("ViewerWidget Error"), QString::fromUtf8(error.what()), "ViewerWidget"));
        }
    }
    fileNames = loadedNames;

    if (!loadedTextures.empty()) {
        textures = std::move(loadedTextures);
        yaw = 0;
        pitch = 0;
        zoom = 0;
        const Texture& first = *textures.front();
        projection = first.width == 2 * first.height ? 1 : 0;
        setZoom(0);
        exposure = 0;
        updateGL();
        updateTitle();
    }

    if (!notFound.isEmpty()) {
        QStringList escaped;
        for (const QString& name : notFound)
            escaped << name.toHtmlEscaped();
        const bool one = notFound.size() == 1;
        showCriticalBox(this, one ? tr("File not found") : tr("Files not found"),
                        (one ? tr("Could not open image file:") : tr("Could not open image files:")) +
                            "<br/>" + escaped.join("<br/>"));
    }
}
