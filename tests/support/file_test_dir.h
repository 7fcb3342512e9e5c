// A scratch directory for the support tests that touch files: made fresh
// under the host's temporary directory for each test and removed after it,
// with helpers to put a file there and read one back. Names stay short, so
// that a host path fits the DOS layer's 64 characters.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

struct FileTestDir {
    std::filesystem::path root;

    FileTestDir() {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kx" + std::to_string(rd() % 100000000u));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~FileTestDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The host path of a name in the directory, as the DOS layer takes it.
    std::string name(const std::string& leaf) const { return (root / leaf).string(); }
    void put(const std::string& leaf, const std::string& bytes) const {
        std::ofstream out(root / leaf, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string get(const std::string& leaf) const {
        std::ifstream in(root / leaf, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has(const std::string& leaf) const { return std::filesystem::exists(root / leaf); }
};
