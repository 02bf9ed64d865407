/*
 * Presents the open images as rows to Qt's views, from a copy of the names and states the rows
 * show now. refresh() compares that copy with the ImageList and signals only what differs, so a
 * change in the list alters the rows' count and states once it is called. data() reads the copied
 * states, but looks up thumbnails and failure texts anew. Painting a row without a thumbnail
 * requests one from the maker, whose signal leads to thumbnailMade() and a repaint of that row.
 */
#include "ImageListModel.h"

#include "FileNameBytes.h"
#include "ImageList.h"
#include "LocalFiles.h"
#include "Thumbnail.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cmath>

namespace {

// A row's picture while its thumbnail is to come: the size of a panorama's, so rows do not jump.
QIcon placeholderIcon() {
    QPixmap blank(thumbnailSide, thumbnailSide / 2);
    blank.fill(QColor(64, 64, 64));
    return QIcon(blank);
}

QIcon iconOf(const Thumbnail& thumbnail) {
    // The row length is given because the pixels are packed: at width 5 a row takes 15 bytes,
    // where QImage would otherwise assume rows padded to 16. The QImage only borrows the
    // thumbnail's bytes; fromImage() copies them, so the icon may outlive the thumbnail.
    const QImage image(thumbnail.rgb.data(), thumbnail.width, thumbnail.height, thumbnail.width * 3,
                       QImage::Format_RGB888);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

ImageListModel::ImageListModel(const ImageList& imageList, QObject* parent)
    : QAbstractListModel(parent), images(imageList) {
    // Queued: the slot runs later from the event loop, so dataChanged is not emitted from within a
    // request that data() makes during painting.
    connect(&maker, &ThumbnailMaker::made, this, &ImageListModel::thumbnailMade, Qt::QueuedConnection);
}

int ImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names.size());
}

std::shared_ptr<const Thumbnail> ImageListModel::thumbnailOf(int row) const {
    const QString& name = names.at(row);
    if (std::shared_ptr<const Thumbnail> decoded = images.decodedThumbnail(name)) return decoded;
    const std::shared_ptr<const ThumbnailMaker::Result> made = maker.result(name);
    return made ? made->thumbnail : nullptr;
}

QString ImageListModel::failureOf(int row) const {
    // The list may have changed since the last refresh(), so row can stand for another image
    // there; its failure counts only while both names agree.
    if (row < images.count() && images.names.at(row) == names.at(row)) {
        const QString failure = images.failureText(row);
        if (!failure.isEmpty()) return failure;
    }
    // A file the list has not loaded yet whose header could not be read.
    const std::shared_ptr<const ThumbnailMaker::Result> made = maker.result(names.at(row));
    return made ? made->error : QString();
}

ImageListModel::RowState ImageListModel::stateOf(int row) const {
    RowState state;
    // Cut to whole percents, so that progress within one percent is no change for refresh(): 0.374
    // and 0.379 both give 37.
    if (images.loadingIndex() == row) state.loadingPercent = static_cast<int>(images.loadProgress() * 100);
    state.failed = !failureOf(row).isEmpty();
    state.reference = images.pinned() == row;
    state.thumbnail = thumbnailOf(row) != nullptr;
    return state;
}

QString ImageListModel::stateText(int row) const {
    const RowState& state = states.at(static_cast<std::size_t>(row));
    QStringList parts;
    if (const std::shared_ptr<const Thumbnail> thumbnail = thumbnailOf(row);
        thumbnail && thumbnail->imageWidth > 0)
        parts << QString("%1 × %2").arg(thumbnail->imageWidth).arg(thumbnail->imageHeight);
    // Failure is tested first: a failed image that is being loaded again shows no progress here.
    if (state.failed)
        parts << tr("could not be opened");
    else if (state.loadingPercent >= 0)
        parts << tr("loading %1 %").arg(state.loadingPercent);
    if (state.reference) parts << tr("reference");
    return parts.join(" · ");
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const QString fileName = escapedFileName(baseFileName(names.at(row)));
    switch (role) {
    case Qt::DisplayRole: {
        const QString state = stateText(row);
        return state.isEmpty() ? fileName : fileName + '\n' + state;
    }
    case FileNameRole:
        return fileName;
    case StateRole:
        return stateText(row);
    case FailedRole:
        return states.at(static_cast<std::size_t>(row)).failed;
    case ReferenceRole:
        return states.at(static_cast<std::size_t>(row)).reference;
    case Qt::ToolTipRole: {
        const QString failure = failureOf(row);
        return failure.isEmpty() ? names.at(row) : failure;
    }
    case Qt::DecorationRole: {
        const std::shared_ptr<const Thumbnail> thumbnail = thumbnailOf(row);
        // A thumbnail without width gets the placeholder too, but is not requested again.
        if (thumbnail && thumbnail->width > 0) return iconOf(*thumbnail);
        // Painted rows ask for their thumbnails: a long list is read as it is scrolled through.
        if (!thumbnail) maker.request(names.at(row));
        return placeholderIcon();
    }
    case Qt::FontRole: {
        if (!states.at(static_cast<std::size_t>(row)).reference) return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ForegroundRole:
        if (states.at(static_cast<std::size_t>(row)).failed) return QColor(200, 40, 40);
        return {};
    default:
        return {};
    }
}

void ImageListModel::refresh() {
    if (images.current >= 0 && images.current < images.count())
        maker.request(images.names.at(images.current), true);
    if (names != images.names) {
        beginResetModel();
        // The names go in before the states, since stateOf() reads them; both change inside the
        // reset, so views do not see one without the other.
        names = images.names;
        states.assign(static_cast<std::size_t>(names.size()), RowState());
        for (int row = 0; row < names.size(); ++row)
            states[static_cast<std::size_t>(row)] = stateOf(row);
        endResetModel();
        return;
    }
    for (int row = 0; row < names.size(); ++row) {
        const RowState state = stateOf(row);
        if (state == states[static_cast<std::size_t>(row)]) continue;
        // Stored before the signal, because views answer it by calling data(), which reads the
        // states.
        states[static_cast<std::size_t>(row)] = state;
        emit dataChanged(index(row), index(row));
    }
}

void ImageListModel::thumbnailMade(const QString& name) {
    // The signal was queued, so the image may have moved or left meanwhile; indexOf() gives -1
    // when it is gone.
    const int row = static_cast<int>(names.indexOf(name));
    if (row < 0) return;
    states[static_cast<std::size_t>(row)] = stateOf(row);
    emit dataChanged(index(row), index(row));
}
