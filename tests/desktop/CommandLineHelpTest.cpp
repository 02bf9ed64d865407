// The command line: options anywhere before "--", file URIs, --help and --version and errors answered
// without a display; the manual page and the README's key table written from the same tables.
#include "CommandLineHelp.h"
#include "CommandLine.h"
#include "FileFixtures.h"
#include "ImageFormats.h"
#include "KeyBindings.h"
#include "ManPage.h"
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Takes a vector so that a test can write its arguments as a braced list. The views aren't copied
// into strings here, so the characters they point to have to outlive the call; the literals in the
// table below do.
ParsedCommandLine parse(const std::vector<std::string_view>& arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, HelpVersionAndErrorsAnywhereBeforeTheEndOfOptions) {
    using Action = CommandLineRequest::Action;
    struct Case {
        // Views onto string literals, which live as long as the program, so the table may hold
        // them without owning any text.
        std::vector<std::string_view> arguments;
        Action action;
        // Empty where the arguments are accepted. A rejected command line keeps the action view,
        // so the action alone can't tell an error from a plain request to open files; the error
        // text has to be compared too.
        std::string error;
    };
    // The order inside a row matters. In {"-f", "--version", "--help"} the reader accepts -f,
    // answers at --version and doesn't reach --help. For "--foo=3" the error names only the part
    // before the equals sign, whereas "--help=all" names a known option, so the complaint is about
    // its value.
    const std::vector<Case> cases = {
        {{"--help"}, Action::help, ""},
        {{"-h"}, Action::help, ""},
        {{"--version"}, Action::version, ""},
        {{"pano.hdr", "--help"}, Action::help, ""},
        {{"-f", "--version", "--help"}, Action::version, ""},
        {{}, Action::view, ""},
        {{"pano.hdr"}, Action::view, ""},
        {{"--", "--help"}, Action::view, ""},
        {{"./--help"}, Action::view, ""},
        {{"--foo"}, Action::view, "unknown option '--foo'"},
        {{"pano.hdr", "-reverse"}, Action::view, "unknown option '-reverse'"},
        {{"--Help"}, Action::view, "unknown option '--Help'"},
        {{"-H"}, Action::view, "unknown option '-H'"},
        {{"--foo=3"}, Action::view, "unknown option '--foo'"},
        {{"--help=all"}, Action::view, "option '--help' takes no value"},
        // The first problem or answer ends the reading.
        {{"--foo", "--help"}, Action::view, "unknown option '--foo'"},
        {{"--help", "--foo"}, Action::help, ""},
    };
    for (const Case& c : cases) {
        // Brackets keep the argument boundaries visible in a failure: {"pano.hdr", "--help"}
        // becomes [pano.hdr][--help], and the row without arguments gives an empty name.
        std::string name;
        for (const std::string_view argument : c.arguments)
            name += "[" + std::string(argument) + "]";
        SCOPED_TRACE(name);
        const ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.request.action, c.action);
        EXPECT_EQ(parsed.error, c.error);
    }
    // The bare error gains the program's name in front and a second line pointing to --help. The
    // runs of the real program further down expect this same text on standard error.
    EXPECT_EQ(
        commandLineErrorText("kestrova-viewer", "unknown option '--foo'"),
        "kestrova-viewer: unknown option '--foo'\nTry 'kestrova-viewer --help' for more information.\n");
}

TEST(CommandLine, FileUrisNameTheirLocalFiles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"file:///tmp/a.hdr", "/tmp/a.hdr"},
        {"file://localhost/tmp/a%20b.hdr", "/tmp/a b.hdr"},
        {"file:///tmp/%C3%BC%25.jpg", "/tmp/\xc3\xbc%.jpg"},
        {"file:///tmp/bad%zz%2", "/tmp/bad%zz%2"},
        {"file://host/tmp/a.hdr", "file://host/tmp/a.hdr"},
        {"file://", "file://"},
        {"/tmp/file:///x", "/tmp/file:///x"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(localFileArgument(argument), expected) << argument;
}

