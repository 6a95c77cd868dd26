// The controller's MDI support: the MDI form's controller takes over the MDI client window (its
// background, its size changes), arranges the children (tile, cascade, all minimised, maximised,
// restored or closed), lists them in the form's window menu and on its tabs bar, and hears from
// the children's controllers when one is maximised or leaves that state. A child's own controller
// maximises it over the MDI client rectangle, minimises it to a bar at the client's bottom and
// tells the main form.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/spBarPlace.h"
#include "Components/skin/spUtils.h"
#include <QWidget>
#include <cmath>
#include <functional>

namespace {
const QString kChildMarker = QStringLiteral("_SFCHILDITEM");

bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

TCustomForm* mainForm() { return Application ? Application->MainForm() : nullptr; }

QList<TMenuItem*> markedItems(TMenuItem* Menu)
{
    QList<TMenuItem*> r;
    if (!Menu)
        return r;
    for (int i = 0; i < Menu->Count(); ++i)
        if (Menu->Items(i)->Name().endsWith(kChildMarker))
            r.append(Menu->Items(i));
    return r;
}

String childNameOf(const TMenuItem* Item) { return Item->Name().left(Item->Name().size() - kChildMarker.size()); }

// The MDI form's children as they are now: a child closed or freed by a step of a walk over them
// leaves the list as it was (the entry turns nil).
QList<QPointer<TCustomForm>> childrenOf(TCustomForm* MDIForm)
{
    QList<QPointer<TCustomForm>> l;
    for (int i = 0; i < MDIForm->MDIChildCount(); ++i)
        l.append(MDIForm->MDIChildren(i));
    return l;
}

// Places the children from the last to the first: Place gives each its bounds in turn.
void placeChildren(TCustomForm* MDIForm, const std::function<TRect(TCustomForm* Child)>& Place)
{
    const QList<QPointer<TCustomForm>> children = childrenOf(MDIForm);
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        if (TCustomForm* c = children[i]) {
            const TRect r = Place(c);
            c->SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
        }
}
}  // namespace

TMenuItem* ChildSystemMenuItems(TspSkinForm* Child) { return Child ? Child->GetSystemMenuItems() : nullptr; }

// ---- finding controllers ----

TspSkinForm* TspSkinForm::FindMaximizedMDIChildSkinForm()
{
    TCustomForm* main = mainForm();
    if (!main)
        return nullptr;
    for (int i = 0; i < main->MDIChildCount(); ++i)
        if (TspSkinForm* sf = GetSkinForm(main->MDIChildren(i));
            sf && sf->FWindowState == wsMaximized && main->MDIChildren(i)->Visible())
            return sf;
    return nullptr;
}

HWND TspSkinForm::FindStayOnTopFormHandle()
{
    for (int i = 0; i < Screen->FormCount(); ++i)
        if (TCustomForm* f = Screen->Forms(i); f->FormStyle() == fsStayOnTop && f->Visible())
            return f->Handle();
    return nullptr;
}

TspSkinForm* TspSkinForm::FindActiveMDIChildSkinForm()
{
    TCustomForm* main = mainForm();
    return main ? GetSkinForm(main->ActiveMDIChild()) : nullptr;
}

TCustomForm* TspSkinForm::GetMaximizedMDIChild() const
{
    TCustomForm* main = mainForm();
    if (!main)
        return nullptr;
    if (TspSkinForm* a = GetSkinForm(main->ActiveMDIChild()); a && a->FWindowState == wsMaximized)
        return main->ActiveMDIChild();
    for (int i = 0; i < main->MDIChildCount(); ++i)
        if (TspSkinForm* sf = GetSkinForm(main->MDIChildren(i));
            sf && sf->FWindowState == wsMaximized && main->MDIChildren(i)->Visible())
            return main->MDIChildren(i);
    return nullptr;
}

String TspSkinForm::FormCaptionText() const
{
    const TCustomForm* f = form();
    if (!f)
        return String();
    if (f->FormStyle() == fsMDIForm && FMDIChildMaximized)
        if (TCustomForm* child = GetMaximizedMDIChild())
            return f->Caption() + QStringLiteral(" - [") + child->Caption() + QStringLiteral("]");
    return f->Caption();
}

