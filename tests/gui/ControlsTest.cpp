// Controls: windowless painting and clicks through the parent, painting into a caller's DC,
// alignment and anchors, forms, loading state and published-property type names.
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "platform/gui/core/TypInfo.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// A windowless control that fills itself red and counts clicks.
class RedBox : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    int paints = 0;
protected:
    // Fills in the control's own coordinates, with (0,0) at its corner. Where the red turns up on
    // the parent therefore shows whether the parent moved the origin and clipped before painting.
    void Paint() override
    {
        ++paints;
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

// Sends both events straight to the widget and returns when they have been handled, so the real
// pointer does not matter. The buttons argument is the state after the event: left for the press,
// none for the release.
void clickAt(QWidget* w, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Owned by a form, it records whether the loading flag was set when Loaded reached it, and how
// often that happened.
class LoadProbe : public TComponent {
public:
    using TComponent::TComponent;
    bool loadingSeen = false;
    int loadedCalls = 0;
    void Loaded() override
    {
        // Read before the inherited call, since the flag is expected to be gone once loading is
        // over.
        loadingSeen = ComponentState() & csLoading;
        ++loadedCalls;
        TComponent::Loaded();
    }
};

class ProbeForm : public TForm {
public:
    // The probe is made in the initialiser list, so the form already owns it when the
    // constructor's body calls Created().
    explicit ProbeForm(TComponent* owner) : TForm(owner), probe(new LoadProbe(this)) { Created(); }
    LoadProbe* probe;
};
}  // namespace

TEST(Controls, WindowlessControlIsPaintedAndClickedThroughItsParent)
{
    TForm form;
    form.SetBounds(0, 0, 200, 120);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 150, 80);
    panel->SetColor(clWhite);
    auto* box = new RedBox(&form);
    box->SetParent(panel);
    // Covers x = 20..49 and y = 15..34 of the panel, so (49,34) is its last pixel and (50,35) the
    // first one outside it.
    box->SetBounds(20, 15, 30, 20);
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    form.Show();

    // The panel alone is grabbed; the box has no window, so red can get into the picture only
    // through the panel's painting.
    const QImage img = panel->Handle()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(25, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(49, 34)), QColor(Qt::red));
    EXPECT_NE(QColor(img.pixel(50, 35)), QColor(Qt::red));
    EXPECT_GT(box->paints, 0);

    clickAt(panel->Handle(), QPoint(25, 20));   // on the box
    EXPECT_EQ(clicks, 1);
    clickAt(panel->Handle(), QPoint(100, 60));  // beside it
    EXPECT_EQ(clicks, 1);
    // Messages sent to the parent's window reach the box the same way.
    SendMessage(panel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(30, 20));
    SendMessage(panel->Handle(), WM_LBUTTONUP, 0, MakeLParam(30, 20));
    EXPECT_EQ(clicks, 2);
    // A hidden control must drop out of the hit test too: the same two messages at the same point
    // no longer count as a click.
    box->SetVisible(false);
    SendMessage(panel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(30, 20));
    SendMessage(panel->Handle(), WM_LBUTTONUP, 0, MakeLParam(30, 20));
    EXPECT_EQ(clicks, 2);
}

TEST(Controls, PaintIntoACallersDeviceContextWithMovedOrigin)
{
    TForm form;
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 100, 60);
    panel->SetBevelOuter(bvNone);
    panel->SetColor(clWhite);
    auto* box = new RedBox(&form);
    box->SetParent(panel);
    box->SetBounds(40, 20, 10, 10);

    TBitmap target(30, 30);
    // Black shows the difference between a background the panel has erased to white and a bitmap
    // it never touched.
    target.Canvas()->Brush()->SetColor(clBlack);
    target.Canvas()->FillRect(Rect(0, 0, 30, 30));
    HDC dc = target.Canvas()->Handle();
    const int saved = SaveDC(dc);
    // With the origin moved by (-30,-10), the panel's point (40,20) lands on the bitmap's (10,10),
    // which is where the box's red must begin.
    MoveWindowOrg(dc, -30, -10);  // the bitmap shows the panel from (30,10)
    // The background goes first; erased after WM_PAINT, it would cover the box. Both messages
    // carry the DC in WParam, so the panel draws there and not in its window.
    panel->Perform(WM_ERASEBKGND, WPARAM(dc), 0);
    panel->Perform(WM_PAINT, WPARAM(dc), 0);
    RestoreDC(dc, saved);
    const QImage& img = target.Image();
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));   // panel (40,20)
    EXPECT_EQ(QColor(img.pixel(19, 19)), QColor(Qt::red));   // panel (49,29)
    EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(Qt::white));
    // The DC's state came back: drawing at (0,0) lands at the bitmap's corner again.
    target.Canvas()->SetPixel(0, 0, clBlue);
    EXPECT_EQ(QColor(target.Image().pixel(0, 0)), QColor(Qt::blue));
}