TEST(HelpText, ShowsUsageEveryHelpEntryAndTheSettingsFileWithinEightyColumns) {
    const std::string text = helpText();
    // rfind with position 0 can match only at the very start, so this checks a prefix without
    // searching the whole text.
    EXPECT_EQ(text.rfind("Usage: kestrova-viewer [OPTION]... [FILE]...\n", 0), 0u) << text;
    EXPECT_NE(text.find("--help | --version"), std::string::npos);
    // Where to report bugs and the home page close it; developer details stay in the manual.
    const std::string ending =
        "\nReport bugs to: " KESTROVA_SUPPORT_EMAIL "\nKestrova Viewer home page: <" KESTROVA_WEBSITE ">\n";
    // The min keeps the start of the substring in range. Were the text shorter than the ending,
    // the unsigned subtraction would wrap and substr would throw; this way the comparison simply
    // fails and shows the text.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending);
    for (const char* detail : {"viewer.frag", "lib/kestrova-viewer", "USE_ARRAY_TEXTURE", "KESTROVA_"})
        EXPECT_EQ(text.find(detail), std::string::npos) << detail;
    // Every format of the table, with its endings, in the formats line.
    std::string unwrapped = text;
    // The formats line may be wrapped in the middle of an entry. Each newline becomes one space,
    // which is what the entry built below has between its words; an indented continuation line
    // would leave extra spaces and not match.
    std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
    for (const ImageFormat& format : imageFormats()) {
        // Endings are stored without their dot, so a format named X with the endings a and b is
        // looked for as "X .a .b".
        std::string entry = format.name;
        for (const std::string& suffix : format.endings)
            entry += " ." + suffix;
        EXPECT_NE(unwrapped.find(entry), std::string::npos) << entry;
    }
    // Every binding of the table, keys and mouse.
    for (const KeyBinding& binding : keyBindings())
        EXPECT_NE(text.find("\n  " + joinedKeys(binding)), std::string::npos) << joinedKeys(binding);
    EXPECT_NE(text.find("~/.config/Kestrova/Kestrova Viewer.conf"), std::string::npos);
    for (const UsageSection& section : commandLineUsage().sections) {
        // The newline on both sides requires the title to stand alone on its line, so the same
        // word inside a description doesn't count.
        const bool titled = text.find("\n" + std::string(section.title) + ":\n") != std::string::npos;
        // Checked in both directions: a section marked for the help must be there, and one that
        // isn't must be absent.
        EXPECT_EQ(titled, section.inHelp) << section.title;
        if (!section.inHelp) continue;
        for (const UsageEntry& entry : section.entries) {
            // Entries start a line with an indent of two spaces, so a term mentioned within
            // another description doesn't satisfy this.
            EXPECT_NE(text.find("\n  " + std::string(entry.term)), std::string::npos) << entry.term;
            // The first word of the description, wherever the line was broken.
            const std::string_view firstWord = entry.description.substr(0, entry.description.find(' '));
            // A description of one word has no space; find then returns npos and substr takes the
            // whole of it.
            EXPECT_NE(text.find(firstWord), std::string::npos) << entry.description;
        }
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Counts bytes, not characters, so a letter of two UTF-8 bytes uses up two of the 79.
        EXPECT_LE(line.size(), 79u) << line;
        // The test for an empty line has to come first, since back() on an empty string is
        // undefined.
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing space: " << line;
    }
    // getline yields the same lines with or without a final newline, so the loop above can't
    // notice a missing one.
    EXPECT_EQ(text.back(), '\n');
}

// The environment variables the program's sources read.
std::set<std::string> environmentVariablesRead() {
    // A set, so a variable read in several places counts once when the caller checks the size.
    std::set<std::string> names;
    // Finds only names written as a literal in the call itself, in capitals and underscores; a
    // name with a digit or one passed through a constant goes unseen. The pattern isn't anchored,
    // so std::getenv and qgetenv match as well. The raw string needs its own delimiter because the
    // pattern contains a closing parenthesis followed by a quote.
    const QRegularExpression reading(R"re((?:getenv|environment\.contains)\("([A-Z_]+)"\))re");
    for (const char* folder : {"Viewer", "imageio", "libglutil", "formatstring"}) {
        // Without the Subdirectories flag only files directly in the folder are read, so sources
        // in a nested folder would need an entry of their own in the list.
        QDirIterator files(QString(KESTROVA_SOURCE_DIR) + "/" + folder, {"*.cpp", "*.h"}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            QRegularExpressionMatchIterator matches = reading.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                names.insert(matches.next().captured(1).toStdString());
        }
    }
    return names;
}

