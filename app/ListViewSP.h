#pragma once
// TspSkinListViewSP: the download list's skinned list view. It draws every row itself (focus mark,
// check box, picture, state picture, caption and sub-items) from its own advanced custom-draw
// handler; the list's default row drawing never runs. The focused row is filled with the skin's
// focused list item, and its texts take that item's text colour; while the list has the keyboard it
// also wears the dotted focus rectangle (the first row when none is focused, the list's edge when it
// is empty or that row is out of view).
#include "Components/skin/SkinListView.h"

class TspSkinListViewSP : public TspSkinCustomListView {
    Q_OBJECT
    Q_PROPERTY(bool WordBreak READ WordBreak WRITE SetWordBreak)
public:
    explicit TspSkinListViewSP(TComponent* AOwner = nullptr);
    // Captions centred and word-wrapped (true), or one vertically centred line (false).
    bool WordBreak() const { return FWordBreak; }
    void SetWordBreak(bool v);

protected:
    void Paint() override;
    void WndProc(TMessage& Message) override;
    void AdvancedCustomDrawItem(TCustomListView* Sender, TListItem* Item, TCustomDrawState State,
                                TCustomDrawStage Stage, bool& DefaultDraw);
    // Whether the row that wears the focus rectangle (the focused one, else the first) is in view.
    bool FocusRowInView() const;
    // Fills R as the focused row and returns the colour of the texts drawn on that fill.
    TColor DrawFocusMark(TCanvas* C, const TRect& R);
    void DrawCheck(TCanvas* C, const TRect& Row, bool Checked);

private:
    bool FWordBreak = true;
};