TEST(Controls, AlignAndAnchorsFollowTheParent)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* top = new TPanel(&form);
    top->SetParent(&form);
    top->SetHeight(30);
    top->SetAlign(alTop);
    auto* client = new TPanel(&form);
    client->SetParent(&form);
    // The client panel is aligned before the left one exists, so it has to shrink again when that
    // one arrives. The result must not depend on the order of creation.
    client->SetAlign(alClient);
    auto* left = new TPanel(&form);
    left->SetParent(&form);
    left->SetWidth(50);
    left->SetAlign(alLeft);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 30));
    // Rect takes left, top, right and bottom. The left panel starts at 30 because the top one
    // takes its strip across the full width first.
    EXPECT_EQ(left->BoundsRect(), Rect(0, 30, 50, 200));
    EXPECT_EQ(client->BoundsRect(), Rect(50, 30, 300, 200));

    auto* anchored = new TButton(&form);
    anchored->SetParent(client);
    anchored->SetBounds(200, 100, 40, 20);
    // Without akLeft and akTop the button keeps its distance from the right and bottom edges. The
    // form grows by 100 and 60, so it moves from (200,100) to (300,160) and keeps its size of 40 x
    // 20.
    anchored->SetAnchors(akRight | akBottom);
    form.SetBounds(0, 0, 400, 260);
    EXPECT_EQ(client->BoundsRect(), Rect(50, 30, 400, 260));
    EXPECT_EQ(anchored->BoundsRect(), Rect(300, 160, 340, 180));
    // A hidden control gives up its strip, so the client panel moves out to x = 0.
    left->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 400, 260));
}

TEST(Controls, FormsCallLoadedOnceWithLoadingSetAndRunModally)
{
    ProbeForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(form->probe->loadedCalls, 1);
    EXPECT_TRUE(form->probe->loadingSeen);
    EXPECT_FALSE(form->probe->ComponentState() & csLoading);

    auto* ok = new TButton(form);
    ok->SetParent(form);
    ok->SetModalResult(mrOk);
    ok->SetName("btnOK");
    // ShowModal does not return until the form is closed, so the click has to come from this hook
    // while the form is up. The button is found by name because the lambda captures nothing.
    TCustomForm::OnModalShownHook = [](TCustomForm* f) {
        static_cast<TButton*>(f->FindComponent("btnOK"))->Click();
    };
    EXPECT_EQ(form->ShowModal(), mrOk);
    // Ending the modal run hides the form but does not destroy it, which is why it can be run a
    // second time below.
    EXPECT_FALSE(form->Visible());
    TCustomForm::OnModalShownHook = [](TCustomForm* f) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QCoreApplication::sendEvent(f->Handle(), &esc);
    };
    // Cancel ties the button to Esc, so the key press ends the run with this button's ModalResult,
    // now mrCancel.
    ok->SetCancel(true);
    ok->SetModalResult(mrCancel);
    EXPECT_EQ(form->ShowModal(), mrCancel);
    // The hook is static; left in place it would press Esc in the next form shown modally by any
    // test.
    TCustomForm::OnModalShownHook = nullptr;
    // The form may have become the main form when it was created. Application must let go of it
    // before it is deleted.
    if (Application->MainForm() == form)
        Application->SetMainForm(nullptr);
    delete form;
}

