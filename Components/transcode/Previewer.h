#pragma once
// The preview window: a small stay-on-top tool window that shows the latest outgoing picture of a
// running conversion with its stream time as caption. Owned by the main thread; the conversion
// thread paints through PaintFrame, which waits until the main thread has painted.
#include "Components/transcode/core/FFmpeg.h"
#include "platform/rtl/Classes.h"
#include "platform/gui/core/WinApi.h"
#include <atomic>

class TBitmap;
class TForm;

class TPreviewer : public TPreviewSink {
public:
    TPreviewer();
    ~TPreviewer() override;
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // Shows the bitmap (kept by the caller until this returns); False once the user closed the
    // window: nothing is painted or stored then.
    bool PaintFrame(TBitmap* ABitmap, int AFrameNumber, Int64 APTS) override;
    // Frees the window now (on the main thread); later pictures are neither shown nor kept.
    void Close() override;

    TForm* Form() const { return FForm; }
    bool Closed() const { return FClosed; }
    int FrameNumber() const { return FFrameNumber; }
    Int64 PTS() const { return FPTS; }

private:
    void CreatePreviewForm();
    void ShowFrame();
    void FreePreviewForm();

    // The application's message hook that turns a press on the picture into a move of the
    // window (0: none); hooks come and go by their number, so previewers freed in any order
    // leave the others' in place.
    int FMessageHook = 0;
    HWND FFormHandle = 0;
    TForm* FForm = nullptr;
    std::atomic<bool> FClosed{false};
    TBitmap* FBitmap = nullptr;
    int FFrameNumber = 0;
    Int64 FPTS = 0;
};

// Hands the preview window and the about box to the headless core, which never calls into this
// library on its own: runs with the preview on and ShowAbout show nothing until this has run (the
// application does it at start-up).
void InstallTranscodeWindows();
