/*
 * Shows conversion pictures in a window from whichever thread delivers them. PaintFrame stores the
 * picture with its number and time, then has ShowFrame run in the main thread, which creates the
 * form for the first picture and repaints it for later ones. FClosed is a one-way switch: once
 * Close or the user has set it, PaintFrame returns False.
 */
#include "Components/transcode/Previewer.h"
#include "Components/transcode/FFAbout.h"
#include "Components/transcode/core/FFUtils.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"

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
    // Read again after the paint, so a window closed meanwhile is reported with this picture, not
    // the next.
    return !FClosed;
}

void TPreviewer::Close()
{
    // Set before the form is freed, so a later picture cannot make ShowFrame create it anew.
    FClosed = true;
    CallInMainThread([this] { FreePreviewForm(); });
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
    FFormHandle = FForm->Handle();
    // A press anywhere on the picture moves the window as a press on its caption would.
    if (Application)
        FMessageHook = Application->AddMessageHook([this](HWND Wnd, TMessage& Msg, bool& Handled) {
            if (Msg.Msg != WM_LBUTTONDOWN || !FForm || Wnd != FFormHandle)
                return;
            // Client coordinates are signed 16-bit halves, hence the casts; the caption message
            // wants screen coordinates.
            const TPoint at = FForm->ClientToScreen(Point(short(Msg.LParamLo()), short(Msg.LParamHi())));
            SendMessage(FFormHandle, WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), MakeLParam(at.X, at.Y));
            Handled = true;
        });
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
    if (FMessageHook && Application)
        Application->RemoveMessageHook(FMessageHook);
    FMessageHook = 0;
    FFormHandle = 0;
    // The member is cleared before the delete, so a paint during destruction finds no form to draw
    // on.
    TForm* f = FForm;
    FForm = nullptr;
    delete f;
}
