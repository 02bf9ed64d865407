// The layers of an OpenEXR file through the real widget: the Layer menu and the keys [ ] \ reach every
// part, layer and view, each drawn like the same values written as a plain RGB file; the choice is kept
// per image; a start layer (--layer) opens with it, and one the file lacks is said with its layers.
#include "ViewerTestWindow.h"

#include "ExrFileWriter.h"
#include "Texture.h"
#include "ViewerInputFixture.h"

#include <QMenu>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Twice as wide as high, with 1152 values in each channel.
constexpr int width = 48, height = 24;
// Both corners of an Imath box are part of it, so the last column is 47 and the last row 23.
const Imath::Box2i window({0, 0}, {width - 1, height - 1});
constexpr std::size_t pixelCount = std::size_t(width) * height;

// Writes two OpenEXR files with known values, keeps those values, and compares what the viewer
// draws from a layer with what it draws from a plain file built out of them.
class LayerMenu : public ViewerWindowTest {
protected:
    void SetUp() override {
        ViewerWindowTest::SetUp();
        // A skip or a fatal failure in the base class returns from that SetUp alone, so this one
        // has to stop by itself before it uses the viewer.
        if (IsSkipped() || HasFatalFailure()) return;
        viewer->onlyNamedFiles = true;
        // One unnamed part whose layers come from the channel names: albedo, beauty, and Z without
        // a prefix.
        writeParts(path("renderer.exr"), {{"", {"albedo.R", "albedo.G", "albedo.B", "beauty.R", "beauty.G",
                                                "beauty.B", "beauty.A", "Z"}}});
        // Four named parts. The part "diffuse" repeats its name as the channel prefix and gives
        // one layer called "diffuse", while "passes" holds two, "passes.albedo" and
        // "passes.glossy".
        writeParts(path("parts.exr"), {{"beauty", {"R", "G", "B"}},
                                       {"diffuse", {"diffuse.R", "diffuse.G", "diffuse.B"}},
                                       {"passes", {"albedo.R", "albedo.G", "albedo.B", "glossy.R", "glossy.G",
                                                   "glossy.B"}},
                                       {"depth", {"Z"}}});
    }

    struct PartChannels {
        std::string part;
        std::vector<std::string> channels;
    };
    // Every channel a smooth pattern of its own, with values over several stops.
    void writeParts(const QString& file, const std::vector<PartChannels>& parts) {
        std::vector<exrfixtures::Part> written;
        for (const PartChannels& part : parts) {
            exrfixtures::Layout layout;
            layout.type = Imf::FLOAT;
            layout.channels = part.channels;
            layout.dataWindow = layout.displayWindow = window;
            std::vector<float> interleaved;
            for (std::size_t i = 0; i < pixelCount; ++i)
                for (std::size_t c = 0; c < part.channels.size(); ++c) {
                    // values grows by one entry for each channel written, so seeds do not repeat:
                    // the eight channels of the first file get 0 to 7, and the next part starts at
                    // 8.
                    const double seed = double(values.size() + c);
                    const double x = double(i % width) / width, y = double(i / width) / height;
                    // The exponent stays between -5 and 5, as the sine term spans 8 and the row
                    // term 2. Values therefore run from about 1/32 to 32 and are never zero, which
                    // keeps them apart from a missing channel.
                    interleaved.push_back(float(std::exp2(4 * std::sin(3 * x + seed) + 2 * y - 1)));
                }
            for (std::size_t c = 0; c < part.channels.size(); ++c) {
                // Splits the interleaved values into one plane for each channel. Values are
                // appended, so a channel key must be written once; a second write would make its
                // plane twice as long.
                std::vector<float>& own = values[channelKey(file, part.part, part.channels[c])];
                for (std::size_t i = 0; i < pixelCount; ++i)
                    own.push_back(interleaved[i * part.channels.size() + c]);
            }
            written.push_back({part.part, layout, interleaved});
        }
        // A single part is written without its name, which is why the tests look up renderer.exr
        // with an empty part.
        if (written.size() == 1)
            exrfixtures::writeExr(file.toStdString(), written[0].layout, written[0].values);
        else
            exrfixtures::writeMultiPartExr(file.toStdString(), written);
    }
    // The key for one plane, such as the file's path followed by ":passes/albedo.R".
    static std::string channelKey(const QString& file, const std::string& part, const std::string& channel) {
        return file.toStdString() + ":" + part + "/" + channel;
    }

    // The frame of the shown image with the view and exposure reset, as a fresh load shows it.
    QImage shownFrame() {
        // The layer and its twin both pass through these settings, so a difference between their
        // frames cannot come from the view or the exposure.
        viewer->tonemapAction->setChecked(false);
        viewer->projection = 0;
        viewer->zoom = 0;
        viewer->setZoom(0);
        viewer->yaw = viewer->pitch = 0;
        viewer->exposure = 0;
        return frame();
    }

