#pragma once
// Layout pieces of the main window that the skinned control set does not offer yet: a page
// control whose pages are switched by the program (its tabs are never drawn: every tab of the
// central view is hidden) and a horizontal splitter that resizes the control below it.
#include "Components/skin/SkinCtrls.h"

class TspSkinPageControl;

class TspSkinTabSheet : public TCustomControl {
    Q_OBJECT
public:
    explicit TspSkinTabSheet(TComponent* AOwner = nullptr);
    TspSkinPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TspSkinPageControl* v);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool v) { FTabVisible = v; }
    int PageIndex() const;

private:
    TspSkinPageControl* FPageControl = nullptr;
    bool FTabVisible = true;
};

class TspSkinPageControl : public TCustomControl {
    Q_OBJECT
public:
    explicit TspSkinPageControl(TComponent* AOwner = nullptr);
    int PageCount() const { return FPages.size(); }
    TspSkinTabSheet* Pages(int i) const { return FPages.at(i); }
    TspSkinTabSheet* ActivePage() const { return FActivePage; }
    // Shows the page and hides the others; raises no event (a tab click would raise OnChange).
    void SetActivePage(TspSkinTabSheet* aPage);
    int ActivePageIndex() const { return FActivePage ? FPages.indexOf(FActivePage) : -1; }
    // A click on a visible tab: the page becomes active and OnChange is raised.
    void TabClick(TspSkinTabSheet* aPage);
    TNotifyEvent OnChange;

private:
    friend class TspSkinTabSheet;
    QList<TspSkinTabSheet*> FPages;
    TspSkinTabSheet* FActivePage = nullptr;
};
