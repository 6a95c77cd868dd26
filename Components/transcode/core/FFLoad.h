#pragma once
// Run-time loading and binding of the FFmpeg libraries (dlopen by soname, dlsym per entry).
#include "platform/rtl/Types.h"
#include <QList>
#include <QMutexLocker>
#include <mutex>
#include <thread>

using TPathFileName = String;

// The first eight keep the order the components have always used; swResample and postProc are the
// libraries that today's FFmpeg split out (audio resampling, and a dependency of avfilter).
enum TLibrary { avCodec, avCore, avDevice, avFilter, avFormat, avUtil, swScale, myUtil, swResample, postProc };
constexpr int LibraryCount = 10;
using TLibraries = unsigned;
constexpr TLibraries LibSet(TLibrary l) { return 1u << unsigned(l); }
template <class... L>
constexpr TLibraries LibSet(TLibrary l, L... rest) { return LibSet(l) | LibSet(rest...); }

// Everything but avdevice; postproc because avfilter needs it loaded from the same folder first.
constexpr TLibraries EncoderLibraries =
    LibSet(avCodec, avCore, avFilter, avFormat, avUtil, swScale, myUtil, swResample, postProc);
// The decoder needs no filter graph.
constexpr TLibraries DecoderLibraries =
    LibSet(avCodec, avCore, avFormat, avUtil, swScale, myUtil, swResample);
constexpr TLibraries AllLibraries = (1u << LibraryCount) - 1;

struct TLibraryItem {
    TLibrary Lib;
    const char* Name;     // soname; empty for a library that no longer exists on its own
    bool SysLib;          // never searched in the library folder
    int Version;          // the headers' major version the bound library must have, -1: none
};

class TFFLoader {
public:
    ~TFFLoader();
    bool Load(TLibrary ALibrary);
    bool Load(TLibraries ALibraries);
    bool Loaded(TLibrary ALibrary) const;
    bool Loaded(TLibraries ALibraries) const;
    void Unload(TLibrary ALibrary);
    void Unload(TLibraries ALibraries);

    String LastErrMsg() const { return FLastErrMsg; }
    TPathFileName LibraryPath() const { return FLibraryPath; }
    void SetLibraryPath(const TPathFileName& v) { FLibraryPath = v; }
    bool InstallLogger() const { return FInstallLogger; }
    void SetInstallLogger(bool v) { FInstallLogger = v; }

    // The file name a library is loaded by ("libavcodec.so.59").
    static String LibraryFileName(TLibrary ALibrary);
    static const TLibraryItem& Item(TLibrary ALibrary);

private:
    bool Fixup(TLibrary lib, const String& fileName, const String& shownName, void* handle);
    void Unfix(TLibrary lib);

    struct TLibraryStatus {
        void* Handle = nullptr;
        bool Fixuped = false;
    };
    TLibraryStatus FStatus[LibraryCount];
    String FLastErrMsg;
    TPathFileName FLibraryPath;
    bool FInstallLogger = true;
};

// The process-wide loader.
TFFLoader& FFLoader();

// Loads a library: folder + file name when that file exists, else the bare name through the
// system's search. Answers the handle or null with the loader's text in AError.
void* LoadLibraryInFolder(const String& AFolder, const String& AFileName, String& AError);

// Entry binding: raises Exception("Load function %s@%s error: %s") when a required entry is absent.
void* BindFunction(const String& ALibFileName, void* AHandle, const char* AName, bool AOptional = false);
// The same for a data entry: answers its address; "Load variable %s@%s error: %s" when absent.
void* BindVariable(const String& ALibFileName, void* AHandle, const char* AName, bool AOptional = false);

// Threads that perform blocking FFmpeg I/O register a test here; FFmpeg's interrupt callback asks it.
using TInterruptProc = bool (*)(void* ASender);
class TInterruptCB {
public:
    void Add(std::thread::id AThreadID, void* ASender, TInterruptProc AInterrupt);
    void Remove(std::thread::id AThreadID, void* ASender, TInterruptProc AInterrupt);
    bool Interrupt(std::thread::id AThreadID);
    void Clear();
    int Count();

    struct Entry {
        std::thread::id ThreadID;
        void* Sender;
        TInterruptProc Proc;
    };
    // Enters the registry's lock and answers its list, which stays the caller's until UnlockList.
    QList<Entry>& LockList();
    void UnlockList();

private:
    std::mutex FLock;  // not QMutex: ThreadSanitizer sees it
    QList<Entry> FList;
};

TInterruptCB& InterruptRegistry();

// Given to every format context this subsystem opens as its AVIOInterruptCB.
int InterruptCallback(void* AOpaque);
