// Captures what a piece of code writes to standard output or standard error,
// at the level the library writes (file descriptors on POSIX, the standard
// handles on Windows), through a temporary file.
#ifndef TESTS_BASE_CAPTURE_OUTPUT_H
#define TESTS_BASE_CAPTURE_OUTPUT_H

#include <stdio.h>

#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// output: 1 standard output, 2 standard error.
inline std::string captureOutput(int output, const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    std::string text;
#ifdef _WIN32
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "qox", 0, path);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    DWORD which = output == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE saved = GetStdHandle(which);
    SetStdHandle(which, file);
    body();
    SetStdHandle(which, saved);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    DeleteFileA(path);
#else
    FILE *file = tmpfile();
    int saved = dup(output);
    dup2(fileno(file), output);
    body();
    dup2(saved, output);
    close(saved);
    rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
#endif
    return text;
}

#endif
