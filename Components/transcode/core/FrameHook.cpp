// Frame-hook chain over dlopen'd plug-ins.
#include "Components/transcode/core/FrameHook.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <dlfcn.h>
#include <mutex>

namespace {
// Loaded plug-ins by file name (compared without regard to case), kept for the process's life:
// code of a plug-in may still be referenced by a configured context elsewhere.
std::mutex& LibraryLock()
{
    static std::mutex m;
    return m;
}
QList<QPair<QString, void*>>& Libraries()
{
    static QList<QPair<QString, void*>> list;
    return list;
}
} // namespace

int LoadedFrameHookLibraries()
{
    std::lock_guard l(LibraryLock());
    return int(Libraries().size());
}

int AddFrameHook(PFrameHookEntry& AChain, int argc, char* argv[])
{
    if (argc < 1 || !argv || !argv[0])
        return -2;
    // The library is opened by its name as given: the loader finds the libraries it needs itself
    // (its run path), so neither the working folder nor PATH is changed for it.
    const QString name = QString::fromLocal8Bit(argv[0]);
    void* module = nullptr;
    {
        std::lock_guard l(LibraryLock());
        for (const auto& [n, h] : Libraries())
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                module = h;
                break;
            }
        if (!module) {
            module = dlopen(argv[0], RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                const char* err = dlerror();
                ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", err ? err : "dlopen failed");
                return -1;
            }
            Libraries().append({name, module});
        }
    }
    auto* e = static_cast<TFrameHookEntry*>(ff::av_mallocz(sizeof(TFrameHookEntry)));
    if (!e)
        return -12;
    e->Configure = reinterpret_cast<TFrameHookConfigureFn>(dlsym(module, "Configure"));
    e->Process = reinterpret_cast<TFrameHookProcessFn>(dlsym(module, "Process"));
    e->Release = reinterpret_cast<TFrameHookReleaseFn>(dlsym(module, "Release"));
    if (!e->Process) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", argv[0]);
        ff::av_free(e);
        return -2;
    }
    if (!e->Configure && argc > 1) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", argv[0]);
        ff::av_free(e);
        return -2;
    }
    if (e->Configure && e->Configure(&e->ctx, argc, argv, 63) != 0) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", argv[0]);
        // The plug-in refused: it owns nothing of this entry, which is not linked.
        ff::av_free(e);
        return -22;
    }
    PFrameHookEntry* link = &AChain;
    while (*link)
        link = &(*link)->next;
    *link = e;
    return 0;
}

void ProcessFrameHooks(PFrameHookEntry AChain, TFrameHookPicture* APicture, int APixFmt, int AWidth, int AHeight, int64_t APts)
{
    for (PFrameHookEntry e = AChain; e; e = e->next)
        e->Process(e->ctx, APicture, APixFmt, AWidth, AHeight, APts);
}

void ReleaseFrameHooks(PFrameHookEntry& AChain)
{
    PFrameHookEntry e = AChain;
    while (e) {
        PFrameHookEntry next = e->next;
        if (e->Release)
            e->Release(e->ctx);
        ff::av_free(e);
        e = next;
    }
    AChain = nullptr;
}