TEST(ManPage, HasEverySectionEntryEnvironmentVariableAndManReadsItWithoutWarnings) {
    // Version and date are passed in, so the title line can be compared with fixed values whatever
    // the real version or day.
    const std::string page = manPage(commandLineUsage(), "9.8.7", "2026-01-31");
    EXPECT_EQ(page.rfind(".TH KESTROVA-VIEWER 1 \"2026-01-31\" \"Kestrova Viewer 9.8.7\"", 0), 0u) << page;
    EXPECT_NE(page.find(".SH SYNOPSIS\n.B kestrova-viewer\n[OPTION]... [FILE]...\n"), std::string::npos)
        << page;
    // Options are written with minus signs, keys that are control characters at a line start are not.
    EXPECT_NE(page.find("\\fB\\-h, \\-\\-help\\fR\nPrint this help and exit.\n"), std::string::npos) << page;
    for (const char* section :
         {"EXIT STATUS", "ENVIRONMENT", "FORMATS", "KEYS", "MOUSE", "REPORTING BUGS", "SEE ALSO"})
        EXPECT_NE(page.find(".SH \"" + std::string(section) + "\"\n"), std::string::npos) << section;
    EXPECT_NE(page.find(".BR xdg-mime (1) ,\n"), std::string::npos);
    const std::size_t environment = page.find(".SH \"ENVIRONMENT\"");
    // Cuts out the text from this heading to the next one. The search starts one character later
    // so as not to find the same heading again; if no section follows, the length is huge and
    // substr stops at the end of the page.
    const std::string environmentSection =
        page.substr(environment, page.find(".SH", environment + 1) - environment);
    const std::set<std::string> read = environmentVariablesRead();
    // Guards the loop below against passing on nothing, as it would if the folders weren't found
    // or the pattern no longer matched the way variables are read.
    EXPECT_GE(read.size(), 5u);
    for (const std::string& name : read)
        EXPECT_NE(environmentSection.find("\\fB" + name + "\\fR"), std::string::npos) << name;
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes)
            EXPECT_NE(page.find(type), std::string::npos) << type;

    // Placed after the checks of the text, so those still count on a machine without man.
    if (QStandardPaths::findExecutable("man").isEmpty()) GTEST_SKIP() << "man is not installed";
    QTemporaryDir directory;
    QFile file(directory.filePath("kestrova-viewer.1"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.data(), static_cast<qint64>(page.size()));
    // Closing writes out the buffered text; man, a separate process, could otherwise read an
    // incomplete page.
    file.close();
    // The check lintian makes: groff's warnings while formatting the page.
    const ProgramResult man =
        runProgram("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", file.fileName()});
    ASSERT_TRUE(man.finished);
    EXPECT_EQ(man.exitCode, 0);
    // Warnings go to standard error and needn't change the exit status, so only an empty standard
    // error shows that there were none.
    EXPECT_EQ(man.standardError.toStdString(), "");
}

TEST(ViewerCommandLine, AnswersAndErrorsWithoutADisplay) {
    const std::string version = "kestrova-viewer (Kestrova Viewer) 2.0.3580\nCopyright (C) 2026 Kestrova.\n";
    struct Case {
        QStringList arguments;
        QStringList environment; // NAME=value, added to an environment without a display
        int status;
        std::string output; // expected standard output; for the version its first lines
        std::string error;  // expected standard error
    };
    // Status 0 is an answer, 2 a mistake in the command line and 1 a display that can't be opened.
    // The first six rows also run without a display, so they show that arguments are dealt with
    // before one is needed.
    const std::vector<Case> cases = {
        {{"--help"}, {}, 0, helpText(), ""},
        {{"-h"}, {}, 0, helpText(), ""},
        {{"a.hdr", "--help"}, {}, 0, helpText(), ""},
        {{"--version"}, {}, 0, version, ""},
        {{"--foo"},
         {},
         2,
         "",
         "kestrova-viewer: unknown option '--foo'\nTry 'kestrova-viewer --help' for more information.\n"},
        {{"a.hdr", "-style", "x"},
         {},
         2,
         "",
         "kestrova-viewer: unknown option '-style'\nTry 'kestrova-viewer --help' for more information.\n"},
        {{"a.hdr"}, {}, 1, "", "kestrova-viewer: cannot open display: DISPLAY is not set\n"},
        // A display named but not there: no display server listens on such a number.
        {{"a.hdr"}, {"DISPLAY=:4095"}, 1, "", "kestrova-viewer: cannot open display ':4095'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " " + c.environment.join(' ').toStdString());
        // Built anew for each case, so a DISPLAY added for one row can't reach another.
        QProcessEnvironment environment = environmentWithoutDisplay();
        // Splits at the first equals sign only: "DISPLAY=:4095" gives DISPLAY and ":4095", and a
        // value could contain further equals signs.
        for (const QString& assignment : c.environment)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        const ProgramResult result = runProgram(KESTROVA_VIEWER_EXECUTABLE, c.arguments, environment);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.status);
        EXPECT_EQ(result.standardOutput.toStdString().substr(0, c.output == version ? version.size()
                                                                                    : std::string::npos),
                  c.output);
        EXPECT_EQ(result.standardError.toStdString(), c.error);
    }
}

