#include "Components/transcode/Previewer.h"
#include "Components/transcode/FFAbout.h"
#include "Components/transcode/core/FFUtils.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"

void InstallTranscodeWindows()
{
    SetPreviewSinkFactory([]() -> TPreviewSink* { return new TPreviewer(); });
    SetAboutBoxHook(&ShowAboutBox);
}

TPreviewer::TPreviewer() = default;

TPreviewer::~TPreviewer()
{
    CallInMainThread([this] { FreePreviewForm(); });
}

bool TPreviewer::PaintFrame(TBitmap* ABitmap, int AFrameNumber, Int64 APTS)
{
    if (!FClosed) {
        FBitmap = ABitmap;
        FFrameNumber = AFrameNumber;
        FPTS = APTS;
        CallInMainThread([this] { ShowFrame(); });
    }
    return !FClosed;
}

void TPreviewer::CreatePreviewForm()
{
    FForm = new TForm(nullptr);
    FForm->SetFormStyle(fsStayOnTop);
    FForm->SetBorderStyle(bsToolWindow);
    FForm->SetBorderIcons(biSystemMenu);
    FForm->SetPosition(poScreenCenter);
    // Closing hides the window for good: later pictures are not shown.
    FForm->OnCloseQuery = [this](TObject*, bool& CanClose) {
        FClosed = true;
        CanClose = true;
    };
    // The window keeps the size of the first picture; later ones are drawn at 0,0 and clipped.
    FForm->SetClientWidth(FBitmap->Width());
    FForm->SetClientHeight(FBitmap->Height());
    FForm->OnPaint = [this](TObject*) {
        if (FBitmap && FForm)
            FForm->Canvas()->Draw(0, 0, FBitmap);
    };
    FForm->Created();
}

void TPreviewer::ShowFrame()
{
    if (FClosed || !FBitmap)
        return;
    if (!FForm) {
        CreatePreviewForm();
        FForm->Show();
    }
    FForm->SetCaption(FormatDuration(FPTS));
    FForm->Repaint();
}

void TPreviewer::FreePreviewForm()
{
    if (!FForm)
        return;
    TForm* f = FForm;
    FForm = nullptr;
    delete f;
}
