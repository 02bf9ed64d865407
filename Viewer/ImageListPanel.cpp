/*
 * Connects a filter field, a proxy model and a list view, so that a row chosen by mouse or keys
 * becomes a request carrying the image's index in the unfiltered list. The view's rows count only
 * what the filter keeps, so indexes pass through the proxy's mapping on their way in and out.
 * Moves of the current row end in currentRowChanged(), which stays silent while followShown()
 * makes the move; the panel can thus follow the viewer without asking it to show the same image
 * again.
 */
#include "ImageListPanel.h"

#include "ImageListModel.h"
#include "Thumbnail.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

ImageListPanel::ImageListPanel(ImageListModel& model, QWidget* parent) : QWidget(parent) {
    filterField = new QLineEdit(this);
    filterField->setPlaceholderText(tr("Filter by name ( / )"));
    filterField->setClearButtonEnabled(true);
    filterField->installEventFilter(this);

    filtered = new QSortFilterProxyModel(this);
    filtered->setSourceModel(&model);
    filtered->setFilterRole(ImageListModel::FileNameRole);
    filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // As a fixed string, the typed text is matched literally: a dot finds only a dot.
    connect(filterField, &QLineEdit::textChanged, filtered, &QSortFilterProxyModel::setFilterFixedString);

    view = new QListView(this);
    view->setModel(filtered);
    // Every row alike: the view lays out a thousand rows without asking each one its size.
    view->setUniformItemSizes(true);
    view->setIconSize(QSize(thumbnailSide, thumbnailSide / 2));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setTextElideMode(Qt::ElideMiddle);
    // Long names are elided in the middle instead of scrolled to.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse presses go to the viewport, the child widget the rows are painted on, not to the view
    // itself.
    view->viewport()->installEventFilter(this);
    connect(view, &QListView::customContextMenuRequested, this, &ImageListPanel::showMenu);
    // setModel() gives the view a new selection model, so this connection must come after it.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentRowChanged(current); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(filterField);
    layout->addWidget(view);
    setMinimumWidth(thumbnailSide * 3);
}

void ImageListPanel::focusFilter() {
    filterField->setFocus(Qt::ShortcutFocusReason);
    filterField->selectAll();
}

QModelIndex ImageListPanel::rowOf(int index) const {
    return filtered->mapFromSource(filtered->sourceModel()->index(index, 0));
}

void ImageListPanel::followShown(int index) {
    const QModelIndex row = rowOf(index);
    if (row == view->currentIndex()) return;
    // setCurrentIndex() and clear() emit currentChanged before they return, so the flag has to
    // hold only across them.
    following = true;
    if (row.isValid()) {
        view->setCurrentIndex(row);
        view->scrollTo(row);
    } else {
        // The filter hides the image: no row stays marked, rather than that of another image.
        view->selectionModel()->clear();
    }
    following = false;
}

void ImageListPanel::currentRowChanged(const QModelIndex& current) {
    if (following || !current.isValid()) return;
    // With a filter that keeps only rows 2 and 5 of the model, row 1 of the view maps to 5.
    emit showRequested(filtered->mapToSource(current).row());
}

void ImageListPanel::showMenu(const QPoint& pos) {
    const QModelIndex row = view->indexAt(pos);
    if (!row.isValid()) return;
    // Kept as a number: exec() runs an event loop, in which a refresh may reset the model and
    // invalidate row.
    const int index = filtered->mapToSource(row).row();
    QMenu menu(this);
    menu.addAction(tr("Show"), this, [this, index] { emit showRequested(index); });
    const bool reference = row.data(ImageListModel::ReferenceRole).toBool();
    menu.addAction(reference ? tr("No reference") : tr("Use as reference"), this,
                   [this, index] { emit referenceRequested(index); });
    menu.exec(view->viewport()->mapToGlobal(pos));
}

bool ImageListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Ctrl+click makes the row the reference without showing it.
        if (press->button() == Qt::LeftButton && (press->modifiers() & Qt::ControlModifier)) {
            const QModelIndex row = view->indexAt(press->pos());
            if (row.isValid()) emit referenceRequested(filtered->mapToSource(row).row());
            // Consumed even beside the rows: the view would otherwise make the row current, which
            // asks to show its image.
            return true;
        }
    }
    if (watched == filterField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The rows move under the filter field's keys: type, then step through what is left.
            QApplication::sendEvent(view, event);
            return true;
        // Enter hands the keys to the rows. With no current row it takes the first one left, and
        // that change asks to show it; an existing current row stays and asks nothing.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            view->setFocus(Qt::OtherFocusReason);
            if (!view->currentIndex().isValid() && filtered->rowCount() > 0)
                view->setCurrentIndex(filtered->index(0, 0));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
