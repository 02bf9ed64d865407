// A stream buffer that reads an open file by position: what an istream over it reads, where it says it
// is, and that several of them read one descriptor independently.
#include "FileStream.h"

#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <istream>

namespace {

constexpr std::size_t bufferBytes = 64 * 1024; // the buffer's size
constexpr std::size_t fileBytes = 3 * bufferBytes + 123;

// No period that divides the buffer size, so a byte read from the wrong offset shows.
char byteAt(std::size_t offset) {
    return char((offset * 7 + offset / 251) & 0xFF);
}

std::string expectedBytes(std::size_t from, std::size_t count) {
    std::string bytes;
    for (std::size_t i = from; i < from + count; ++i)
        bytes += byteAt(i);
    return bytes;
}

class PositionalReadBufferTest : public ::testing::Test {
protected:
    std::string read(std::istream& in, std::size_t count) {
        std::string bytes(count, '\0');
        in.read(bytes.data(), std::streamsize(count));
        bytes.resize(std::size_t(in.gcount()));
        return bytes;
    }

    TemporaryDirectory directory;
    const std::string path = directory.write("data.bin", expectedBytes(0, fileBytes));
    const FileDescriptor file{path};
};

TEST_F(PositionalReadBufferTest, ReadsAndTellsAcrossTheBufferBoundary) {
    PositionalReadBuffer buffer(file.get());
    std::istream in(&buffer);
    EXPECT_EQ(read(in, 10), expectedBytes(0, 10));
    in.ignore(bufferBytes - 16);
    EXPECT_EQ(in.tellg(), std::streamoff(bufferBytes - 6));
    EXPECT_EQ(read(in, 12), expectedBytes(bufferBytes - 6, 12)) << "six bytes buffered, six read anew";
    EXPECT_EQ(in.tellg(), std::streamoff(bufferBytes + 6));
    EXPECT_EQ(in.get(), (unsigned char)byteAt(bufferBytes + 6)) << "tellg keeps the place";
    // Byte by byte over the next boundary.
    in.seekg(2 * bufferBytes - 3);
    for (std::size_t at = 2 * bufferBytes - 3; at < 2 * bufferBytes + 3; ++at)
        ASSERT_EQ(in.get(), (unsigned char)byteAt(at)) << at;
}

TEST_F(PositionalReadBufferTest, SeeksFromEveryOrigin) {
    PositionalReadBuffer buffer(file.get());
    std::istream in(&buffer);
    in.seekg(100000);
    EXPECT_EQ(read(in, 4), expectedBytes(100000, 4));
    in.seekg(-20, std::ios::cur);
    EXPECT_EQ(in.tellg(), std::streamoff(99984));
    EXPECT_EQ(read(in, 4), expectedBytes(99984, 4));
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), std::streamoff(fileBytes));
    in.seekg(-5, std::ios::end);
    EXPECT_EQ(read(in, 100), expectedBytes(fileBytes - 5, 5)) << "a short read at the end";
    EXPECT_TRUE(in.eof());
    in.clear();
    in.seekg(7, std::ios::beg);
    EXPECT_EQ(read(in, 3), expectedBytes(7, 3));
    in.seekg(-11, std::ios::cur);
    EXPECT_TRUE(in.fail()) << "before the start";
}

// Reads of a buffer's size or more go straight to the caller's memory, after what the buffer holds.
TEST_F(PositionalReadBufferTest, LargeReadsAfterBufferedBytes) {
    PositionalReadBuffer buffer(file.get());
    std::istream in(&buffer);
    EXPECT_EQ(read(in, 1000), expectedBytes(0, 1000));
    EXPECT_EQ(read(in, 2 * bufferBytes + 77), expectedBytes(1000, 2 * bufferBytes + 77));
    EXPECT_EQ(in.tellg(), std::streamoff(2 * bufferBytes + 1077));
    EXPECT_EQ(read(in, 10), expectedBytes(2 * bufferBytes + 1077, 10)) << "and small reads go on from there";
    in.seekg(0);
    EXPECT_EQ(read(in, fileBytes + 10), expectedBytes(0, fileBytes)) << "a large read up to the end";
    EXPECT_TRUE(in.eof());
}

TEST_F(PositionalReadBufferTest, StartsAtTheGivenOffset) {
    PositionalReadBuffer buffer(file.get(), 70000);
    std::istream in(&buffer);
    EXPECT_EQ(in.tellg(), std::streamoff(70000));
    EXPECT_EQ(read(in, 5), expectedBytes(70000, 5));
}

// Two buffers on one descriptor, read in turns, each from its own place; the descriptor's own offset is
// never moved.
TEST_F(PositionalReadBufferTest, BuffersOnOneDescriptorReadIndependently) {
    PositionalReadBuffer upperBuffer(file.get());
    PositionalReadBuffer lowerBuffer(file.get(), 150000);
    std::istream upper(&upperBuffer);
    std::istream lower(&lowerBuffer);
    std::size_t upperAt = 0, lowerAt = 150000;
    for (const std::size_t count : {std::size_t(3), bufferBytes - 1, std::size_t(9), bufferBytes + 5}) {
        ASSERT_EQ(read(upper, count), expectedBytes(upperAt, count));
        upperAt += count;
        const std::size_t lowerCount = std::min(count, fileBytes - lowerAt);
        ASSERT_EQ(read(lower, lowerCount), expectedBytes(lowerAt, lowerCount));
        lowerAt += lowerCount;
    }
    EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR), 0);
}

TEST(FileDescriptor, OpensAndClosesTheFile) {
    TemporaryDirectory directory;
    int fd = -1;
    {
        const FileDescriptor file(directory.write("a.bin", "abc"));
        fd = file.get();
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "not inherited by the raw preview's commands";
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed";
    const std::string missing = (directory.path / "missing.bin").string();
    try {
        FileDescriptor file(missing);
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file '" + missing + "': No such file or directory");
    }
}

} // namespace
