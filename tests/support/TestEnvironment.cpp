// Linked into every test program: before main runs, the process gets a home, XDG folders and a
// runtime folder of the build's own, the offscreen platform and the browser engine's flags for
// running as root. So a test never touches the real home folder, whether CTest or a person runs it.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {
void makeFolder(const std::string& path, mode_t mode)
{
    // Parents first: the test home may not exist yet on a fresh build.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    }
    ::chmod(path.c_str(), mode);
}

const bool environmentReady = [] {
    const std::string home = QUILLORY_TEST_HOME;
    makeFolder(home + "/.config", 0755);
    makeFolder(home + "/xdg-dirs", 0755);
    makeFolder(home + "/run", 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home + "/xdg-dirs").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QUILLORY_SOURCE_DIR", QUILLORY_TEST_SOURCE_DIR, 1);
    ::setenv("QUILLORY_PROGRAM_DIR", QUILLORY_TEST_PROGRAM_DIR, 1);
    return true;
}();
}  // namespace