bool TspSkinForm::isMDIChild() const
{
    const TCustomForm* f = form();
    return f && f->FormStyle() == fsMDIChild;
}

bool TspSkinForm::isMaximizedMDIChild() const { return FWindowState == wsMaximized && isMDIChild(); }

TRect TspSkinForm::GetMDIClientRect() const
{
    TCustomForm* main = mainForm();
    if (!main)
        return Rect(0, 0, 0, 0);
    TRect r = Rect(0, 0, main->ClientWidth(), main->ClientHeight());
    for (int i = 0; i < main->ControlCount(); ++i) {
        TControl* c = main->Controls(i);
        if (!c->Visible())
            continue;
        switch (c->Align()) {
        case alTop: r.Top = std::max(r.Top, c->Top() + c->Height()); break;
        case alBottom: r.Bottom = std::min(r.Bottom, c->Top()); break;
        case alLeft: r.Left = std::max(r.Left, c->Left() + c->Width()); break;
        case alRight: r.Right = std::min(r.Right, c->Left()); break;
        default: break;
        }
    }
    return r;
}

void TspSkinForm::notifyMainForm(UINT Msg)
{
    if (TCustomForm* main = mainForm(); main && main != form())
        main->Perform(Msg, 0, 0);
}

// ---- messages ----

