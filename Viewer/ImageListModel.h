#pragma once

#include "ThumbnailMaker.h"

#include <QAbstractListModel>
#include <QStringList>

#include <memory>
#include <vector>

class ImageList;
struct Thumbnail;

// The rows of the list of open images, one per image of the viewer's ImageList: thumbnail, name, size
// and state (loading with its progress, could not be opened with the reason as the tooltip, the
// reference). Thumbnails are asked for only as rows are painted, so a long list costs nothing until it
// is scrolled through.
class ImageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1, // the file's name without its folder, which the filter looks at
        StateRole,                       // the state line alone: "2048 × 1024 · reference"
        FailedRole,                      // bool: the image could not be opened
        ReferenceRole,                   // bool: the image is the reference
    };

    explicit ImageListModel(const ImageList& images, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Brings the rows up to date with the image list: all of them when its names changed, else those
    // whose state changed. The shown image's thumbnail is asked for before all others.
    void refresh();
    ThumbnailMaker& thumbnails() { return maker; }
    // The thumbnail of image `row`: from its decoding by the list, else the maker's (null while none).
    std::shared_ptr<const Thumbnail> thumbnailOf(int row) const;

private:
    struct RowState {
        int loadingPercent = -1; // -1: not loading
        bool failed = false;
        bool reference = false;
        bool thumbnail = false;
        bool operator==(const RowState& other) const {
            return loadingPercent == other.loadingPercent && failed == other.failed &&
                   reference == other.reference && thumbnail == other.thumbnail;
        }
    };
    RowState stateOf(int row) const;
    QString failureOf(int row) const;
    QString stateText(int row) const;
    void thumbnailMade(const QString& name);

    const ImageList& images;
    // The names and states the rows show now.
    QStringList names;
    std::vector<RowState> states;
    // Asked for by const data(): a request is no change of the rows.
    mutable ThumbnailMaker maker;
};