TEST(Controls, PublishedPropertyTypeNames)
{
    TListBox list;
    TButton button;
    struct Case { QObject* obj; const char* prop; const char* type; TTypeKind kind; };
    // The names are those of the published types, which can be finer than the kind: Name and
    // Caption are both tkUString but have type names of their own, and Visible is an enumeration
    // called Boolean.
    const std::vector<Case> cases = {
        {&list, "Items", "TStrings", tkClass},
        {&list, "Name", "TComponentName", tkUString},
        {&button, "Action", "TBasicAction", tkClass},
        {&button, "Caption", "TCaption", tkUString},
        {&button, "Hint", "string", tkUString},
        {&button, "Visible", "Boolean", tkEnumeration},
    };
    for (const Case& c : cases) {
        const auto info = GetPropInfo(c.obj, c.prop);
        // ASSERT, because the lines below read the optional's value.
        ASSERT_TRUE(info.has_value()) << c.prop;
        EXPECT_EQ(info->TypeName, QString::fromLatin1(c.type)) << c.prop;
        EXPECT_EQ(info->Kind, c.kind) << c.prop;
    }
    const auto props = GetPropList(&button);
    // Strictly ascending without regard to case, so the list is sorted and holds no name twice.
    for (int i = 1; i < props.size(); ++i)
        EXPECT_LT(props[i - 1].Name.compare(props[i].Name, Qt::CaseInsensitive), 0);
    // The property is called Caption; finding it as "caption" shows that names are looked up
    // without regard to case.
    EXPECT_TRUE(SetStrProp(&button, "caption", "Go"));
    EXPECT_EQ(button.Caption(), "Go");
    list.Items()->Add("a");
    EXPECT_EQ(GetObjectProp(&list, "Items"), static_cast<QObject*>(list.Items()));
}

TEST(Controls, ListAndComboKeepTheirItemsInStep)
{
    TForm form;
    auto* list = new TListBox(&form);
    list->SetParent(&form);
    list->SetBounds(0, 0, 100, 100);
    list->Items()->Add("one");
    list->Items()->Add("two");
    list->SetItemIndex(1);
    EXPECT_EQ(list->ItemIndex(), 1);
    // With two items the valid indexes are 0 and 1; an index beyond them clears the selection
    // instead of keeping the old one.
    list->SetItemIndex(5);
    EXPECT_EQ(list->ItemIndex(), -1);
    // The point is inside the list but below its two items; with true as second argument that
    // gives -1.
    EXPECT_EQ(list->ItemAtPos(Point(5, 95), true), -1);

    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetStyle(csDropDownList);
    combo->Items()->Add("x");
    combo->Items()->Add("y");
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->Text(), "y");
    combo->Items()->Delete(0);
    EXPECT_EQ(combo->Items()->Count(), 1);
}

TEST(Controls, TimerRunsOnlyWithAHandler)
{
    TTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    QEventLoop loop;
    timer.SetOnTimer([&](TObject*) {
        if (++ticks == 2)
            loop.quit();
    });
    // Ends the loop after two seconds if the ticks do not come, so the test fails on the count
    // instead of hanging.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks, 2);
    timer.SetEnabled(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 2);
}

TEST(Controls, ParentShowHintAndParentCtl3DFollowTheParentUntilSetThemselves)
{
    TForm form;
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    // Has no parent yet, so the first three checks see the defaults; it is placed on the panel
    // only after the panel has taken the form's values.
    auto* list = new TListBox(&form);
    EXPECT_TRUE(list->ParentShowHint());
    EXPECT_TRUE(list->ParentCtl3D());
    EXPECT_TRUE(list->Ctl3D());
    form.SetShowHint(true);
    form.SetCtl3D(false);
    EXPECT_TRUE(panel->ShowHint()) << "a child takes a change of its parent's";
    EXPECT_FALSE(panel->Ctl3D());
    list->SetParent(panel);
    EXPECT_TRUE(list->ShowHint()) << "and a control placed on it takes it at once";
    EXPECT_FALSE(list->Ctl3D());
    // A control's own setting ends the following; a grandchild follows its own parent.
    panel->SetShowHint(false);
    EXPECT_FALSE(panel->ParentShowHint());
    EXPECT_FALSE(list->ShowHint());
    // The form already shows hints, so it is the next two calls that really change something. It
    // ends at true while the panel stays at false, which a panel still following could not do.
    form.SetShowHint(true);
    form.SetShowHint(false);
    form.SetShowHint(true);
    EXPECT_FALSE(panel->ShowHint());
    EXPECT_FALSE(list->ShowHint());
    // The list now holds true by its own setting, while the panel gets true by following the form
    // again.
    list->SetParentShowHint(false);
    list->SetShowHint(true);
    panel->SetParentShowHint(true);
    EXPECT_TRUE(panel->ShowHint());
    EXPECT_TRUE(list->ShowHint());
    // Setting the value is enough to end the following; ParentCtl3D turns false by itself.
    list->SetCtl3D(true);
    EXPECT_FALSE(list->ParentCtl3D());
    form.SetCtl3D(true);
    form.SetCtl3D(false);
    EXPECT_TRUE(list->Ctl3D());
}

