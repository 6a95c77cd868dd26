/*
 * Sizes a window to its loaded picture and ends it through WM_CLOSE messages it posts to itself,
 * so closing runs later from the message queue and not inside the constructor or an event filter.
 * FWatched is the handle whose first show triggers this; it is cleared then, or when that window
 * is destroyed.
 */
#include "framework/CLSplashForm.h"
#include "framework/PngForm.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/core/PngImage.h"
#include "platform/rtl/SysUtils.h"
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

TfrmCLSplashForm::TfrmCLSplashForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmCLSplashForm"));
    SetBorderStyle(bsNone);
    SetBorderIcons(0);
    SetColor(clBlack);
    SetClientWidth(705);
    SetClientHeight(478);
    FPngForm = new TspPngForm(this);
    FPngForm->SetName(QStringLiteral("spPngForm1"));

    const String folder = GetAppPath();
    const String oem = folder + QStringLiteral("oem.splash.png");
    const String shipped = folder + QStringLiteral("res/images/splash.png");
    const String file = QFileInfo::exists(oem) ? oem : QFileInfo::exists(shipped) ? shipped : String();
    bool loaded = false;
    if (!file.isEmpty()) {
        // A throw and an empty picture both leave loaded false, and so lead to the close request.
        try {
            FPngForm->LoadPng(file);
            loaded = !FPngForm->PngImage()->Empty();
        } catch (const std::exception&) {
            loaded = false;
        }
    }
    if (loaded) {
        FPictureFile = file;
        const int w = FPngForm->PngImage()->Width();
        const int h = FPngForm->PngImage()->Height();
        // A 705 by 478 picture on a 1920 by 1080 screen lands at 607, 301.
        SetBounds((Screen->Width() - w) / 2, (Screen->Height() - h) / 2, w, h);
    } else {
        PostMessage(Handle(), WM_CLOSE);
    }
    Created();
}

void TfrmCLSplashForm::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_ACTIVATE && Message.WParam == WA_INACTIVE)
        PostMessage(Handle(), WM_CLOSE);
    TForm::WndProc(Message);
}

void TfrmCLSplashForm::CloseWhenShown(TCustomForm* Form)
{
    if (FWatched)
        FWatched->removeEventFilter(this);
    FWatched = Form ? Form->Handle() : nullptr;
    if (!FWatched)
        return;
    // A form already on screen may send no further show event, so waiting for one could leave the
    // splash open.
    if (Form->Visible()) {
        FWatched = nullptr;
        PostMessage(Handle(), WM_CLOSE);
        return;
    }
    FWatched->installEventFilter(this);
    connect(FWatched, &QObject::destroyed, this, [this](QObject* gone) {
        // Connections from earlier calls stay in place, so an old window's end must not clear a
        // newer watch.
        if (gone == FWatched)
            FWatched = nullptr;
    });
}

bool TfrmCLSplashForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FWatched && Event->type() == QEvent::Show) {
        FWatched->removeEventFilter(this);
        FWatched = nullptr;
        PostMessage(Handle(), WM_CLOSE);
    }
    return TForm::eventFilter(Watched, Event);
}
