#pragma once
// Frame hooks: plug-in shared libraries that see every decoded input picture of a run before it is
// filtered, scaled and encoded. A plug-in exports three C functions:
//   int  Configure(void** ctx, int argc, char* argv[], int highest);   (optional; 0 = success)
//   void Process(void* ctx, TFrameHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
//   void Release(void* ctx);                                           (optional)
// argv[0] is the library's file name; highest is the last index of the engine's 64-slot vector.
// Pictures are changed in place; pts is the input stream's time in microseconds.
#include <cstdint>

extern "C" {
struct TFrameHookPicture {
    uint8_t* data[4];
    int linesize[4];
};
typedef int (*TFrameHookConfigureFn)(void** ctx, int argc, char* argv[], int highest);
typedef void (*TFrameHookProcessFn)(void* ctx, TFrameHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
typedef void (*TFrameHookReleaseFn)(void* ctx);
}

struct TFrameHookEntry {
    TFrameHookEntry* next;
    TFrameHookConfigureFn Configure;
    TFrameHookProcessFn Process;
    TFrameHookReleaseFn Release;
    void* ctx;
};
using PFrameHookEntry = TFrameHookEntry*;

// Loads (or reuses) the library argv[0], configures a new entry and appends it to AChain.
// 0, or -1 (library not loaded), -2 (no argument, or a function missing), -12 (no memory),
// -22 (the plug-in refused its configuration).
int AddFrameHook(PFrameHookEntry& AChain, int argc, char* argv[]);
void ProcessFrameHooks(PFrameHookEntry AChain, TFrameHookPicture* APicture, int APixFmt, int AWidth, int AHeight, int64_t APts);
void ReleaseFrameHooks(PFrameHookEntry& AChain);
// How many plug-in libraries the process has loaded (they stay loaded).
int LoadedFrameHookLibraries();
