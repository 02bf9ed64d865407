#pragma once

#include <QWidget>

class ImageListModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QSortFilterProxyModel;

// The list of open images beside the view: a filter field over a list of rows. A click on a row shows
// its image, Ctrl+click or the row's menu makes it the reference; Up, Down, Page Up, Page Down, Home and
// End move through the rows the filter keeps (also from the filter field, but for Home and End) and
// show each image reached.
class ImageListPanel : public QWidget {
    Q_OBJECT

public:
    explicit ImageListPanel(ImageListModel& model, QWidget* parent = nullptr);

    // Puts the keys in the filter field, its text selected.
    void focusFilter();
    // Marks image `index` as the current row without asking to show it (the viewer moved to it).
    void followShown(int index);
    // The row of image `index` in the filtered list, invalid when the filter hides it.
    QModelIndex rowOf(int index) const;

    QLineEdit* filterField = nullptr;
    QListView* view = nullptr;
    QSortFilterProxyModel* filtered = nullptr;

signals:
    void showRequested(int index);
    void referenceRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMenu(const QPoint& pos);
    void currentRowChanged(const QModelIndex& current);
    // Set while the panel moves its current row itself, which asks nothing of the viewer.
    bool following = false;
};
