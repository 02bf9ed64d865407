#pragma once

// A shown viewer window for loading and rendering tests, with the progress texts it painted recorded.

#include "ViewerWidget.h"

#include "FileFixtures.h"
#include "GLTestContext.h"
#include "LoadingWait.h"
#include "ModalBoxWatcher.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{\"" << texts.join("\", \"").toStdString() << "\"}";
}

// Records every text the view painted while it showed no image (the empty view's message, or the
// loading state of the shown image), whether any pixel of it was lit, and how many pixels had the grey of
// the progress bar's outline.
class RecordingViewer : public ViewerWidget {
public:
    struct PaintedMessage {
        QString text;
        bool visible = false;
        int barPixels = 0;
    };
    std::vector<PaintedMessage> paintedMessages;

protected:
    void paintGL() override {
        ViewerWidget::paintGL();
        if (hasImage()) return;
        QImage frame = grabFrameBuffer();
        PaintedMessage painted{images.count() == 0 ? message : loadingStateText()};
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb pixel = frame.pixel(x, y);
                painted.visible = painted.visible || qGray(pixel) > 100;
                if (qAbs(qRed(pixel) - 115) <= 2 && qAbs(qGreen(pixel) - 115) <= 2 &&
                    qAbs(qBlue(pixel) - 115) <= 2)
                    ++painted.barPixels;
            }
        paintedMessages.push_back(painted);
    }
};

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        viewer = std::make_unique<RecordingViewer>();
        if (!viewer->isValid()) {
            if (runningInCI()) FAIL() << "No GL context available under CI";
            GTEST_SKIP() << "No GL context available";
        }
        viewer->resize(400, 300);
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        ModalBoxWatcher::instance().take();
    }
    void TearDown() override {
        viewer.reset();
        ModalBoxWatcher::instance().take();
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    // A uniform RADIANCE picture (the exponent byte 128 makes the mantissas the linear values / 256).
    QString writeHdr(const QString& name, int width, int height,
                     std::array<std::uint8_t, 4> rgbe = {128, 64, 32, 128}) {
        fixtures::writeBytes(path(name), fixtures::uniformRadianceFile(width, height, rgbe));
        return path(name);
    }
    QString writeJpeg(const QString& name, int width, int height, QColor colour = QColor(200, 100, 50)) {
        fixtures::writeImage(path(name), fixtures::uniformImage(width, height, colour), "JPG");
        return path(name);
    }

    // Opens the names as the user would and waits until the list has settled.
    [[nodiscard]] testing::AssertionResult loadAndWait(const QStringList& names) {
        viewer->loadFiles(names);
        return waitForLoading(*viewer);
    }

    // The window as drawn now, in device pixels.
    QImage frame() {
        viewer->updateGL();
        return viewer->grabFrameBuffer();
    }

    QTemporaryDir folder;
    std::unique_ptr<RecordingViewer> viewer;
};
