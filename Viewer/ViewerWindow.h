#pragma once

#include <QMainWindow>

class ImageListModel;
class ImageListPanel;
class QDockWidget;
class ViewerWidget;

// The program's window: the viewer, and beside it the list of open images (key l), which shows in a
// window and hides in full screen until asked for there. The viewer sets the window's title.
class ViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    ViewerWindow();
    ~ViewerWindow() override;

    ViewerWidget& viewer() { return *viewerWidget; }
    ImageListPanel& imageList() { return *panel; }
    ImageListModel& imageListModel() { return *model; }
    bool imageListShown() const;
    void setImageListShown(bool shown);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void imagesChanged();

    ViewerWidget* viewerWidget;
    ImageListModel* model;
    ImageListPanel* panel;
    QDockWidget* dock;
    // Whether the list showed when the window went full screen: it shows again when it leaves.
    bool shownBeforeFullScreen = true;
};
