// scratch_dir.h - a fresh temporary folder per test, removed afterwards,
// and small helpers to put and get file contents with the C++ library (an
// oracle independent of the code under test).
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define QOXC_TEST_PID _getpid()
#else
#include <unistd.h>
#define QOXC_TEST_PID getpid()
#endif

namespace qoxc_test {

class ScratchDir {
public:
    ScratchDir()
    {
        static std::atomic<int> counter{0};
        root_ = std::filesystem::temp_directory_path() /
                ("qoxc-h6a-" + std::to_string(QOXC_TEST_PID) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // A path below the folder, written with "/" separators.
    std::string path(const std::string &name = "") const
    {
        std::string base = root_.generic_string();
        return name.empty() ? base : base + "/" + name;
    }

private:
    std::filesystem::path root_;
};

inline void putFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string getFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wine runs our Windows build but keeps no access lists on files.
inline bool runningUnderWine()
{
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Deterministic bytes, different for different seeds.
inline std::string patternBytes(size_t length, unsigned seed)
{
    std::string bytes(length, '\0');
    unsigned x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

}  // namespace qoxc_test
