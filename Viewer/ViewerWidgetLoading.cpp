#include "ViewerWidget.h"

#include <utility>

#include "ExceptionSafeApplication.h"
#include "FileNameBytes.h"
#include "FileWatch.h"
#include "FormatString.h"
#include "ImageFolder.h"
#include "ImageFormats.h"
#include "ImageListSignals.h"
#include "LocalFiles.h"
#include "Texture.h"
#include "ViewMath.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <chrono>

namespace {

void showCriticalBox(QWidget* parent, const QString& title, const QString& richText) {
    QMessageBox box(QMessageBox::Critical, title, richText, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

// The open dialog's filters, from the format table: every supported image, each format, all files.
QString dialogFilters() {
    QStringList all, each;
    for (const ImageFormat& format : imageFormats()) {
        QStringList patterns;
        for (const std::string& ending : format.endings)
            patterns << "*." + QString::fromStdString(ending);
        all << patterns;
        each << QString("%1 (%2)").arg(QString::fromStdString(format.name), patterns.join(' '));
    }
    return ViewerWidget::tr("Supported Images (%1)").arg(all.join(' ')) + ";;" + each.join(";;") + ";;" +
           ViewerWidget::tr("All files (*)");
}

// How long the loading may use the GL thread between two frames.
constexpr std::chrono::milliseconds loadingSlice{30};

} // namespace

bool ViewerWidget::open() {
    // Qt's own dialog, which can also choose a folder: its extra button opens the folder shown.
    QFileDialog dialog(this, tr("Choose image(s) to display"), workingDirectory, dialogFilters());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
    QStringList names;
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        QPushButton* folderButton = buttons->addButton(tr("Open &Folder"), QDialogButtonBox::ActionRole);
        connect(folderButton, &QPushButton::clicked, &dialog, [&] {
            names = QStringList{dialog.directory().absolutePath()};
            dialog.reject();
        });
    }
    if (dialog.exec() == QDialog::Accepted) names = dialog.selectedFiles();
    activateWindow();
    if (names.isEmpty()) return false;
    const QFileInfo first(names.first());
    workingDirectory = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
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
        if (info.isDir() || (info.isFile() && isImageFile(path))) files << path;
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
    const ImageListing listing = listImages(names, onlyNamedFiles);
    // The released textures belong to this widget's context.
    if (isValid()) makeCurrent();
    images.setFiles(listing.files, listing.current);
    // A file named by the user is asked for: its failure opens a box. The images of a folder are not.
    boxForShownFailure = names.contains(listing.files.value(listing.current));
    referenceAction->setChecked(false);
    listedFolder = listing.folder;
    fileWatch->watchFolder(listedFolder);
    resetViewOnShow = true;
    keyedBeforeShow = {};
    // Nothing is shown until the first image arrives: keys may change the exposure it arrives with.
    exposure = startExposure;
    shownWidth = 0;
    if (!listing.files.isEmpty()) {
        advanceLoading();
        loadTimer->start();
    }
    updateGL();

    if (!listing.notFound.isEmpty()) {
        QStringList escaped;
        for (const QString& name : listing.notFound)
            escaped << escapedFileName(name).toHtmlEscaped();
        const bool one = listing.notFound.size() == 1;
        showCriticalBox(this, one ? tr("File not found") : tr("Files not found"),
                        (one ? tr("Could not open image file:") : tr("Could not open image files:")) +
                            "<br/>" + escaped.join("<br/>"));
    }
}

void ViewerWidget::advanceLoading() {
    if (!images.busy()) {
        loadTimer->stop();
        emit imageListSignals->imagesChanged();
        return;
    }
    // No context before the window is first shown: the loading waits for it.
    if (!isValid()) return;
    makeCurrent();
    if (images.pump(loadingSlice, maxTextureSize())) adoptShownImage();
    emit imageListSignals->imagesChanged();
}

void ViewerWidget::stepImage(int delta) {
    if (images.count() == 0) return;
    showImageAt(((currentIndex + delta) % images.count() + images.count()) % images.count());
}

void ViewerWidget::toggleGainMapBase() {
    const Texture* texture = images.shownTexture();
    if (!texture || !texture->hasGainMap) return;
    // The reload may cancel a load whose texture is half on the card: released in this context.
    if (isValid()) makeCurrent();
    images.showGainMapBase(!images.shownAsGainMapBase());
    loadTimer->start();
}

void ViewerWidget::showImageAt(int index) {
    // Met while stepping, a damaged file is said in the window: a box would take the keys that step on.
    if (index != currentIndex) boxForShownFailure = false;
    images.moveTo(index);
    adoptShownImage();
    loadTimer->start();
}

void ViewerWidget::adoptShownImage() {
    fileWatch->watchFile(fileNames.value(currentIndex));
    if (const Texture* texture = images.shownTexture()) {
        if (resetViewOnShow) {
            resetViewOnShow = false;
            const int keyedProjection = projection;
            const float keyedZoom = zoom;
            resetViewForLayout(*texture);
            if (keyedBeforeShow.projection && projection != keyedProjection) {
                projection = keyedProjection;
                if (projection == 0) yaw = pitch = 0;
                setZoom(0);
            }
            if (keyedBeforeShow.zoom) setZoom(keyedZoom);
            keyedBeforeShow = {};
            // --view: the first image opened only.
            if (startView) showViewNumbers(*std::exchange(startView, std::nullopt));
        } else if (shownWidth > 0 && shownWidth != texture->width) {
            // The same field of view: zoom counts screen pixels per texel.
            zoom = zoom * static_cast<float>(shownWidth) / sphereViewOf(*texture).sphereWidth;
            setZoom(zoom);
        }
        shownWidth = static_cast<int>(sphereViewOf(*texture).sphereWidth);
        updateTitle();
    } else {
        QString title = escapedFileName(baseFileName(fileNames.value(currentIndex)));
        if (!images.shownError().isEmpty()) title += tr(" - could not be opened");
        if (fileNames.size() > 1) title += QString(" - %1/%2").arg(currentIndex + 1).arg(fileNames.size());
        window()->setWindowTitle(title);
    }
    update();
    emit imageListSignals->imagesChanged();
    if (boxForShownFailure && images.takeUnreportedError()) {
        const QString name = fileNames.value(currentIndex);
        if (images.shownErrorIsProgramError())
            showCriticalBox(this, tr("Kestrova Viewer"),
                            errorReportText(tr("ViewerWidget Error"), images.shownError(), "ViewerWidget"));
        else
            showCriticalBox(this, tr("Kestrova Viewer"),
                            tr("Could not open the image file<br/><b>%1</b><br/><br/>%2")
                                .arg(name.toHtmlEscaped(), images.shownError().toHtmlEscaped()));
    }
}
