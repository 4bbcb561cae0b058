// A fuzz target's own temporary file: /tmp/<stem><pid><suffix>, one per process, removed when the
// process ends, so that a run leaves nothing behind in /tmp.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace vfuzz
{

inline std::string TempPath(const std::string& stem, const std::string& suffix = "")
{
    static std::mutex lock;
    static std::vector<std::string>* paths = nullptr;
    std::string path = "/tmp/" + stem + std::to_string(::getpid()) + suffix;
    std::lock_guard<std::mutex> guard(lock);
    if (paths == nullptr)
    {
        paths = new std::vector<std::string>();
        std::atexit(
            []
            {
                for (const std::string& p : *paths)
                    std::remove(p.c_str());
            });
    }
    paths->push_back(path);
    return path;
}

} // namespace vfuzz