TEST(Controls, ABorderedListBoxHasASunkenEdgeWithCtl3DAndAFlatFrameWithout)
{
    TForm form;
    form.SetBounds(0, 0, 200, 150);
    auto* list = new TListBox(&form);
    list->SetParent(&form);
    list->SetBounds(10, 10, 100, 80);
    form.Show();
    QApplication::processEvents();
    // The sunken edge takes two pixels on each side: 100 - 4 = 96 and 80 - 4 = 76.
    EXPECT_EQ(list->ClientRect(), Rect(0, 0, 96, 76));
    EXPECT_TRUE(GetWindowLong(list->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    const QImage sunken = GrabWindowSurface(list->Handle());
    // Row 40 is halfway down, clear of the corners. The edge's outer column is the shadow colour
    // and the inner one the darker shade.
    EXPECT_EQ(QColor(sunken.pixel(0, 40)), ToQColor(clBtnShadow));
    EXPECT_EQ(QColor(sunken.pixel(1, 40)), ToQColor(cl3DDkShadow));
    form.SetCtl3D(false);  // the list follows its parent
    QApplication::processEvents();
    EXPECT_FALSE(list->Ctl3D());
    // The flat frame is one pixel wide, so the client area grows to 98 x 78 though the list's
    // bounds stay the same.
    EXPECT_EQ(list->ClientRect(), Rect(0, 0, 98, 78));
    EXPECT_FALSE(GetWindowLong(list->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(GetWindowLong(list->Handle(), GWL_STYLE) & WS_BORDER);
    const QImage flat = GrabWindowSurface(list->Handle());
    EXPECT_EQ(QColor(flat.pixel(0, 40)), ToQColor(clWindowFrame));
    EXPECT_EQ(QColor(flat.pixel(99, 40)), ToQColor(clWindowFrame));
    EXPECT_EQ(QColor(flat.pixel(1, 40)), ToQColor(clWindow));
}

TEST(Controls, OnCanResizeAndOnConstrainedResizeHaveTheLastWordOnASize)
{
    TForm form;
    auto* p = new TPanel(&form);
    p->SetParent(&form);
    p->SetBounds(0, 0, 100, 50);
    p->Constraints()->SetMaxWidth(300);
    bool allow = true;
    // Gets the wanted size by reference and may change or refuse it. Widths are cut down to tens,
    // so 127 becomes 120, and from x = 5 the right edge is 125.
    p->OnCanResize = [&allow](TObject*, int& w, int&, bool& resize) {
        w = w / 10 * 10;
        resize = allow;
    };
    p->SetBounds(5, 0, 127, 60);
    EXPECT_EQ(p->BoundsRect(), Rect(5, 0, 125, 60)) << "the handler's width";
    allow = false;
    p->SetBounds(7, 0, 200, 90);
    // The left edge moves to 7 while the size stays 120 x 60, so the right edge is 127.
    EXPECT_EQ(p->BoundsRect(), Rect(7, 0, 127, 60)) << "refused: the place is taken, not the size";
    allow = true;
    p->SetBounds(0, 0, 500, 90);
    EXPECT_EQ(p->Width(), 300) << "Constraints without OnConstrainedResize";
    // The limits arrive filled in from Constraints, hence the 300, and what the handler leaves in
    // them is what counts: 500 is then cut to 400 and 50 raised to 150.
    p->OnConstrainedResize = [](TObject*, int& minW, int&, int& maxW, int&) {
        EXPECT_EQ(maxW, 300);
        minW = 150;
        maxW = 400;
    };
    p->SetBounds(0, 0, 500, 90);
    EXPECT_EQ(p->Width(), 400);
    p->SetBounds(0, 0, 50, 90);
    EXPECT_EQ(p->Width(), 150);
}
