// The list of open images over a folder of 1,000 small JPEG images, in the real viewer window: the time
// from opening the folder to a list of 1,000 rows, the time until every row has its thumbnail when the
// list is scrolled through from top to bottom a page at a time, and the peak resident memory of doing
// both in a fresh process (above that of the same window opening one image).
//   bench_thumbnails                  all three figures (the last two from child processes)
//   bench_thumbnails --run FOLDER     one run over FOLDER, printing its times (the child's work)
#include "ChildProcess.h"
#include "ImageListModel.h"
#include "ImageListPanel.h"
#include "ThumbnailMaker.h"
#include "ViewerWidget.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int imageCount = 1000;

// Small camera-like pictures: 640 x 320 gradients with a number, each different.
void writeFolder(const QString& folder) {
    QImage image(640, 320, QImage::Format_RGB888);
    for (int i = 0; i < imageCount; ++i) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x + i) % 256, (y * 2 + i * 7) % 256, (x + y + i * 13) % 256));
        QPainter painter(&image);
        painter.drawText(20, 40, QString::number(i));
        painter.end();
        image.save(QDir(folder).filePath(QString("shot_%1.jpg").arg(i, 4, 10, QChar('0'))), "JPEG", 90);
    }
}

bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 600000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Opens the folder (or only its first image) in a fresh window and prints the times.
int run(const QString& folder, bool wholeFolder) {
    ViewerWindow window;
    window.resize(1280, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    ViewerWidget& viewer = window.viewer();
    ImageListModel& model = window.imageListModel();
    QListView& view = *window.imageList().view;
    const QStringList names = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    const int expectedRows = wholeFolder ? imageCount : 1;

    QElapsedTimer clock;
    clock.start();
    viewer.onlyNamedFiles = !wholeFolder;
    viewer.loadFiles({wholeFolder ? folder : QDir(folder).filePath(names.first())});
    if (!waitFor([&] { return model.rowCount() == expectedRows; })) return 1;
    view.repaint();
    const double listed = clock.nsecsElapsed() / 1e6;

    // Scrolled through a page at a time, each page painted, as a user paging down would.
    QScrollBar& bar = *view.verticalScrollBar();
    for (int value = 0;; value += bar.pageStep()) {
        bar.setValue(value);
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        if (value >= bar.maximum()) break;
    }
    if (!waitFor([&] {
            for (int row = 0; row < model.rowCount(); ++row)
                if (!model.thumbnailOf(row)) return false;
            return true;
        }))
        return 1;
    const double thumbnails = clock.nsecsElapsed() / 1e6;
    std::printf("%.1f %.1f\n", listed, thumbnails);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--run") return run(argv[2], std::string(argv[3]) == "folder");
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    writeFolder(folder.path());
    std::printf("%d JPEG images of 640 x 320 in one folder; times from opening it, median of 3 runs\n",
                imageCount);
    std::vector<double> listTimes, thumbnailTimes;
    long peak = 0;
    for (int i = 0; i < 3; ++i) {
        const ChildResult result = runChild(argv[0], {"--run", folder.path().toStdString(), "folder"});
        double listed = 0, thumbnails = 0;
        if (std::sscanf(result.output.c_str(), "%lf %lf", &listed, &thumbnails) != 2) return 1;
        listTimes.push_back(listed);
        thumbnailTimes.push_back(thumbnails);
        peak = std::max(peak, result.peakKiB);
    }
    const long onePeak = runChild(argv[0], {"--run", folder.path().toStdString(), "one"}).peakKiB;
    std::sort(listTimes.begin(), listTimes.end());
    std::sort(thumbnailTimes.begin(), thumbnailTimes.end());
    std::printf("time to list 1,000 rows:          %8.1f ms\n", listTimes[1]);
    std::printf("time until every thumbnail:        %8.1f ms\n", thumbnailTimes[1]);
    std::printf("peak resident memory:              %8ld KiB (%ld KiB above one image opened alone)\n", peak,
                peak - onePeak);
    return 0;
}
