#include "RawPreviewPipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

// Both ends close on exec; the children get only the ends duplicated onto their standard streams.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    int releaseRead() {
        const int fd = read;
        read = -1;
        return fd;
    }
};

// Starts argv[0] (looked up in PATH) with the given descriptors as standard input and output; the
// standard error stream is inherited. Returns -1 when the command cannot be started.
pid_t spawn(const std::vector<std::string>& arguments, int input, int output) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // A writer whose reader has gone must die of SIGPIPE even if this process ignores the signal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? pid : -1;
}

} // namespace

std::string rawFileArgument(const std::string& fileName) {
    return !fileName.empty() && fileName[0] == '-' ? "./" + fileName : fileName;
}

RawPreviewPipe::ChildProcess::~ChildProcess() {
    if (pid <= 0) return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

RawPreviewPipe::ChildProcess& RawPreviewPipe::ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));
        pid = other.pid;
        other.pid = -1;
    }
    return *this;
}

RawPreviewPipe::RawPreviewPipe(const std::string& fileName) {
    Pipe preview; // dcraw -> djpeg: the embedded JPEG
    Pipe decoded; // djpeg -> this process: the PNM image
    dcraw = ChildProcess(spawn({"dcraw", "-e", "-c", rawFileArgument(fileName)}, -1, preview.write));
    preview.closeWrite();
    djpeg = ChildProcess(spawn({"djpeg", "-fast", "-ppm", "-scale", "1/8"}, preview.read, decoded.write));
    // Only the children hold these ends now, so each reader sees the end of its stream when its
    // writer exits, and a writer whose reader is gone gets SIGPIPE instead of blocking.
    preview.closeRead();
    decoded.closeWrite();
    output.reset(fdopen(decoded.read, "rb"));
    if (!output) throw std::system_error(errno, std::generic_category(), "fdopen");
    decoded.releaseRead();
}

RawPreviewPipe::~RawPreviewPipe() = default;

std::string missingRawPreviewCommand() {
    const char* path = std::getenv("PATH");
    const std::string directories = path ? path : "/usr/bin:/bin";
    const auto found = [&](const std::string& command) {
        for (std::size_t start = 0;;) {
            const std::size_t end = directories.find(':', start);
            std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
            if (directory.empty()) directory = ".";
            if (::access((directory + "/" + command).c_str(), X_OK) == 0) return true;
            if (end == std::string::npos) return false;
            start = end + 1;
        }
    };
    for (const char* command : {"dcraw", "djpeg"})
        if (!found(command)) return command;
    return {};
}