void TspSkinForm::mdiFormMessage(TMessage& m)
{
    TCustomForm* f = form();
    switch (m.Msg) {
    case WM_MDICHILDREFIT:
        if (f && isMaximizedMDIChild()) {
            const TRect r = GetMDIClientRect();
            f->SetBounds(0, 0, RectWidth(r), RectHeight(r));
        }
        formMessage(m);
        return;
    case WM_MDICHILDMAXIMIZED:
        if (f && f->FormStyle() == fsMDIForm) {
            FMDIChildMaximized = true;
            if (f->HandleAllocated())
                RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            if (FMainMenuBar)
                FMainMenuBar->MDIChildMaximize();
        }
        formMessage(m);
        return;
    case WM_MDICHILDRESTORED:
        if (f && f->FormStyle() == fsMDIForm) {
            FMDIChildMaximized = GetMaximizedMDIChild() != nullptr;
            if (f->HandleAllocated())
                RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            if (FMainMenuBar)
                FMainMenuBar->MDIChildRestore();
        }
        formMessage(m);
        return;
    default:
        break;
    }
    const UINT msg = m.Msg;
    const WPARAM wp = m.WParam;
    QPointer<TspSkinForm> self(this);
    formMessage(m);
    if (!self || !(f = form()))
        return;
    switch (msg) {
    case WM_SHOWWINDOW:
        if (wp && f->FormStyle() == fsMDIForm)
            takeOverMDIClient();
        if (isMDIChild())
            mdiChildListed(wp != 0);
        break;
    case WM_SETTEXT:
    case CM_TEXTCHANGED:
        if (TCustomForm* listed = listedIn(); isMDIChild() && listed) {
            if (TspSkinForm* mc = GetSkinForm(listed)) {
                mc->UpDateChildCaptionInMenu(f);
                mc->RefreshMDIBarTab(f);
            }
            if (isMaximizedMDIChild() && listed->HandleAllocated())
                RedrawWindow(listed->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        }
        break;
    case WM_NCACTIVATE:
        if (isMDIChild()) {
            TCustomForm* main = mainForm();
            if (TspSkinForm* mc = GetSkinForm(main)) {
                mc->UpDateChildActiveInMenu();
                if (TspSkinMDITabsBar* bar = mc->MDITabsBar())
                    bar->UpdateActiveTab();
                // The bar merges the menu of the child now active.
                if (TspSkinMainMenuBar* mb = mc->MainMenuBar(); mb && (mb->ChildMenuIn() || mb->GetChildMainMenu()))
                    mb->UpDateItems();
            }
            if (isMaximizedMDIChild() && main && main->HandleAllocated())
                RedrawWindow(main->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        }
        break;
    case WM_SKINCHANGEEND:
        if (f->FormStyle() == fsMDIForm && reinterpret_cast<TspSkinData*>(wp) == FSD) {
            if (FMDIClientWnd)
                RedrawWindow(FMDIClientWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
            RefitMDIChildren();
        }
        break;
    case WM_DESTROY:
        if (isMDIChild()) {
            const bool wasMax = FWindowState == wsMaximized;
            FWindowState = wsNormal;
            if (wasMax)
                notifyMainForm(WM_MDICHILDRESTORED);
        }
        break;
    default:
        break;
    }
}

void TspSkinForm::mdiChildListed(bool Shown)
{
    if (Shown) {
        TCustomForm* f = form();
        if (FListedIn || !f || !isMDIChild())
            return;
        TCustomForm* main = mainForm();
        TspSkinForm* mc = GetSkinForm(main);
        if (!mc || main == f)
            return;
        FListedIn = main;
        FMDIMain = main;
        FListedName = f->Name();
        mc->AddChildToMenu(f);
        mc->AddChildToBar(f);
        // A maximised child that comes back shows its buttons on the main form's bar again.
        if (FWindowState == wsMaximized)
            main->Perform(WM_MDICHILDMAXIMIZED, 0, 0);
        return;
    }
    // A main form being freed has no lists left to leave.
    TCustomForm* main = listedIn();
    FListedIn = nullptr;
    if (!main)
        return;
    TspSkinForm* mc = GetSkinForm(main);
    if (!mc)
        return;
    // The child may be going away: it is found by the name and the pointer it was listed with.
    if (TMenuItem* wm = main->WindowMenu()) {
        for (TMenuItem* it : markedItems(wm))
            if (childNameOf(it) == FListedName) {
                wm->Remove(it);
                delete it;
                break;
            }
        if (main->MDIChildCount() == 0)
            if (const QList<TMenuItem*> rest = markedItems(wm); !rest.isEmpty()) {
                wm->Remove(rest.first());
                delete rest.first();
            }
    }
    // A child being freed is no form any more: its tab goes when the bar finds its child gone.
    if (TspSkinMDITabsBar* bar = mc->MDITabsBar()) {
        if (TCustomForm* f = form())
            bar->DeleteTab(f);
        else
            bar->Invalidate();
    }
    // A hidden maximised child no longer counts as the maximised one.
    if (FWindowState == wsMaximized)
        main->Perform(WM_MDICHILDRESTORED, 0, 0);
}

void TspSkinForm::mdiChildGone()
{
    mdiChildListed(false);
    if (TCustomForm* main = mdiMain(); main && FWindowState == wsMaximized) {
        FWindowState = wsNormal;
        main->Perform(WM_MDICHILDRESTORED, 0, 0);
    }
    FMDIMain = nullptr;
}

// ---- the MDI client ----

void TspSkinForm::takeOverMDIClient()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm || FPrevClientProc)
        return;
    HWND client = f->ClientHandle();
    if (!client)
        return;
    FMDIClientWnd = client;
    FPrevClientProc = SetWindowProcedure(client, [this](TMessage& m) { mdiClientMessage(m); });
    NudgeSize();
}

void TspSkinForm::releaseMDIClient()
{
    if (FMDIClientWnd && FPrevClientProc)
        SetWindowProcedure(FMDIClientWnd, FPrevClientProc);
    FPrevClientProc = nullptr;
    FMDIClientWnd = nullptr;
}

void TspSkinForm::PaintMDIBGDefault(HDC DC)
{
    TCustomForm* f = form();
    if (!f || !DC)
        return;
    TCanvas c;
    c.SetHandle(DC);
    c.Brush()->SetColor(clAppWorkSpace);
    c.FillRect(Rect(0, 0, f->ClientWidth(), f->ClientHeight()));
    drawLogo(&c, f->ClientWidth(), f->ClientHeight());
    c.SetHandle(nullptr);
}

void TspSkinForm::mdiClientMessage(TMessage& m)
{
    switch (m.Msg) {
    case WM_SIZE: {
        FPrevClientProc(m);
        const LRESULT result = m.Result;
        RefitMDIChildren();
        const bool logo = !FLogoBitMap->Empty();
        const bool skin = usableSkin(FSD);
        if (FMDIClientWnd
            && (logo || (skin && FSD->StretchEffect && FSD->MDIBGPictureIndex == -1)
                || (skin && FSD->MDIBGStretchEffect && FSD->MDIBGPictureIndex != -1)))
            RedrawWindow(FMDIClientWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
        m.Result = result;
        return;
    }
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        m.Result = 0;
        return;
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(m.WParam);
        if (!usableSkin(FSD))
            PaintMDIBGDefault(dc);
        else if (FSD->MDIBGPictureIndex != -1)
            PaintBG3(dc);
        else if (FSD->BGPictureIndex == -1)
            PaintBG(dc);
        else
            PaintBG2(dc);
        m.Result = 1;
        return;
    }
    case WM_NCACTIVATE:
        m.Result = 1;
        return;
    case WM_MDITILE:
    case WM_MDICASCADE:
        // The children's frames are the controllers': the arrangement is this controller's too.
        if (m.Msg == WM_MDITILE)
            Tile();
        else
            Cascade();
        m.Result = form() && form()->MDIChildCount() > 0 ? 1 : 0;
        return;
    default:
        FPrevClientProc(m);
        return;
    }
}

void TspSkinForm::RefitMDIChildren()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    for (int i = 0; i < f->MDIChildCount(); ++i)
        f->MDIChildren(i)->Perform(WM_MDICHILDREFIT, 0, 0);
    ArrangeMinimizedChildren();
}

