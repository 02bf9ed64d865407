// --help, -h and --version: which arguments ask for them, what they print, and that the viewer
// answers without a display; the manual page written from the same table.
#include "CommandLineHelp.h"
#include "FileFixtures.h"
#include "ManPage.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

enum class Answer { none, help, version };

struct ArgumentsCase {
    std::vector<const char*> arguments; // after the program name
    Answer expected;
};

std::optional<std::string> answerFor(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "viewer");
    return informationAnswer(static_cast<int>(arguments.size()), arguments.data(), "9.8.7");
}

TEST(InformationAnswer, OnlyTheExactOptionInFirstPlaceIsAnswered) {
    const std::vector<ArgumentsCase> cases = {
        {{"--help"}, Answer::help},
        {{"-h"}, Answer::help},
        {{"--version"}, Answer::version},
        {{"--help", "pano.hdr"}, Answer::help},
        {{"--version", "--help"}, Answer::version},
        {{}, Answer::none},
        {{"pano.hdr"}, Answer::none},
        // Later arguments are file names, as a later -f is.
        {{"pano.hdr", "--help"}, Answer::none},
        {{"-f", "--help"}, Answer::none},
        {{"/f", "--version"}, Answer::none},
        // Compared case-sensitively and in full.
        {{"--Help"}, Answer::none},
        {{"-H"}, Answer::none},
        {{"--VERSION"}, Answer::none},
        {{"--help=all"}, Answer::none},
        {{"-help"}, Answer::none},
        {{"--"}, Answer::none},
        {{"./--help"}, Answer::none},
        {{"/h"}, Answer::none},
    };
    for (const ArgumentsCase& c : cases) {
        std::ostringstream name;
        for (const char* argument : c.arguments)
            name << '[' << argument << ']';
        SCOPED_TRACE(name.str());
        const std::optional<std::string> answer = answerFor(c.arguments);
        switch (c.expected) {
        case Answer::none:
            EXPECT_FALSE(answer);
            break;
        case Answer::help:
            EXPECT_EQ(answer.value_or(""), helpText());
            break;
        case Answer::version:
            EXPECT_EQ(answer.value_or(""), "Kestrova Viewer 9.8.7\n");
            break;
        }
    }
}

TEST(HelpText, ShowsUsageEveryHelpEntryAndTheSettingsFileWithinEightyColumns) {
    const std::string text = helpText();
    EXPECT_EQ(text.rfind("Usage: kestrova-viewer [-f | /f] [FILE...]\n", 0), 0u) << text;
    EXPECT_NE(text.find("--help | -h | --version"), std::string::npos);
    EXPECT_NE(text.find("~/.config/Kestrova/Kestrova Viewer.conf"), std::string::npos);
    for (const UsageSection& section : commandLineUsage().sections) {
        const bool titled = text.find("\n" + std::string(section.title) + ":\n") != std::string::npos;
        EXPECT_EQ(titled, section.inHelp) << section.title;
        if (!section.inHelp) continue;
        for (const UsageEntry& entry : section.entries) {
            EXPECT_NE(text.find("\n  " + std::string(entry.term)), std::string::npos) << entry.term;
            // The first word of the description, wherever the line was broken.
            const std::string_view firstWord = entry.description.substr(0, entry.description.find(' '));
            EXPECT_NE(text.find(firstWord), std::string::npos) << entry.description;
        }
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing space: " << line;
    }
    EXPECT_EQ(text.back(), '\n');
}

TEST(ManPage, HasEverySectionAndEntryAndManReadsItWithoutWarnings) {
    const std::string page = manPage(commandLineUsage(), "9.8.7");
    EXPECT_EQ(page.rfind(".TH KESTROVA-VIEWER 1 \"\" \"Kestrova Viewer 9.8.7\"", 0), 0u) << page;
    EXPECT_NE(page.find(".SH SYNOPSIS\n.B kestrova-viewer\n[\\-f | /f] [FILE...]\n"), std::string::npos)
        << page;
    // Options are written with minus signs, keys that are control characters at a line start are not.
    EXPECT_NE(page.find("\\fB\\-h, \\-\\-help\\fR\nPrint this help and exit.\n"), std::string::npos) << page;
    EXPECT_NE(page.find(".SH \"EXIT STATUS\"\n"), std::string::npos);
    EXPECT_NE(page.find(".SH \"ENVIRONMENT\"\n.TP\n\\fBUSE_ARRAY_TEXTURE\\fR\n"), std::string::npos);

    if (QStandardPaths::findExecutable("man").isEmpty()) GTEST_SKIP() << "man is not installed";
    QTemporaryDir directory;
    QFile file(directory.filePath("kestrova-viewer.1"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.data(), static_cast<qint64>(page.size()));
    file.close();
    // The check lintian makes: groff's warnings while formatting the page.
    const ProgramResult man =
        runProgram("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", file.fileName()});
    ASSERT_TRUE(man.finished);
    EXPECT_EQ(man.exitCode, 0);
    EXPECT_EQ(man.standardError.toStdString(), "");
}

TEST(ViewerCommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    struct Case {
        const char* argument;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"--help", helpText()}, {"-h", helpText()}, {"--version", "Kestrova Viewer 2.0.3580\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramResult result =
            runProgram(KESTROVA_VIEWER_EXECUTABLE, {c.argument}, environmentWithoutDisplay());
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput.toStdString(), c.expected);
        EXPECT_EQ(result.standardError.toStdString(), "");
    }
}

TEST(ViewerCommandLine, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QProcess process;
    process.setProcessEnvironment(environmentWithoutDisplay());
    process.setStandardOutputFile("/dev/full");
    process.start(KESTROVA_VIEWER_EXECUTABLE, {"--version"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
}

// A file literally named --help is an image like any other when named by a path.
TEST(ViewerCommandLine, AFileNamedLikeAnOptionOpensThroughItsPath) {
    if (const auto missing = missingDisplayTools()) {
        if (std::getenv("CI")) FAIL() << missing->toStdString();
        GTEST_SKIP() << missing->toStdString();
    }
    QTemporaryDir directory;
    const QColor colour(200, 40, 90);
    fixtures::writeUniformJpeg(directory.filePath("--help"), 64, 32, colour);

    ViewerOnDisplay viewer(KESTROVA_VIEWER_EXECUTABLE, {"./--help"}, {directory.path(), {}});
    expectShowsColourThenQuits(viewer, "^\\./--help - 64 x 32$", colour);
}

} // namespace
