// The order of file names and what a list of names given by the user opens.
#include "ImageFolder.h"

#include "FileFixtures.h"
#include "FileNameBytes.h"
#include "StartupOptions.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>

namespace {

struct OrderCase {
    const char* before;
    const char* after;
};

TEST(NaturalOrder, DigitRunsCompareByValueLettersWithoutCaseAndTiesByExactText) {
    const OrderCase cases[] = {
        {"img2", "img10"},          // by value, not by character
        {"img9.jpg", "img10.jpg"},  // with an ending after the number
        {"IMG2", "img10"},          // letter case plays no part ...
        {"apple", "Banana"},        // ... also for the letters alone
        {"img007", "img8"},         // leading zeros do not make a number larger
        {"img9", "img010"},         //
        {"img08", "img8"},          // equal values: the exact text decides, so the order is total
        {"Photo.jpg", "photo.jpg"}, // equal but for case: the exact text decides
        {"img", "img1"},            // a prefix first
        {"a2b3", "a2b10"},          // several runs
        {"x99999999999999999999", "x100000000000000000000"}, // beyond any integer type
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " < " + c.after);
        EXPECT_TRUE(naturalLess(c.before, c.after));
        EXPECT_FALSE(naturalLess(c.after, c.before));
        EXPECT_FALSE(naturalLess(c.before, c.before));
    }
}

TEST(NaturalOrder, SortingGivesOneOrderWhateverTheStart) {
    const QStringList expected{"img1.jpg", "IMG02.jpg", "img2.jpg", "Img3.jpg", "img10.jpg", "img010b.jpg"};
    QStringList names = expected;
    std::sort(names.begin(), names.end());
    do {
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), naturalLess);
        ASSERT_EQ(sorted, expected) << names.join(' ').toStdString();
    } while (std::next_permutation(names.begin(), names.end()));
}

class ListImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath("sub/deeper");
        for (const char* name : {"img10.hdr", "img2.hdr", "IMG1.hdr", "sub/b.hdr", "sub/a10.hdr",
                                 "sub/a9.hdr", "sub/deeper/c.hdr"})
            fixtures::writeBytes(path(name), fixtures::uniformRadianceFile(2, 1, {128, 128, 128, 128}));
        fixtures::writeBytes(path("notes.txt"), "not an image\n");
        // An image without an ending is known by its content.
        fixtures::writeBytes(path("img3"), fixtures::uniformRadianceFile(2, 1, {128, 128, 128, 128}));
    }
    QString path(const QString& name) const { return QDir::cleanPath(folder.filePath(name)); }
    QStringList paths(const QStringList& names) const {
        QStringList result;
        for (const QString& name : names)
            result << path(name);
        return result;
    }

    QTemporaryDir folder;
};

struct ListingCase {
    const char* description;
    QStringList names; // inside the folder
    bool onlyNamed;
    QStringList files;
    int current;
    QStringList notFound;
};

TEST_F(ListImages, FoldersFilesAndMissingNames) {
    const QStringList all{"IMG1.hdr", "img2.hdr", "img3", "img10.hdr"};
    const ListingCase cases[] = {
        {"a folder: its images in natural order, not its subfolders'", {""}, false, all, 0, {}},
        {"one file: its folder, positioned on it", {"img3"}, false, all, 2, {}},
        {"one file, only the named", {"img3"}, true, {"img3"}, 0, {}},
        {"one unknown file: at its place in its folder's order",
         {"notes.txt"},
         false,
         {"IMG1.hdr", "img2.hdr", "img3", "img10.hdr", "notes.txt"},
         4,
         {}},
        {"several files: exactly those, as given",
         {"img10.hdr", "IMG1.hdr"},
         false,
         {"img10.hdr", "IMG1.hdr"},
         0,
         {}},
        {"a folder among files",
         {"img2.hdr", "sub"},
         false,
         {"img2.hdr", "sub/a9.hdr", "sub/a10.hdr", "sub/b.hdr"},
         0,
         {}},
        {"missing names are listed, the one existing file opens its folder",
         {"gone.hdr", "img2.hdr", "lost"},
         false,
         all,
         1,
         {"gone.hdr", "lost"}},
        {"only missing names", {"gone.hdr", "lost"}, false, {}, 0, {"gone.hdr", "lost"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.description);
        const ImageListing listing = listImages(paths(c.names), c.onlyNamed);
        QStringList files;
        for (const QString& file : listing.files)
            files << QDir::cleanPath(file);
        EXPECT_EQ(files.join('\n').toStdString(), paths(c.files).join('\n').toStdString());
        EXPECT_EQ(listing.current, c.current);
        EXPECT_EQ(listing.notFound, paths(c.notFound));
    }
}

TEST_F(ListImages, TheNamedFileKeepsTheNameItWasGiven) {
    // A relative name: the list holds the others by their full path and this one as given.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const ImageListing listing = listImages({"img2.hdr"}, false);
    QDir::setCurrent(cwd);
    ASSERT_EQ(listing.files.size(), 4);
    EXPECT_EQ(listing.current, 1);
    EXPECT_EQ(listing.files[1], "img2.hdr");
    EXPECT_EQ(QDir::cleanPath(listing.files[0]), path("IMG1.hdr"));
}

// A name that is not UTF-8, as the file system holds it: listed with its folder and opened when named on
// the command line, by its own bytes.
TEST_F(ListImages, NamesThatAreNotUtf8AreListedAndFoundByTheirBytes) {
    const std::string folderBytes = fileNameBytes(folder.path());
    const std::string latin1 = "caf\xe9.hdr";
    std::ofstream(folderBytes + "/" + latin1, std::ios::binary)
        << fixtures::uniformRadianceFile(2, 1, {128, 128, 128, 128});
    const QString expected = fileNameFromBytes(folderBytes + "/" + latin1);

    const ImageListing ofFolder = listImages({folder.path()}, false);
    EXPECT_TRUE(ofFolder.files.contains(expected)) << ofFolder.files.join('\n').toStdString();

    CommandLineRequest request;
    request.files = {folderBytes + "/" + latin1};
    const StartupOptions options = startupOptions(request);
    ASSERT_EQ(options.fileNames.size(), 1);
    EXPECT_EQ(fileNameBytes(options.fileNames.first()), folderBytes + "/" + latin1);
    const ImageListing named = listImages(options.fileNames, false);
    EXPECT_TRUE(named.notFound.isEmpty());
    ASSERT_GE(named.current, 0);
    EXPECT_EQ(fileNameBytes(named.files.value(named.current)), folderBytes + "/" + latin1);
    EXPECT_EQ(named.files.size(), 5); // the four images beside it and itself
}

} // namespace
