#include "framework/PngForm.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/PngImage.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/SysUtils.h"
#include <QBitmap>
#include <algorithm>
#include <QRegion>
#include <QWidget>
#include <QWindow>

namespace {
// The window's shape: every pixel that is not fully transparent.
QRegion opaqueRegion(const QImage& argb)
{
    QImage mask(argb.size(), QImage::Format_MonoLSB);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            mask.setPixel(x, y, qAlpha(row[x]) > 0 ? 1 : 0);
    }
    return QRegion(QBitmap::fromImage(mask));
}
}  // namespace

TspPngForm::TspPngForm(TComponent* AOwner) : TComponent(AOwner)
{
    FForm = dynamic_cast<TCustomForm*>(AOwner);
    if (!FForm)
        throw EInvalidCast(QStringLiteral("Form only"));
    // A window gets its alpha channel (an ARGB visual on X11) only when it is translucent before
    // it is first shown.
    QWidget* w = FForm->Handle();
    w->setAttribute(Qt::WA_OpaquePaintEvent, false);
    w->setAttribute(Qt::WA_TranslucentBackground);
    FPngImage = new TPngImage;
    FPngImage->setParent(this);
    FForm->SetBorderStyle(bsNone);
    FAlphaDegeri = 255;
    OldWndProc = FForm->WindowProc();
    FForm->SetWindowProc([this](TMessage& m) { NewWndProc(m); });
}

TspPngForm::~TspPngForm()
{
    FBitmap = QImage();
    if (FForm && !(FForm->ComponentState() & csDestroying) && OldWndProc)
        FForm->SetWindowProc(OldWndProc);
}

void TspPngForm::LoadPng(const String& strFileName)
{
    FPngImage->LoadFromFile(strFileName);
    DataUpdated();
}

void TspPngForm::SetPngImage(TPngImage* Value)
{
    if (Value)
        FPngImage->Assign(Value);
    else {
        delete FPngImage;
        FPngImage = new TPngImage;
        FPngImage->setParent(this);
    }
    DataUpdated();
}

void TspPngForm::DataUpdated()
{
    FBitmap = QImage();
    // Once the window is layered its paint events draw the picture directly and no longer pass
    // through the window procedure, so the new picture is handed over here.
    if (FForm->HandleAllocated())
        UpdateLayered();
    FForm->Invalidate();
}

void TspPngForm::NewWndProc(TMessage& Message)
{
    const bool designing = ComponentState() & csDesigning;
    if (Message.Msg == WM_PAINT) {
        if (!designing)
            UpdateLayered();
    } else if (Message.Msg == WM_ERASEBKGND && !designing) {
        Message.Result = 1;
        return;
    }
    if (OldWndProc)
        OldWndProc(Message);
}

void TspPngForm::UpdateLayered()
{
    if (!FForm->HandleAllocated() || (ComponentState() & csDesigning) || FPngImage->Empty())
        return;
    if (FBitmap.isNull())
        FBitmap = FPngImage->ToImage().convertToFormat(QImage::Format_ARGB32);
    FForm->SetClientWidth(FBitmap.width());
    FForm->SetClientHeight(FBitmap.height());
    QWidget* w = FForm->Handle();
    w->setAttribute(Qt::WA_OpaquePaintEvent, false);
    UpdateLayeredWindow(w, FBitmap, Point(FForm->Left(), FForm->Top()), std::uint8_t(std::clamp(FAlphaDegeri, 0, 255)));
    const QRegion shape = opaqueRegion(FBitmap);
    w->setMask(shape);
    // A native window that exists already takes the shape directly.
    if (QWindow* native = w->windowHandle())
        native->setMask(shape);
}