    // The frame of the same values as a plain RGB file: R, G, B as given, or one channel (or the
    // luminance of three) as grey.
    QImage twinFrame(const std::vector<std::vector<float>>& rgb, bool luminance) {
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < pixelCount; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                // A single plane is used for red, green and blue alike, which gives grey.
                const std::vector<float>& source = rgb[rgb.size() == 1 ? 0 : c];
                // The Rec. 709 luminance weights add up to 1, so a pixel with three equal values
                // keeps its value. This branch needs three planes.
                interleaved.push_back(luminance ? 0.2126f * rgb[0][i] + 0.7152f * rgb[1][i] + 0.0722f * rgb[2][i]
                                                : source[i]);
            }
        exrfixtures::Layout layout;
        layout.type = Imf::FLOAT;
        layout.dataWindow = layout.displayWindow = window;
        // The counter gives each twin a new name, twin0.exr, twin1.exr and so on, so no twin
        // overwrites an earlier one.
        const QString twin = path(QString("twin%1.exr").arg(twins++));
        exrfixtures::writeExr(twin.toStdString(), layout, interleaved);
        auto other = std::make_unique<RecordingViewer>();
        // The helpers work on the member viewer, so the new window takes its place while the
        // original waits in other. The second swap must be reached, or the test would go on with
        // the wrong window.
        std::swap(other, viewer);
        viewer->onlyNamedFiles = true;
        // The frames are compared pixel by pixel, so both windows need the same size.
        viewer->resize(other->size());
        viewer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        EXPECT_TRUE(loadAndWait({twin}));
        const QImage shown = shownFrame();
        std::swap(other, viewer);
        return shown;
    }

    // The shown layer and view drawn as the file's channels say.
    void expectShows(const QString& file, const std::string& part, const std::string& prefix,
                     const std::string& view) {
        SCOPED_TRACE(part + "/" + prefix + " " + view);
        const auto channel = [&](const std::string& own) {
            const auto found = values.find(channelKey(file, part, prefix.empty() ? own : prefix + "." + own));
            // A channel the file does not have counts as zeros, so it is expected to be drawn
            // black.
            return found == values.end() ? std::vector<float>(pixelCount, 0.0f) : found->second;
        };
        const QImage shown = shownFrame();
        // RGB and Y need the three colour planes. Any other view, such as Z or A, is one channel
        // shown as grey.
        const QImage expected = view == "RGB" || view == "Y"
                                    ? twinFrame({channel("R"), channel("G"), channel("B")}, view == "Y")
                                    : twinFrame({channel(view)}, false);
        // Frames of different sizes end the check here, before the exact comparison of their
        // pixels.
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected) << "the layer's frame differs from its twin's";
    }

    // The Layer menu's entries as it shows them when it opens.
    QList<QAction*> layerEntries() {
        // The signal is sent by hand, so the entries are brought up to date without opening the
        // menu.
        emit viewer->layerMenu->aboutToShow();
        return viewer->layerMenu->actions();
    }
    // Finds an entry by its whole text. A missing one is recorded as a failure and gives null, so
    // callers assert on the pointer before they trigger it.
    QAction* entry(const QString& text) {
        for (QAction* action : layerEntries())
            if (action->text() == text) return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    // What was written to the files, one plane for each channel, found by channelKey.
    std::map<std::string, std::vector<float>> values;
    int twins = 0;
};

TEST_F(LayerMenu, KeysStepThroughEveryPartAndLayerOfAMultiPartFile) {
    const QString file = path("parts.exr");
    ASSERT_TRUE(loadAndWait({file}));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"beauty", "RGB"}));
    // Starts with the layer after beauty and ends on beauty again, so the fifth press covers the
    // wrap at the end. An empty prefix means that the part's channels have plain names such as R
    // or Z.
    const struct {
        std::string name, part, prefix;
    } order[] = {{"diffuse", "diffuse", "diffuse"},
                 {"passes.albedo", "passes", "albedo"},
                 {"passes.glossy", "passes", "glossy"},
                 {"depth", "depth", ""},
                 {"beauty", "beauty", ""}};
    for (const auto& layer : order) {
        ASSERT_TRUE(sendKeyPress(*viewer, "]"));
        ASSERT_TRUE(waitForLoading(*viewer));
        ASSERT_TRUE(viewer->hasImage());
        EXPECT_EQ(viewer->currentTexture().shownLayer.layer, layer.name);
        // The depth part has no colour channels and is expected to open in its Z view.
        expectShows(file, layer.part, layer.prefix, layer.name == "depth" ? "Z" : "RGB");
    }
    // Back one, and the views of the layer shown.
    ASSERT_TRUE(sendKeyPress(*viewer, "["));
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"depth", "Z"}));
    EXPECT_TRUE(viewer->currentTexture().notes.at(0).find("layer \"depth\"") != std::string::npos);
}

