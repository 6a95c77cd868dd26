/*
 * Opens the FFmpeg shared libraries at run time and fills the ff:: function pointers through which
 * they are called. TFFLoader::Load opens a library, lets Fixup check its major version and bind
 * its entries, then runs the steps that need those entries; Unload undoes this, and FStatus holds
 * the handle and bound flag of each library in between. Sets are loaded in LoadOrder and unloaded
 * in reverse. Separately, TInterruptCB keeps a locked list of callbacks keyed by thread, which
 * InterruptCallback consults to tell a blocking operation whether to give up.
 */
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "platform/rtl/SysUtils.h"
#include <QFileInfo>
#include <dlfcn.h>

// The pointer's type is taken from the global declaration of the same name, so a call through ff::
// is checked against the FFmpeg headers. It stays null until Fixup binds it.
#define FF_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
namespace ff {
FF_AVUTIL_ENTRIES(FF_DEFINE_ENTRY)
FF_SWRESAMPLE_ENTRIES(FF_DEFINE_ENTRY)
FF_SWSCALE_ENTRIES(FF_DEFINE_ENTRY)
FF_POSTPROC_ENTRIES(FF_DEFINE_ENTRY)
FF_AVCODEC_ENTRIES(FF_DEFINE_ENTRY)
FF_AVFORMAT_ENTRIES(FF_DEFINE_ENTRY)
FF_AVFILTER_ENTRIES(FF_DEFINE_ENTRY)
FF_AVDEVICE_ENTRIES(FF_DEFINE_ENTRY)
}
#undef FF_DEFINE_ENTRY

namespace {

// Sonames of FFmpeg 5.1 (Debian 12). avcore was folded into avutil long ago: its entry has no file
// and counts as loaded once requested. myUtil is the C runtime, part of every Linux process.
const TLibraryItem LibraryTable[LibraryCount] = {
    {avCodec, "libavcodec.so.59", false, LIBAVCODEC_VERSION_MAJOR},
    {avCore, "", false, -1},
    {avDevice, "libavdevice.so.59", false, LIBAVDEVICE_VERSION_MAJOR},
    {avFilter, "libavfilter.so.8", false, LIBAVFILTER_VERSION_MAJOR},
    {avFormat, "libavformat.so.59", false, LIBAVFORMAT_VERSION_MAJOR},
    {avUtil, "libavutil.so.57", false, LIBAVUTIL_VERSION_MAJOR},
    {swScale, "libswscale.so.6", false, LIBSWSCALE_VERSION_MAJOR},
    {myUtil, "libc.so.6", true, -1},
    {swResample, "libswresample.so.4", false, LIBSWRESAMPLE_VERSION_MAJOR},
    {postProc, "libpostproc.so.56", false, LIBPOSTPROC_VERSION_MAJOR},
};

// Dependency order: loading a library by full path from the folder first makes the libraries that
// need it bind to that copy rather than to one found by the system's search.
const TLibrary LoadOrder[LibraryCount] = {avUtil, swResample, swScale, postProc, avCodec,
                                          avFormat, avFilter, avDevice, avCore, myUtil};

// Null means the library has no version entry to ask, and Fixup then skips the version check.
const char* VersionEntry(TLibrary lib)
{
    switch (lib) {
    case avCodec: return "avcodec_version";
    case avDevice: return "avdevice_version";
    case avFilter: return "avfilter_version";
    case avFormat: return "avformat_version";
    case avUtil: return "avutil_version";
    case swScale: return "swscale_version";
    case swResample: return "swresample_version";
    case postProc: return "postproc_version";
    default: return nullptr;
    }
}

// When BindFunction throws, the assignment is not reached and var keeps its former value.
template <class T>
void Bind(T& var, const String& file, void* handle, const char* name)
{
    var = reinterpret_cast<T>(BindFunction(file, handle, name));
}

// dlerror clears the message as it returns it, so this must be called once, straight after the
// failing call.
String DlErrorText()
{
    const char* e = dlerror();
    return e ? String::fromLocal8Bit(e) : String("unknown error");
}

} // namespace

// Expands only where locals named fileName and handle exist, as in Fixup; #name turns the entry
// into the symbol text to look up.
#define FF_BIND_ENTRY(name) Bind(ff::name, fileName, handle, #name);
#define FF_UNBIND_ENTRY(name) ff::name = nullptr;

