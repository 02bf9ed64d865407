#include "AppInfo.h"
#include "HelpAboutText.h"
#include "ViewerWidget.h"

#include "ModalBoxWatcher.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString website = websiteUrl;
const QString link = "<a href=\"" + website + "\">" + website.mid(website.indexOf("://") + 3) + "</a>";

const QString expectedHelp =
    "<html><style type=\"text/css\">table td {padding-right: 10px;}</style><body>"
    "<h3>Kestrova Viewer Help</h3>" +
    link +
    "<table><tr/>"
    "<tr><th colspan=\"2\" align=\"left\">Basic panorama viewing</th></tr>"
    "<tr><td>Open image</td><td>press <b>o</b> or use drag&amp;drop</td></tr>"
    "<tr><td>Look around</td><td>press left mouse button and move mouse</td></tr>"
    "<tr><td>Zoom in or out</td><td>use mouse wheel, or press <b>+</b>&nbsp;or&nbsp;<b>-</b></td></tr>"
    "<tr><td>Toggle full screen mode</td><td>press <b>f</b></td></tr>"
    "<tr><td>Quit</td><td>press <b>q</b> or <b>ESC</b></td></tr>"
    "<tr/>"
    "<tr><th colspan=\"2\" align=\"left\">For HDR images only:</th></tr>"
    "<tr><td>Adjust brightness</td><td>press right mouse button and use mouse wheel, or press "
    "<b>,</b>&nbsp;or&nbsp;<b>.</b></td></tr>"
    "<tr><td>Toggle tone-mapping</td><td>press <b>t</b></td></tr>"
    "<tr/>"
    "<tr><th colspan=\"2\" align=\"left\">Other keyboard commands</th></tr>"
    "<tr><td>Toggle image info</td><td>press <b>i</b></td></tr>"
    "<tr><td>Toggle projection</td><td>press <b>p</b></td></tr>"
    "<tr><td>Display color channel</td><td>press <b>r</b>, <b>g</b>, <b>b</b></td></tr>"
    "<tr><td>Reset color channels</td><td>press <b>c</b></td></tr>"
    "<tr><td>Show pixel values under the pointer</td><td>press <b>v</b></td></tr>"
    "<tr><td>Copy the pixel values</td><td>press <b>Ctrl+C</b></td></tr>"
    "</table></body></html>";

QString glString(GLenum name) {
    return QString::fromUtf8(reinterpret_cast<const char*>(glGetString(name)));
}

class HelpAbout : public ::testing::Test {
protected:
    void SetUp() override {
        ModalBoxWatcher::instance().take();
        widget.resize(320, 200);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    void TearDown() override {
        runningFromSelfExtractor = false;
        ModalBoxWatcher::instance().take();
    }
    ShownDialog showOne(void (ViewerWidget::*slot)()) {
        (widget.*slot)();
        std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? ShownDialog{} : shown[0];
    }
    ViewerWidget widget;
};

TEST(HelpAboutText, WebsiteLinkShowsTheAddressWithoutScheme) {
    EXPECT_TRUE(website.startsWith("http"));
    EXPECT_EQ(websiteLink(), link);
    EXPECT_FALSE(link.contains(">http"));
}

TEST_F(HelpAbout, HelpBoxShowsTheDocumentWhetherOrNotSelfExtracting) {
    for (bool selfExtractor : {false, true}) {
        runningFromSelfExtractor = selfExtractor;
        const ShownDialog shown = showOne(&ViewerWidget::showHelp);
        EXPECT_EQ(shown.className, "QMessageBox");
        EXPECT_EQ(shown.title, "Help");
        EXPECT_EQ(shown.icon, QMessageBox::Information);
        EXPECT_EQ(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(shown.parent.data(), &widget);
        EXPECT_EQ(shown.text.toStdString(), expectedHelp.toStdString());
    }
}

TEST_F(HelpAbout, AboutBoxWithAndWithoutSelfExtractor) {
    widget.makeCurrent();
    const QString renderer = glString(GL_RENDERER);
    const QString version = glString(GL_VERSION);
    ASSERT_FALSE(renderer.isEmpty());
    ASSERT_FALSE(version.isEmpty());

    const QString glInfo = "<br><br>OpenGL Info:<br>" + renderer + "<br>" + version + "<br><br>";
    const ShownDialog normal = showOne(&ViewerWidget::showAbout);
    EXPECT_EQ(normal.title, "About");
    EXPECT_EQ(normal.parent.data(), &widget);
    EXPECT_EQ(
        normal.text.toStdString(),
        ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580" + glInfo + link + "</center>").toStdString());

    runningFromSelfExtractor = true;
    const ShownDialog packaged = showOne(&ViewerWidget::showAbout);
    EXPECT_EQ(packaged.text.toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br/>stand-alone application" + glInfo +
               link + "<br/>Distribute freely!</center>")
                  .toStdString());
}

TEST(HelpAboutText, MissingDriverStringsKeepTheLineBreaks) {
    EXPECT_EQ(aboutText(false, "", "").toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br><br>OpenGL Info:<br><br><br><br>" +
               link + "</center>")
                  .toStdString());
    EXPECT_EQ(aboutText(false, "R<&>", "").toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br><br>OpenGL "
               "Info:<br>R&lt;&amp;&gt;<br><br><br>" +
               link + "</center>")
                  .toStdString());
}

} // namespace
