/*
 * Checks the help and about texts both as plain strings and as the boxes the viewer widget opens
 * with them. The expected strings are rebuilt here from the website address, the key binding table
 * and the driver's OpenGL strings, then compared with the text functions' results. For the boxes,
 * the fixture shows a real widget, calls one of its slots and takes from ModalBoxWatcher what was
 * shown. The watcher's record and the runningFromSelfExtractor flag outlive a single test, so the
 * fixture clears them around each one.
 */
#include "AppInfo.h"
#include "HelpAboutText.h"
#include "KeyBindings.h"
#include "ViewerWidget.h"

#include "ModalBoxWatcher.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString website = websiteUrl;
const QString link = "<a href=\"" + website + "\">" + website.mid(website.indexOf("://") + 3) + "</a>";

// Every binding of the table is a row of the help box, with each of its keys in bold.
void expectEveryBinding(const QString& help) {
    for (const KeyBinding& binding : keyBindings()) {
        QStringList keys;
        for (const std::string_view key : binding.keys)
            keys << "<b>" + QString::fromStdString(std::string(key)).toHtmlEscaped() + "</b>";
        // The whole row is matched as one string, so the order of the keys, the ", " between them
        // and the HTML escaping all count: a key "<" has to appear as "<b>&lt;</b>".
        const QString row = "<tr><td>" + keys.join(", ") + "</td><td>" +
                            QString::fromStdString(std::string(binding.action)).toHtmlEscaped() +
                            "</td></tr>";
        EXPECT_TRUE(help.contains(row)) << row.toStdString();
    }
    // Keys the old box left out.
    for (const char* key : {"<b>s</b>", "<b>a</b>", "<b>0</b>", "<b>R</b>", "<b>u</b>", "<b>y</b>",
                            "<b>F11</b>", "<b>right drag</b>", "<b>&lt;</b>"})
        EXPECT_TRUE(help.contains(key)) << key;
}

// Needs a current OpenGL context. Without one glGetString gives null, which becomes an empty
// QString here.
QString glString(GLenum name) {
    return QString::fromUtf8(reinterpret_cast<const char*>(glGetString(name)));
}

class HelpAbout : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops boxes recorded earlier, which would otherwise be counted by showOne.
        ModalBoxWatcher::instance().take();
        widget.resize(320, 200);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    void TearDown() override {
        // The flag is global, and TearDown also runs after a failed assertion, so the next test
        // starts with it off.
        runningFromSelfExtractor = false;
        ModalBoxWatcher::instance().take();
    }
    ShownDialog showOne(void (ViewerWidget::*slot)()) {
        (widget.*slot)();
        std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        // EXPECT, since ASSERT can't be used in a function that returns a value. The test goes on
        // after a failure, so the next line guards against an empty list.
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

// The help is a scrolling text in a box that fits the screen: the mouse section and the OK button are
// always within reach.
TEST_F(HelpAbout, HelpBoxShowsTheDocumentWithinTheScreenWhetherOrNotSelfExtracting) {
    expectEveryBinding(helpText());
    EXPECT_TRUE(helpText().startsWith("<html>") && helpText().contains(link)) << helpText().toStdString();
    const QRect screen = widget.screen()->availableGeometry();
    for (bool selfExtractor : {false, true}) {
        runningFromSelfExtractor = selfExtractor;
        const ShownDialog shown = showOne(&ViewerWidget::showHelp);
        EXPECT_EQ(shown.className, "QDialog");
        EXPECT_EQ(shown.title, "Help");
        EXPECT_EQ(shown.parent.data(), &widget);
        EXPECT_TRUE(screen.contains(shown.geometry))
            << shown.geometry.width() << " x " << shown.geometry.height() << " at " << shown.geometry.x()
            << ", " << shown.geometry.y() << " on a screen of " << screen.width() << " x " << screen.height();
        EXPECT_TRUE(shown.text.contains("Mouse") && shown.text.contains("right click")) << shown.text.toStdString();
    }
}

TEST_F(HelpAbout, AboutBoxWithAndWithoutSelfExtractor) {
    // The strings read next must come from the widget's own context, as the box is compared with
    // them.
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

    // Packaged, the text gains a line after the version and another after the link; the rest stays
    // the same.
    runningFromSelfExtractor = true;
    const ShownDialog packaged = showOne(&ViewerWidget::showAbout);
    EXPECT_EQ(packaged.text.toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br/>stand-alone application" + glInfo +
               link + "<br/>Distribute freely!</center>")
                  .toStdString());
}

TEST(HelpAboutText, MissingDriverStringsKeepTheLineBreaks) {
    // Each empty string still keeps its own break: one after "Info:", one after the renderer and
    // two after the version make four in a row.
    EXPECT_EQ(aboutText(false, "", "").toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br><br>OpenGL Info:<br><br><br><br>" +
               link + "</center>")
                  .toStdString());
    // Driver strings are escaped, so "<", "&" and ">" show as characters and can't act as markup.
    EXPECT_EQ(aboutText(false, "R<&>", "").toStdString(),
              ("<center><h4>Kestrova Viewer</h4>Version: 2.0.3580<br><br>OpenGL "
               "Info:<br>R&lt;&amp;&gt;<br><br><br>" +
               link + "</center>")
                  .toStdString());
}

} // namespace