// The place of a minimised MDI child's bar: along the bottom of the MDI client, left to right,
// then rows upwards; the bottom row again when the area is full.
TPoint TspSkinForm::mdiMinimizedPlace() const
{
    const TCustomForm* f = form();
    TCustomForm* main = mainForm();
    const TRect mr = GetMDIClientRect();
    return MinimizedBarPlace(Rect(0, 0, RectWidth(mr), RectHeight(mr)), GetMinWidth(), GetMinHeight(), [&](int x, int y) {
        for (int i = 0; main && i < main->MDIChildCount(); ++i) {
            TCustomForm* o = main->MDIChildren(i);
            if (o == f || !o->Visible())
                continue;
            if (TspSkinForm* sf = GetSkinForm(o); sf && sf->FWindowState == wsMinimized && o->Left() == x && o->Top() == y)
                return true;
        }
        return false;
    });
}

void TspSkinForm::ArrangeMinimizedChildren()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    // From scratch: every minimised child leaves its place first.
    QList<TCustomForm*> minimised;
    for (int i = 0; i < f->MDIChildCount(); ++i)
        if (TspSkinForm* sf = GetSkinForm(f->MDIChildren(i)); sf && sf->FWindowState == wsMinimized) {
            minimised.append(f->MDIChildren(i));
            f->MDIChildren(i)->SetBounds(-30000, -30000, f->MDIChildren(i)->Width(), f->MDIChildren(i)->Height());
        }
    for (TCustomForm* c : minimised) {
        const TPoint p = GetSkinForm(c)->mdiMinimizedPlace();
        c->SetBounds(p.X, p.Y, c->Width(), c->Height());
    }
}

// ---- a child's own states ----

void TspSkinForm::mdiChildMaximize()
{
    TCustomForm* f = form();
    if (!f)
        return;
    if (f->HandleAllocated())
        KillTimer(f->Handle(), 0x5F01);
    UpdateActiveObject(-1, -1, false);
    ActiveObject = -1;
    const TRect r = GetMDIClientRect();
    const bool same = f->Left() == 0 && f->Top() == 0 && f->Width() == RectWidth(r) && f->Height() == RectHeight(r);
    if (f->HandleAllocated()) {
        RecalcNonClient(f->Handle());
        f->NonClientChanged();
    }
    f->SetBounds(0, 0, RectWidth(r), RectHeight(r));
    if (same)
        NudgeSize();
    FFormWidth = f->Width();
    FFormHeight = f->Height();
    UpdateFrameRegion(true);
    f->BringToFront();
    notifyMainForm(WM_MDICHILDMAXIMIZED);
}

