// A skin change on a form: the three messages of the skin store, the rebuild of the frame from
// the linked skin, the walks that have the window's controls forget and re-read their skin
// entries, controls tied to named areas of a skin painted into the client, and the references
// the controller forgets when a component is freed.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/spFormBackground.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/spUtils.h"
#include <QTimer>

namespace {
bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

bool stretches(const TspSkinData* SD) { return SD->RBPoint.X != SD->LTPoint.X && SD->RBPoint.Y != SD->LTPoint.Y; }

// The skin area a skinned control is placed in; empty for other controls.
String areaNameOf(TControl* C)
{
    if (auto* s = dynamic_cast<TspSkinControl*>(C))
        return s->AreaName();
    if (auto* g = dynamic_cast<TspGraphicSkinControl*>(C))
        return g->AreaName();
    return {};
}

// One row of the table of control classes that a skin change serves, in its order: the first
// row whose class the control is of decides.
struct TChangeRow {
    bool (*Is)(TControl*);
    TspSkinData* (*SkinOf)(TControl*);
    void (*Change)(TControl*);
};

template <class T>
TChangeRow changeRow()
{
    return {[](TControl* c) { return dynamic_cast<T*>(c) != nullptr; },
            [](TControl* c) { return dynamic_cast<T*>(c)->SkinData(); },
            [](TControl* c) { dynamic_cast<T*>(c)->ChangeSkinData(); }};
}

const TChangeRow* changeTable(int& Count)
{
    static const TChangeRow rows[] = {
        changeRow<TspGraphicSkinControl>(), changeRow<TspSkinControl>(),   changeRow<TspSkinPageControl>(),
        changeRow<TspSkinCustomEdit>(),
        changeRow<TspSkinLinkLabel>(),      changeRow<TspSkinStdLabel>(),  changeRow<TspSkinTextLabel>(),
        changeRow<TspSkinCustomListView>(), changeRow<TspSkinSplitter>(),  changeRow<TspSkinBevel>(),
    };
    Count = int(std::size(rows));
    return rows;
}

// The control, then its controls in order, depth first into windowed ones. The list is taken
// before each step: a control's change may add or free children.
template <class F>
void walk(TControl* C, const F& Visit)
{
    QPointer<TControl> guard(C);
    Visit(C);
    auto* w = guard ? dynamic_cast<TWinControl*>(C) : nullptr;
    if (!w)
        return;
    QList<QPointer<TControl>> children;
    for (int i = 0; i < w->ControlCount(); ++i)
        children.append(w->Controls(i));
    for (const QPointer<TControl>& c : children)
        if (c)
            walk(c.data(), Visit);
}
}  // namespace

// ---- the walks ----

void TspSkinForm::BeforeChangeSkinDataWalk(TspSkinData* ASkin, TControl* AControl)
{
    walk(AControl, [ASkin](TControl* c) {
        if (auto* s = dynamic_cast<TspSkinControl*>(c)) {
            if (!ASkin || s->SkinData() == ASkin)
                s->BeforeChangeSkinData();
        } else if (auto* g = dynamic_cast<TspGraphicSkinControl*>(c)) {
            if (!ASkin || g->SkinData() == ASkin)
                g->BeforeChangeSkinData();
        }
    });
}

void TspSkinForm::ChangeSkinDataWalk(TspSkinData* ASkin, TControl* AControl)
{
    int count = 0;
    const TChangeRow* rows = changeTable(count);
    walk(AControl, [&](TControl* c) {
        for (int i = 0; i < count; ++i) {
            if (!rows[i].Is(c))
                continue;
            if (!ASkin || rows[i].SkinOf(c) == ASkin)
                rows[i].Change(c);
            return;
        }
    });
}

// ---- the skin store's messages ----

void TspSkinForm::skinChanging(TspSkinData* ASkin)
{
    if (ASkin != FSD)
        return;
    TCustomForm* f = form();
    FStopPainting = true;
    stopMouseTimer();
    if (f)
        FClientBeforeChange = Point(f->ClientWidth(), f->ClientHeight());
    ClearObjects();
    // The border's record is replaced with the skin: its windows go until the change is done.
    FBorderLayer->InitFrame(nullptr, f);
    if (f)
        BeforeChangeSkinDataWalk(ASkin, f);
}

void TspSkinForm::skinChanged(TspSkinData* ASkin)
{
    FStopPainting = false;
    TCustomForm* f = form();
    if (ASkin && ASkin == FSD) {
        ApplySkinData();
        restoreClientSize(FClientBeforeChange);
        FClientBeforeChange = Point(-1, -1);
    }
    if (f && ASkin)
        ChangeSkinDataWalk(ASkin, f);
}

// ---- the rebuild ----

