#pragma once
// What every benchmark prints and measures the same way: the machine's load beside its figures,
// medians, and a child process's wall and CPU time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bench {

// "load 12.3 10.1 9.8 on 8 cores": the figures of a shared machine mean little without it.
inline std::string LoadText()
{
    double a = 0, b = 0, c = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) != 3)
            a = b = c = -1;
        std::fclose(f);
    }
    char text[96];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %u cores", a, b, c, std::thread::hardware_concurrency());
    return text;
}

inline void PrintLoad(const char* when)
{
    std::printf("machine %s: %s\n", when, LoadText().c_str());
    std::fflush(stdout);
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double CpuSeconds(const rusage& ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The calling process's CPU time so far (all its threads).
inline double SelfCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return CpuSeconds(ru);
}

// Starts a program without a shell; -1 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

struct ChildResult {
    bool ok = false;
    double cpu = 0;        // user + system seconds of the child
    double maxRssMb = 0;
};

// Waits for a child and says whether it exited with 0, with its CPU time and peak memory.
inline ChildResult Wait(pid_t pid)
{
    ChildResult r;
    int status = 0;
    rusage ru{};
    if (pid <= 0 || wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.cpu = CpuSeconds(ru);
    r.maxRssMb = double(ru.ru_maxrss) / 1024;
    return r;
}

}  // namespace bench