bool TspSkinForm::mdiChildMinimize()
{
    TCustomForm* f = form();
    if (!f || !isMDIChild())
        return false;
    if (IsNullRect(OldBoundsRect))
        OldBoundsRect = f->BoundsRect();
    if (f->HandleAllocated()) {
        RecalcNonClient(f->Handle());
        f->NonClientChanged();
    }
    const TPoint p = mdiMinimizedPlace();
    f->SetBounds(p.X, p.Y, GetMinWidth(), GetMinHeight());
    notifyMainForm(WM_MDICHILDRESTORED);
    return true;
}

void TspSkinForm::mdiChildRestored()
{
    TCustomForm* f = form();
    if (!f || !isMDIChild())
        return;
    if (f->HandleAllocated()) {
        RecalcNonClient(f->Handle());
        f->NonClientChanged();
        FFormWidth = f->Width();
        FFormHeight = f->Height();
        if (usableSkin(FSD))
            ApplyFrameGeometry(true);
        else
            UpdateFrameRegion(true);
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    }
    if (FWindowState != wsMaximized)
        notifyMainForm(WM_MDICHILDRESTORED);
}

// ---- arranging the children ----

void TspSkinForm::Tile()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    RestoreAll();
    const int N = f->MDIChildCount();
    int C = int(std::trunc(std::sqrt(double(N))));
    if (C < 1)
        return;
    int rows = N / C;
    if (N > rows * C)
        ++rows;
    const TRect area = GetMDIClientRect();
    const int W = RectWidth(area), H = RectHeight(area);
    const int CW = W / C;
    int RH = H / rows;
    int X = W, Y = H;
    int left = N;  // children still to place, this one included
    placeChildren(f, [&](TCustomForm*) {
        const int l = std::max(0, X - CW), t = std::max(0, Y - RH);
        const TRect r = Rect(l, t, l + CW, t + RH);
        --left;
        Y -= RH;
        if (Y - RH < 0 && left > 0) {
            Y = H;
            X -= CW;
            C = std::max(1, C - 1);
            rows = std::max(1, (left + C - 1) / C);
            RH = H / rows;
        }
        return r;
    });
}

void TspSkinForm::Cascade()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    RestoreAll();
    const int N = f->MDIChildCount();
    if (N == 0)
        return;
    int S = CanPaintSkinFrame() ? NewClRect.Top : DefCaptionHeight() + 3;
    // A skin whose client starts at the window's top gives no step: the built-in one instead.
    if (S <= 0)
        S = DefCaptionHeight() + 3;
    const TRect area = GetMDIClientRect();
    const int W = RectWidth(area), H = RectHeight(area);
    const int D = (W - int(std::lround(W * 0.8))) / S;
    int w, h;
    if (D > N) {
        w = W - S * (N - 1);
        h = H - S * (N - 1);
    } else {
        w = W - S * D;
        h = H - S * D;
    }
    w = std::max(w, GetMinWidth());
    h = std::max(h, GetMinHeight());
    int O = 0;
    placeChildren(f, [&](TCustomForm* c) {
        int cw = w, ch = h;
        if (c->BorderStyle() == bsSingle) {
            cw = c->Width();
            ch = c->Height();
        }
        if (O + cw > W || O + ch > H)
            O = 0;
        const TRect r = Rect(O, O, O + cw, O + ch);
        O += S;
        return r;
    });
}

void TspSkinForm::MinimizeAll() { setAllChildrenState(wsMinimized); }

void TspSkinForm::MaximizeAll() { setAllChildrenState(wsMaximized); }

void TspSkinForm::setAllChildrenState(TWindowState State)
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    const QList<QPointer<TCustomForm>> children = childrenOf(f);
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        if (TspSkinForm* sf = GetSkinForm(children[i]))
            sf->SetWindowState(State);
}

void TspSkinForm::RestoreAll()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    for (const QPointer<TCustomForm>& c : childrenOf(f)) {
        TspSkinForm* sf = GetSkinForm(c);
        if (!sf)
            continue;
        if (sf->FWindowState != wsNormal)
            sf->SetWindowState(wsNormal);
        if (sf->FWindowState == wsNormal && sf->FRollUpState)
            sf->SetRollUpState(false);
    }
}

void TspSkinForm::CloseAll()
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIForm)
        return;
    const QList<QPointer<TCustomForm>> children = childrenOf(f);
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        if (children[i])
            children[i]->Close();
}

