// The batch mode's progress goes to standard error when that is a terminal, and leaves the line clear
// when done, with the figures and the error lines where they belong.
#include "BatchRun.h"

#include "FileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string readAvailable(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

TEST(BatchProgress, CountsTheFilesOnATerminal) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BatchRequest request;
    for (const char* name : {"a.hdr", "b.hdr", "c.hdr"}) {
        fixtures::writeBytes(folder.filePath(name),
                             fixtures::uniformRadianceFile(32, 16, {128, 128, 128, 129}));
        request.names.push_back(folder.filePath(name).toStdString());
    }
    request.names.push_back(folder.filePath("missing.hdr").toStdString());
    request.budgetBytes = std::size_t(1) << 20;
    request.threads = 1;

    int terminal = -1, terminalSide = -1;
    ASSERT_EQ(openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
    std::FILE* errors = fdopen(terminalSide, "w");
    std::FILE* output = std::tmpfile();
    ASSERT_TRUE(errors && output);
    EXPECT_EQ(runBatch(request, output, errors), 1);
    std::fclose(errors);
    const std::string shown = readAvailable(terminal);
    close(terminal);
    std::rewind(output);
    std::string lines;
    for (int c; (c = std::fgetc(output)) != EOF;)
        lines += char(c);
    std::fclose(output);

    for (const char* count : {"1 of 4 files", "2 of 4 files", "3 of 4 files"})
        EXPECT_NE(shown.find(count), std::string::npos) << count << " in: " << shown;
    EXPECT_NE(shown.find("missing.hdr"), std::string::npos) << shown;
    // Cleared at the end: nothing after the last erase but the error line, which comes last.
    const std::size_t lastErase = shown.rfind("\r\033[K");
    ASSERT_NE(lastErase, std::string::npos);
    EXPECT_EQ(shown.find(" of 4 files", lastErase), std::string::npos) << shown;
    // The figures go to the output alone: the header and a line per readable file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    EXPECT_EQ(lines.find(" of 4 files"), std::string::npos);
}

} // namespace