void TspSkinForm::SetSkinData(TspSkinData* v)
{
    TCustomForm* f = form();
    const TPoint client = f ? Point(f->ClientWidth(), f->ClientHeight()) : Point(-1, -1);
    if (FSD && FSD != FMenusSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
    if (FSysTrayMenu)
        FSysTrayMenu->SetSkinData(v);
    ApplySkinData();
    restoreClientSize(client);
}

void TspSkinForm::SetMenusSkinData(TspSkinData* v)
{
    if (FMenusSD && FMenusSD != FSD)
        FMenusSD->RemoveFreeNotification(this);
    FMenusSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::ApplySkinData()
{
    OldActiveObject = ActiveObject = MouseCaptureObject = -1;
    const bool skin = usableSkin(FSD);
    if (FSD && FSkinnableForm != FSD->SkinnableForm())
        SetSkinnableForm(FSD->SkinnableForm());
    TCustomForm* f = form();
    FBorderLayer->InitFrame(FSD, f);
    if (FSupportNCArea) {
        if (skin && FSkinnableForm)
            CreateSkinObjects();
        else
            ClearObjects();
        ApplyFormBorderIcons();
    } else if (skin) {
        if (FRollUpState && FSD->FRollUpPicture->Empty()) {
            FRollUpState = false;
            clientRollDown();
        } else if (!FRollUpState) {
            fitClientToPicture();
        }
        CreateSkinObjects();
        if (FRollUpState)
            clientRollUp();
    }
    if (f && !FSupportNCArea && skin) {
        // Skinned controls, windowed or not, placed in a named area of the skin take their
        // places from it.
        for (int i = 0; i < f->ControlCount(); ++i)
            if (const String area = areaNameOf(f->Controls(i)); !area.isEmpty())
                LinkControlToArea(area, f->Controls(i));
        FFormWidth = f->Width();
        FFormHeight = f->Height();
        CalcFrameRects();
        PlaceAreaControls();
    }
    if (!f || !f->HandleAllocated())
        return;
    if (f->Visible() && CanShowLayerBorder())
        FBorderLayer->ShowWithForm();
    else
        FBorderLayer->Hide();
    FInChangeSkinData = true;
    RecalcNonClient(f->Handle());
    f->NonClientChanged();
    if (FSupportNCArea) {
        // The size within the new skin's limits; a size that stays is laid out anew all the same.
        const int minW = GetMinWidth(), minH = GetMinHeight();
        if (f->Width() < minW && f->Height() < minH)
            f->SetBounds(f->Left(), f->Top(), minW, minH);
        else if (f->Height() < minH)
            f->SetHeight(minH);
        else if (f->Width() < minW)
            f->SetWidth(minW);
        else if (f->Visible())
            NudgeSize();
        if (FRollUpState || FWindowState == wsMinimized)
            f->SetHeight(GetMinHeight());
        if (FWindowState == wsMinimized)
            f->SetWidth(GetMinWidth());
    }
    FFormWidth = f->Width();
    FFormHeight = f->Height();
    if (skin && !FSupportNCArea && FRollUpState) {
        // Rolled up, the window keeps the roll-up strip's shape; only the objects are placed.
        CalcFrameRects();
        ArrangeObjects();
    } else if (skin) {
        ApplyFrameGeometry(true);
    } else {
        UpdateFrameRegion(true);
    }
    RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // The new caption objects start in the active look: they take the window's state (a
    // maximised MDI child's captions only their morph).
    UpdateCaptionsActive(!(FWindowState == wsMaximized && f->FormStyle() == fsMDIChild));
    if (OnChangeSkinData)
        OnChangeSkinData(this);
    FInChangeSkinData = false;
    if (FSupportNCArea && !FRollUpState) {
        if (FClientWidth > 0)
            f->SetClientWidth(FClientWidth);
        if (FClientHeight > 0)
            f->SetClientHeight(FClientHeight);
    }
}

void TspSkinForm::SyncFormBorderIcons(TBorderIcons AIcons)
{
    TCustomForm* f = form();
    if (!f)
        return;
    TBorderIcons icons = AIcons & ~TBorderIcons(biSystemMenu | biMinimize | biMaximize | biHelp);
    if (!FHideCaptionButtons && !FSkinnableForm)
        icons |= biSystemMenu;
    icons |= FBorderIcons & (biMinimize | biMaximize);
    // Only the three bits the form knows: the controller's own (roll-up, tray) stay its own.
    icons &= biSystemMenu | biMinimize | biMaximize;
    if (f->BorderIcons() != icons)
        f->SetBorderIcons(icons);
}

void TspSkinForm::ApplyFormBorderIcons()
{
    // Our frame shows the caption buttons itself; a window manager's frame takes them from the
    // form.
    if (!FSkinnableForm) {
        SyncFormBorderIcons(FBorderIcons);
        return;
    }
    TCustomForm* f = form();
    if (!f)
        return;
    if (f->BorderIcons() != 0)
        f->SetBorderIcons(0);
    // Our frame's maximise is the window manager's too: without it, the manager leaves the
    // window's size alone.
    f->SetOwnFrameMaximizable(FBorderIcons & biMaximize);
}

void TspSkinForm::fitClientToPicture()
{
    TCustomForm* f = form();
    if (!f || !usableSkin(FSD))
        return;
    // Within the work area, as every size a skin gives (GetMinWidth).
    TRect area = Rect(0, 0, 0, 0);
    GetMonitorWorkArea(f->HandleAllocated() ? f->Handle() : nullptr, true, area);
    auto within = [](int v, int limit) { return limit > 0 ? std::min(v, limit) : v; };
    const int pw = within(FSD->FPicture->Width(), RectWidth(area) - (f->Width() - f->ClientWidth()));
    const int ph = within(FSD->FPicture->Height(), RectHeight(area) - (f->Height() - f->ClientHeight()));
    if (stretches(FSD)) {
        if (FMinWidth > 0 && FMinHeight > 0)
            return;
        if (f->ClientWidth() < pw)
            f->SetClientWidth(pw);
        if (f->ClientHeight() < ph)
            f->SetClientHeight(ph);
    } else {
        f->SetClientWidth(pw);
        f->SetClientHeight(ph);
        FSizeable = false;
    }
}

// ---- controls in named areas ----

void TspSkinForm::LinkControlToArea(const String& AreaName, TControl* Control)
{
    if (!Control || !FSD)
        return;
    const int i = FSD->GetAreaIndex(AreaName);
    const TRect r = i >= 0 ? FSD->AreaList[i]->AreaRect : Rect(0, 0, 0, 0);
    if (IsNullRect(r))
        return;
    Control->SetAlign(alNone);
    AreaList.append(new TspAreaLink{Control, r});
}

void TspSkinForm::UnLinkControlFromArea(TControl* Control)
{
    for (int i = 0; i < AreaList.size(); ++i)
        if (AreaList[i]->Control == Control) {
            delete AreaList.takeAt(i);
            return;
        }
}

void TspSkinForm::ClearAreaLinks()
{
    qDeleteAll(AreaList);
    AreaList.clear();
}

void TspSkinForm::PlaceAreaControls()
{
    if (!FSD)
        return;
    const bool stretch = stretches(FSD);
    for (TspAreaLink* l : AreaList) {
        if (!l->Control)
            continue;
        const TRect r = stretch ? MapSkinRect(l->Rect) : l->Rect;
        l->Control->SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
        if (auto* w = dynamic_cast<TWinControl*>(l->Control.data()))
            w->Realign();
    }
}

// ---- border style and form style ----

void TspSkinForm::SetFormBorderStyle(TFormBorderStyle BS)
{
    TCustomForm* f = form();
    if (!f)
        return;
    f->SetBorderStyle(BS);
    BeforeChangeSkinDataWalk(nullptr, f);
    ChangeSkinDataWalk(nullptr, f);
}

void TspSkinForm::SetFormStyle(TFormStyle FS)
{
    TCustomForm* f = form();
    if (!f || (FS != fsNormal && FS != fsStayOnTop))
        return;
    f->SetFormStyle(FS);
    if (FAlphaBlend) {
        BeforeChangeSkinDataWalk(nullptr, f);
        ChangeSkinDataWalk(nullptr, f);
    }
}

// ---- freed components ----

void TspSkinForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    // Every reference to the freed component goes: the same store may be both the frame's and
    // the menus' skin.
    if (AComponent == FSD) {
        FSD = nullptr;
        ClearObjects();
        // A store freed in the middle of its change leaves the frame stopped: the window goes on
        // in the built-in frame (not while the window itself goes). The store is being destroyed
        // now and the window's controls are told after us, so the frame is rebuilt once every
        // holder has let go of it, not from inside the store's destructor.
        FStopPainting = false;
        TCustomForm* f = form();
        if (f && !(f->ComponentState() & csDestroying) && !(ComponentState() & csDestroying))
            QTimer::singleShot(0, this, [this] {
                TCustomForm* owner = form();
                if (!FSD && owner && !(owner->ComponentState() & csDestroying))
                    ApplySkinData();
            });
    }
    if (AComponent == FMenusSD)
        FMenusSD = nullptr;
    // The inactive client's panel lies in the form's client: the form frees it with its other
    // windows, before the controller.
    if (FInActivePanel && AComponent == FInActivePanel)
        FInActivePanel = nullptr;
    if (AComponent == FMainMenu) {
        // The frame's main-menu items point into the freed menu.
        FMainMenu = nullptr;
        UpdateMainMenu(false);
    }
    if (AComponent == FMainMenuBar)
        FMainMenuBar = nullptr;
    if (AComponent == FMDITabsBar)
        FMDITabsBar = nullptr;
    if (AComponent == FSystemMenu)
        FSystemMenu = nullptr;
    if (AComponent == FTrayIcon)
        FTrayIcon = nullptr;
    if (AComponent == static_cast<TComponent*>(FSkinHint))
        FSkinHint = nullptr;
}