// ---- the window menu ----

void TspSkinForm::AddChildToMenu(TCustomForm* Child)
{
    TCustomForm* main = mainForm();
    TMenuItem* wm = main && GetSkinForm(main) ? main->WindowMenu() : nullptr;
    if (!wm || !Child)
        return;
    auto* item = new TMenuItem(wm);
    item->SetName(Child->Name() + kChildMarker);
    item->SetCaption(Child->Caption());
    item->OnClick = [this](TObject* s) { MDIItemClick(s); };
    wm->Add(item);
}

void TspSkinForm::MDIItemClick(TObject* Sender)
{
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    TCustomForm* main = mainForm();
    if (!item || !main)
        return;
    const String name = childNameOf(item);
    QList<QPointer<TCustomForm>> hits;
    for (int i = 0; i < main->MDIChildCount(); ++i)
        if (main->MDIChildren(i)->Name() == name)
            hits.append(main->MDIChildren(i));
    for (const QPointer<TCustomForm>& c : hits) {
        if (!c)
            continue;
        if (TspSkinForm* sf = GetSkinForm(c); sf && sf->FWindowState == wsMinimized)
            sf->SetWindowState(wsNormal);
        if (c)
            c->Show();
        if (c)
            c->BringToFront();
    }
}

void TspSkinForm::UpDateChildCaptionInMenu(TCustomForm* Child)
{
    TCustomForm* main = mainForm();
    TMenuItem* wm = main && GetSkinForm(main) ? main->WindowMenu() : nullptr;
    if (!wm || !Child)
        return;
    for (TMenuItem* it : markedItems(wm))
        if (childNameOf(it) == Child->Name()) {
            it->SetCaption(Child->Caption());
            return;
        }
}

void TspSkinForm::UpDateChildActiveInMenu()
{
    TCustomForm* main = mainForm();
    TMenuItem* wm = main && GetSkinForm(main) ? main->WindowMenu() : nullptr;
    if (!wm)
        return;
    TCustomForm* active = main->ActiveMDIChild();
    for (TMenuItem* it : markedItems(wm))
        it->SetChecked(active && childNameOf(it) == active->Name());
}

void TspSkinForm::DeleteChildFromMenu(TCustomForm* Child)
{
    TCustomForm* main = mainForm();
    TMenuItem* wm = main && GetSkinForm(main) ? main->WindowMenu() : nullptr;
    if (!wm || !Child)
        return;
    for (TMenuItem* it : markedItems(wm))
        if (childNameOf(it) == Child->Name()) {
            wm->Remove(it);
            delete it;
            break;
        }
    if (main->MDIChildCount() == 0)
        if (const QList<TMenuItem*> rest = markedItems(wm); !rest.isEmpty()) {
            wm->Remove(rest.first());
            delete rest.first();
        }
}

// ---- the tabs bar ----

void TspSkinForm::SetMDITabsBar(TspSkinMDITabsBar* v)
{
    if (FMDITabsBar)
        FMDITabsBar->RemoveFreeNotification(this);
    FMDITabsBar = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::SetMainMenuBar(TspSkinMainMenuBar* v)
{
    if (FMainMenuBar)
        FMainMenuBar->RemoveFreeNotification(this);
    FMainMenuBar = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::AddChildToBar(TCustomForm* Child)
{
    bool accept = true;
    if (OnAcceptToMDITabsBar)
        OnAcceptToMDITabsBar(accept);
    if (!accept || !Child)
        return;
    if (TspSkinForm* mc = GetSkinForm(mainForm()); mc && mc->FMDITabsBar)
        mc->FMDITabsBar->AddTab(Child);
}

void TspSkinForm::DeleteChildFromBar(TCustomForm* Child)
{
    if (TspSkinForm* mc = GetSkinForm(mainForm()); mc && mc->FMDITabsBar)
        mc->FMDITabsBar->DeleteTab(Child);
}

void TspSkinForm::RefreshMDIBarTab(TCustomForm* Child)
{
    if (TspSkinForm* mc = GetSkinForm(mainForm()); mc && mc->FMDITabsBar)
        mc->FMDITabsBar->RefreshTab(Child);
}
