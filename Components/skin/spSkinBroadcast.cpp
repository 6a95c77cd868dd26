// The skin store's ties to the platform's window list and cursor table: the broadcast of the
// skin messages to every form and the registration of a skin folder's cursors.
#include "Components/skin/SkinData.h"
#include "platform/gui/Forms.h"
#include <QCursor>
#include <QPixmap>

void TspSkinData::SendSkinDataMessage(UINT M)
{
    if (!Screen)
        return;
    auto* owner = dynamic_cast<TCustomForm*>(Owner());
    QPointer<TCustomForm> first;
    if (owner && !FShowLayeredBorders)
        first = owner;
    // Forms are collected first and held by guarded references: a handler may free a form (or
    // this store) while the message goes round.
    QList<QPointer<TCustomForm>> forms;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* f = Screen->Forms(i);
        if (f == first || f->ClassName() == QLatin1String("TspFormLayerWindow"))
            continue;
        forms.append(f);
    }
    const bool reversed = FShowLayeredBorders && LayerFrame->PictureIndex != -1;
    if (reversed)
        std::reverse(forms.begin(), forms.end());
    QPointer<TspSkinData> self(this);
    auto send = [&](TCustomForm* f) {
        const HWND h = f->Handle();
        SendMessage(h, M, WPARAM(this), 1000);
    };
    if (first)
        send(first);
    for (const QPointer<TCustomForm>& f : forms) {
        if (!self)
            return;
        if (f)
            send(f);
    }
}

void TspSkinData::registerCursors()
{
    if (!Screen)
        return;
    for (int i = 0; i < FCursorImages.size(); ++i) {
        if (FCursorImages[i].isNull())
            continue;
        const TSpCursorAnimation& a = FCursorAnimations.value(i);
        if (a.Steps.size() < 2) {
            Screen->SetCursors(StartCursorIndex + i,
                               QCursor(QPixmap::fromImage(FCursorImages[i]), FCursorHotSpots[i].X, FCursorHotSpots[i].Y));
            continue;
        }
        // An animated cursor plays its steps: one cursor per step.
        QList<QCursor> steps;
        for (const TSpCursorImage& c : a.Steps)
            steps.append(QCursor(QPixmap::fromImage(c.Image), c.HotX, c.HotY));
        Screen->SetAnimatedCursor(StartCursorIndex + i, steps, a.Ms);
    }
}