// Built on first use and destroyed at process exit, which is when the destructor unloads the
// libraries.
TFFLoader& FFLoader()
{
    static TFFLoader loader;
    return loader;
}

TFFLoader::~TFFLoader()
{
    // Process shut-down: every library goes, the log callback first.
    Unload(AllLibraries);
}

// The table is indexed by the enum value, so its rows must stay in the enum's order.
const TLibraryItem& TFFLoader::Item(TLibrary ALibrary) { return LibraryTable[ALibrary]; }

String TFFLoader::LibraryFileName(TLibrary ALibrary) { return String::fromLatin1(LibraryTable[ALibrary].Name); }

// A file present in AFolder is final: if it fails to open, the result is null and the system's
// search is not tried. Only a file absent from the folder falls through to that search. AError is
// written on failure alone.
void* LoadLibraryInFolder(const String& AFolder, const String& AFileName, String& AError)
{
    // Unlike the Windows loader this never touches the working folder or PATH: both are
    // process-wide (a race with every other thread) and neither steers the Linux loader.
    void* h = nullptr;
    if (!AFolder.isEmpty()) {
        String full = AFolder;
        if (!full.endsWith('/'))
            full += '/';
        full += AFileName;
        if (QFileInfo::exists(full)) {
            // RTLD_NOW makes an unresolved function fail here instead of at its first call;
            // RTLD_LOCAL keeps the symbols out of the global scope, so entries are looked up
            // through the handle.
            h = dlopen(QFile::encodeName(full).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!h)
                AError = DlErrorText();
            return h;
        }
    }
    h = dlopen(QFile::encodeName(AFileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        AError = DlErrorText();
    return h;
}

namespace {
// One entry by its name; AMessage (entry, library, reason) when a required one is absent.
void* BindEntry(const String& ALibFileName, void* AHandle, const char* AName, bool AOptional, const String& AMessage)
{
    // Drops any older error, so the text reported below belongs to this lookup.
    dlerror();
    void* p = dlsym(AHandle, AName);
    // An absent optional entry is answered as null, which the caller has to test.
    if (!p && !AOptional)
        throw Exception(AMessage.arg(String::fromLatin1(AName), ALibFileName, DlErrorText()));
    return p;
}
} // namespace

void* BindFunction(const String& ALibFileName, void* AHandle, const char* AName, bool AOptional)
{
    return BindEntry(ALibFileName, AHandle, AName, AOptional, QStringLiteral("Load function %1@%2 error: %3"));
}

void* BindVariable(const String& ALibFileName, void* AHandle, const char* AName, bool AOptional)
{
    return BindEntry(ALibFileName, AHandle, AName, AOptional, QStringLiteral("Load variable %1@%2 error: %3"));
}

// Answers True or throws. A throw partway leaves the entries bound so far in place; Load then
// clears them through Unfix. shownName, with its folder, serves the version message, while
// fileName serves the entry messages.
bool TFFLoader::Fixup(TLibrary lib, const String& fileName, const String& shownName, void* handle)
{
    // The version is checked before anything else is bound, so a library of another major
    // version never has its entries called through our headers' types.
    if (const char* ve = VersionEntry(lib)) {
        auto ver = reinterpret_cast<unsigned (*)()>(BindFunction(fileName, handle, ve));
        unsigned v = ver();
        // The major version sits above the low 16 bits: a v of 3932160 (60 << 16) gives 60 and is
        // refused where the table holds 59.
        if (int(AV_VERSION_MAJOR(v)) != LibraryTable[lib].Version)
            throw Exception(QStringLiteral("Load library %1 error: %2")
                                .arg(shownName,
                                     QStringLiteral("version %1.%2.%3 found, major version %4 expected")
                                         .arg(AV_VERSION_MAJOR(v)).arg(AV_VERSION_MINOR(v))
                                         .arg(AV_VERSION_MICRO(v)).arg(LibraryTable[lib].Version)));
    }
    switch (lib) {
    case avUtil: FF_AVUTIL_ENTRIES(FF_BIND_ENTRY) break;
    case swResample: FF_SWRESAMPLE_ENTRIES(FF_BIND_ENTRY) break;
    case swScale: FF_SWSCALE_ENTRIES(FF_BIND_ENTRY) break;
    case postProc: FF_POSTPROC_ENTRIES(FF_BIND_ENTRY) break;
    case avCodec: FF_AVCODEC_ENTRIES(FF_BIND_ENTRY) break;  // codecs register themselves since 4.0
    case avFormat: FF_AVFORMAT_ENTRIES(FF_BIND_ENTRY) break; // formats too: no av_register_all
    case avFilter: FF_AVFILTER_ENTRIES(FF_BIND_ENTRY) break; // filters too: no avfilter_register_all
    case avDevice:
        // Binding comes first because the registration is called through a pointer this list sets.
        FF_AVDEVICE_ENTRIES(FF_BIND_ENTRY)
        ff::avdevice_register_all();
        break;
    default: break;
    }
    return true;
}

// Works equally on a partly bound library, since it sets each pointer to null whatever it held.
void TFFLoader::Unfix(TLibrary lib)
{
    switch (lib) {
    case avUtil: FF_AVUTIL_ENTRIES(FF_UNBIND_ENTRY) break;
    case swResample: FF_SWRESAMPLE_ENTRIES(FF_UNBIND_ENTRY) break;
    case swScale: FF_SWSCALE_ENTRIES(FF_UNBIND_ENTRY) break;
    case postProc: FF_POSTPROC_ENTRIES(FF_UNBIND_ENTRY) break;
    case avCodec: FF_AVCODEC_ENTRIES(FF_UNBIND_ENTRY) break;
    case avFormat: FF_AVFORMAT_ENTRIES(FF_UNBIND_ENTRY) break;
    case avFilter: FF_AVFILTER_ENTRIES(FF_UNBIND_ENTRY) break;
    case avDevice: FF_AVDEVICE_ENTRIES(FF_UNBIND_ENTRY) break;
    default: break;
    }
}

namespace {
// FFmpeg 5.1 serialises codec opening itself and has no lock-manager hook (av_lockmgr_register
// is gone): there is nothing to install.
void CodecLockManager() {}
} // namespace

// Handle and Fixuped are tested separately, so a call for a library already loaded skips opening
// and binding, yet still runs the steps at the end. On failure the reason is in FLastErrMsg and
// neither handle nor bound entries remain.
bool TFFLoader::Load(TLibrary ALibrary)
{
    const TLibraryItem& item = LibraryTable[ALibrary];
    TLibraryStatus& st = FStatus[ALibrary];
    if (item.Name[0] == '\0') {
        // avcore: its entries live in avutil today.
        st.Fixuped = true;
        return true;
    }
    String file = LibraryFileName(ALibrary);
    // A system library ignores FLibraryPath and is left to the system's search.
    String folder = (!FLibraryPath.isEmpty() && !item.SysLib) ? FLibraryPath : String();
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    if (!st.Handle) {
        String err;
        void* h = LoadLibraryInFolder(folder, file, err);
        if (!h) {
            FLastErrMsg = QStringLiteral("Load library %1 error: %2").arg(folder + file, err);
            return false;
        }
        st.Handle = h;
    }
    if (!st.Fixuped) {
        try {
            st.Fixuped = Fixup(ALibrary, file, folder + file, st.Handle);
        } catch (const Exception& e) {
            FLastErrMsg = e.Message();
            Unfix(ALibrary);
            st.Fixuped = false;
        }
    }
    if (!st.Fixuped) {
        // The pointers were cleared before this, so none is left aimed into the closed library,
        // and a later Load starts from the beginning.
        dlclose(st.Handle);
        st.Handle = nullptr;
        return false;
    }
    if (ALibrary == avCodec)
        CodecLockManager();
    // Needs avutil's entries bound. FInstallLogger is read at this moment, so changing it later
    // has no effect until avUtil is loaded again.
    if (ALibrary == avUtil && FInstallLogger)
        FFLogger()->InstallAVLogCallback();
    if (ALibrary == avFormat)
        RegisterUnicodeProtocol();
    return true;
}

// All or nothing: if avUtil loads and avCodec then fails, both are unloaded, as is any member of
// the set that was loaded before the call. Libraries outside the set are not added, even when a
// member depends on them.
bool TFFLoader::Load(TLibraries ALibraries)
{
    Q_ASSERT_X(ALibraries != 0, "TFFLoader::Load", "empty library set");
    // The assertion above vanishes in builds without Qt's debug checks; this throw remains.
    if (ALibraries == 0)
        throw Exception("Assertion failed: empty library set");
    for (TLibrary lib : LoadOrder) {
        if (!(ALibraries & LibSet(lib)))
            continue;
        if (!Load(lib)) {
            String msg = FLastErrMsg;
            Unload(ALibraries);
            FLastErrMsg = msg;
            return false;
        }
    }
    return true;
}

bool TFFLoader::Loaded(TLibrary ALibrary) const
{
    const TLibraryItem& item = LibraryTable[ALibrary];
    // An entry without a file never gets a handle, so its flag alone decides.
    if (item.Name[0] == '\0')
        return FStatus[ALibrary].Fixuped;
    return FStatus[ALibrary].Handle && FStatus[ALibrary].Fixuped;
}

// True only when every member is loaded. An empty set throws, as it would otherwise count as
// loaded.
bool TFFLoader::Loaded(TLibraries ALibraries) const
{
    if (ALibraries == 0)
        throw Exception("Assertion failed: empty library set");
    for (int i = 0; i < LibraryCount; ++i)
        if ((ALibraries & LibSet(TLibrary(i))) && !Loaded(TLibrary(i)))
            return false;
    return true;
}

// Pointers are cleared before the library is closed. A second call finds neither flag nor handle
// and does nothing.
void TFFLoader::Unload(TLibrary ALibrary)
{
    TLibraryStatus& st = FStatus[ALibrary];
    if (st.Fixuped) {
        // Our callback must not outlive the library that calls it.
        if (ALibrary == avUtil && ff::av_log_set_callback && ff::av_log_default_callback)
            ff::av_log_set_callback(ff::av_log_default_callback);
        Unfix(ALibrary);
        st.Fixuped = false;
    }
    if (st.Handle) {
        dlclose(st.Handle);
        st.Handle = nullptr;
    }
}

void TFFLoader::Unload(TLibraries ALibraries)
{
    if (ALibraries == 0)
        throw Exception("Assertion failed: empty library set");
    // Reverse dependency order: a library goes before the ones it needs.
    for (int i = LibraryCount - 1; i >= 0; --i)
        if (ALibraries & LibSet(LoadOrder[i]))
            Unload(LoadOrder[i]);
}

// A repeated registration is ignored, so a single Remove is enough to undo it.
void TInterruptCB::Add(std::thread::id AThreadID, void* ASender, TInterruptProc AInterrupt)
{
    QMutexLocker l(&FLock);
    for (const Entry& e : FList)
        if (e.ThreadID == AThreadID && e.Sender == ASender && e.Proc == AInterrupt)
            return;
    FList.append({AThreadID, ASender, AInterrupt});
}

// All three values must match those given to Add; without a match nothing happens.
void TInterruptCB::Remove(std::thread::id AThreadID, void* ASender, TInterruptProc AInterrupt)
{
    QMutexLocker l(&FLock);
    for (int i = 0; i < FList.size(); ++i)
        if (FList[i].ThreadID == AThreadID && FList[i].Sender == ASender && FList[i].Proc == AInterrupt) {
            FList.removeAt(i);
            return;
        }
}

// Only the first entry of the thread is asked, the earliest added; a thread without one is not
// interrupted. Proc runs with FLock held, so a Remove on another thread waits for it to return,
// and a slow Proc delays the other threads' checks.
bool TInterruptCB::Interrupt(std::thread::id AThreadID)
{
    QMutexLocker l(&FLock);
    for (const Entry& e : FList)
        if (e.ThreadID == AThreadID)
            return e.Proc(e.Sender);
    return false;
}

void TInterruptCB::Clear()
{
    QMutexLocker l(&FLock);
    FList.clear();
}

int TInterruptCB::Count()
{
    QMutexLocker l(&FLock);
    return FList.size();
}

// Returns with FLock still held: the same thread must call UnlockList, and must not use the
// reference afterwards.
QList<TInterruptCB::Entry>& TInterruptCB::LockList()
{
    FLock.lock();
    return FList;
}

void TInterruptCB::UnlockList() { FLock.unlock(); }

TInterruptCB& InterruptRegistry()
{
    static TInterruptCB registry;
    return registry;
}

// Has the shape of FFmpeg's interrupt callback, where nonzero aborts the blocking operation. The
// argument is unused; the calling thread's id selects the entry, so a call from a thread that was
// not registered answers 0.
int InterruptCallback(void*)
{
    return InterruptRegistry().Interrupt(std::this_thread::get_id()) ? 1 : 0;
}