TEST(ViewerCommandLine, AnAnswerThatCannotBeWrittenIsReportedWithStatusOne) {
    // Writing to this device always fails with "no space left", which gives a reliable write error
    // without filling a disk.
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char* argument : {"--version", "--help"}) {
        QProcess process;
        process.setProcessEnvironment(environmentWithoutDisplay());
        // Has to be set before start(), because the redirection is made when the process is
        // launched.
        process.setStandardOutputFile("/dev/full");
        process.start(KESTROVA_VIEWER_EXECUTABLE, {argument});
        ASSERT_TRUE(process.waitForFinished(30000));
        // The exit code checked next means something only if the process ended by itself and
        // didn't crash.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << argument;
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "kestrova-viewer: write error: No space left on device\n")
            << argument;
    }
}

// A file literally named --help is an image like any other when named by a path.
TEST(ViewerCommandLine, AFileNamedLikeAnOptionOpensThroughItsPath) {
    if (const auto missing = missingDisplayTools()) {
        // On CI a missing tool fails the test, since a skip there could go unnoticed; elsewhere it
        // only skips.
        if (std::getenv("CI")) FAIL() << missing->toStdString();
        GTEST_SKIP() << missing->toStdString();
    }
    QTemporaryDir directory;
    const QColor colour(200, 40, 90);
    fixtures::writeUniformJpeg(directory.filePath("--help"), 64, 32, colour);

    // The argument is relative, so the directory that holds the file is passed along with it.
    ViewerOnDisplay viewer(KESTROVA_VIEWER_EXECUTABLE, {"./--help"}, {directory.path(), {}});
    expectShowsColourThenQuits(viewer, "^--help - 64 x 32$", colour);
}

// After "--", a name like one of the toolkit's own options is a file; a file:// URI names its file.
TEST(ViewerCommandLine, FilesAfterTheEndOfOptionsAndFileUrisOpen) {
    if (const auto missing = missingDisplayTools()) {
        if (std::getenv("CI")) FAIL() << missing->toStdString();
        GTEST_SKIP() << missing->toStdString();
    }
    QTemporaryDir directory;
    const QColor colour(60, 200, 90);
    // Both images have the same colour, so the name and size in the window title are what tells
    // them apart.
    fixtures::writeUniformJpeg(directory.filePath("-style"), 64, 32, colour);
    fixtures::writeUniformJpeg(directory.filePath("my pano.jpg"), 32, 16, colour);
    {
        // --only: the one file, not the folder's other image.
        ViewerOnDisplay viewer(KESTROVA_VIEWER_EXECUTABLE, {"--only", "--", "-style"}, {directory.path(), {}});
        // A title that ends after the size, with no position such as 1/2, shows that the second
        // image was left out.
        expectShowsColourThenQuits(viewer, "^-style - 64 x 32$", colour);
    }
    const QString uri = QUrl::fromLocalFile(directory.filePath("my pano.jpg")).toString(QUrl::FullyEncoded);
    // Makes sure the space really was encoded; otherwise the run below would pass without any
    // decoding.
    ASSERT_TRUE(uri.contains("%20"));
    // Named alone, the file opens with the other image of its folder, positioned on it (2 of 2).
    ViewerOnDisplay viewer(KESTROVA_VIEWER_EXECUTABLE, {uri});
    expectShowsColourThenQuits(viewer, "^my pano\\.jpg - 32 x 16 - 2/2$", colour);
}

// The README's table of keys and mouse is the program's table.
TEST(Readme, KeyTableIsTheBindingsTable) {
    QFile readme(QString(KESTROVA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const std::string text = readme.readAll().toStdString();
    // The newlines around the table make it start and end on whole lines. On failure the message
    // prints the table ready to be copied into the README.
    EXPECT_NE(text.find("\n" + keyBindingsMarkdown() + "\n"), std::string::npos)
        << "the README's key table should read:\n"
        << keyBindingsMarkdown();
}

} // namespace
