#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

// A fresh directory under the system's temporary folder, removed with its contents on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-imageio-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Writes `bytes` to a file of that name in the directory and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string filePath = (path / name).string();
        std::ofstream(filePath, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return filePath;
    }

    std::filesystem::path path;
};
