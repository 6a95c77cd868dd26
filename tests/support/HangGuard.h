#pragma once
// For a step that once never ended (a reader looping for ever on damaged input): while the guard
// lives, a watcher thread waits; when the step has not ended within the given seconds, the test
// program says which step hung and ends at once with exit code 3, instead of hanging the run (and
// growing until the machine runs out of memory). The limit is generous: it catches a hang, it
// measures nothing.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class HangGuard {
public:
    HangGuard(std::string aWhat, int aSeconds = 60)
        : FWhat(std::move(aWhat)), FWatcher([this, aSeconds] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (!FDoneCv.wait_for(lock, std::chrono::seconds(aSeconds), [this] { return FDone; })) {
                  std::fprintf(stderr, "HangGuard: \"%s\" did not end within %d s\n", FWhat.c_str(), aSeconds);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FDoneCv.notify_all();
        FWatcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FDoneCv;
    bool FDone = false;
    std::thread FWatcher;  // last: it starts once the other members exist
};

}  // namespace testsupport