TEST_F(LayerMenu, BackslashCyclesTheViewsAndTheChoiceIsKeptPerImage) {
    const QString renderer = path("renderer.exr"), parts = path("parts.exr");
    ASSERT_TRUE(loadAndWait({renderer, parts}));
    // Beauty is the default although albedo comes before it in the file.
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"beauty", "RGB"}));
    expectShows(renderer, "", "beauty", "RGB");
    // Six presses go once round the views and end on RGB, where the cycle began.
    for (const std::string view : {"Y", "R", "G", "B", "A", "RGB"}) {
        ASSERT_TRUE(sendKeyPress(*viewer, "\\", Qt::Key_Backslash));
        ASSERT_TRUE(waitForLoading(*viewer));
        EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"beauty", view}));
        // The two views drawn differently from a plain colour channel are compared as frames; for
        // the others the name is enough here.
        if (view == "Y" || view == "A") expectShows(renderer, "", "beauty", view);
    }
    // Another layer for this image; the next image keeps its own default, and coming back finds the
    // choice made here.
    ASSERT_TRUE(sendKeyPress(*viewer, "["));
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"albedo", "RGB"}));
    // The second image has to be shown and fully loaded before its layer is read, hence the two
    // waits here and after the step back.
    viewer->stepImage(1);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"beauty", "RGB"}));
    viewer->stepImage(-1);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"albedo", "RGB"}));
    expectShows(renderer, "", "albedo", "RGB");
}

TEST_F(LayerMenu, MenuListsEveryLayerAndTheViewsOfTheShownOne) {
    const QString renderer = path("renderer.exr");
    ASSERT_TRUE(loadAndWait({renderer}));
    QStringList texts;
    // Turns each entry into text, with "-" for a separator and " *" after a checked one, so one
    // comparison covers order, names and check marks.
    for (QAction* action : layerEntries())
        texts << (action->isSeparator() ? "-" : action->text() + (action->isChecked() ? " *" : ""));
    EXPECT_EQ(texts, (QStringList{"(no prefix)", "albedo", "beauty *", "-", "RGB colour *", "Y luminance",
                                  "Channel R as grey", "Channel G as grey", "Channel B as grey",
                                  "Channel A as grey"}));
    QAction* depth = entry("(no prefix)");
    ASSERT_NE(depth, nullptr);
    depth->trigger();
    ASSERT_TRUE(waitForLoading(*viewer));
    // The layer without a prefix has Z as its one channel, so choosing it also changes the view
    // from RGB to Z.
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"", "Z"}));
    expectShows(renderer, "", "", "Z");
    QAction* albedo = entry("albedo");
    ASSERT_NE(albedo, nullptr);
    albedo->trigger();
    ASSERT_TRUE(waitForLoading(*viewer));
    // The view entries belong to the layer being shown, so this one is looked up after albedo has
    // loaded.
    QAction* green = entry("Channel G as grey");
    ASSERT_NE(green, nullptr);
    green->trigger();
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"albedo", "G"}));
    expectShows(renderer, "", "albedo", "G");
    // Looked up again after loading, so the check marks are those of the layer and view now shown.
    EXPECT_TRUE(entry("Channel G as grey")->isChecked());
    EXPECT_TRUE(entry("albedo")->isChecked());
}

TEST_F(LayerMenu, StartLayerOpensWithItAndAMissingOneNamesTheLayersThere) {
    const QString renderer = path("renderer.exr");
    // The start layer may name a single channel: "beauty.A" opens layer beauty in view A. It has
    // to be set before the file is loaded.
    viewer->images.startLayer = {"beauty.A", {}};
    ASSERT_TRUE(loadAndWait({renderer}));
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->currentTexture().shownLayer, (LayerChoice{"beauty", "A"}));
    expectShows(renderer, "", "beauty", "A");

    viewer->images.startLayer = {"specular", {}};
    ASSERT_TRUE(loadAndWait({renderer}));
    // An unknown start layer leaves no image shown, not even the default layer, and the error
    // lists the layers in the order the menu has them.
    EXPECT_FALSE(viewer->hasImage());
    EXPECT_TRUE(viewer->images.shownError().contains(
        "No layer or channel 'specular' in '" + renderer + "'; its layers are: (no prefix), albedo, beauty"))
        << viewer->images.shownError().toStdString();
    // Empties the watcher of what the failed load may have shown.
    ModalBoxWatcher::instance().take();
}

} // namespace
