#pragma once
// The objects that live on a skinned window's frame: the common base, the push button, the
// caption button (with its built-in look for the frame that has no skin) and the caption. The
// form controller keeps them in its ObjectList, lays them out, hit-tests them and hands them the
// mouse; each draws itself at its ObjectRect in frame coordinates.
#include "Components/skin/SkinData.h"
#include "Components/skin/spSkinRecords.h"
#include "platform/gui/Controls.h"

class TspSkinForm;

// Frame rectangles exclude their right and bottom edges.
inline bool FrameRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline bool FramePtIn(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
inline TRect FrameOffset(TRect R, int DX, int DY) { return Rect(R.Left + DX, R.Top + DY, R.Right + DX, R.Bottom + DY); }

class TspActiveSkinObject {
public:
    // AData may be nil (objects the form makes and places itself).
    TspActiveSkinObject(TspSkinForm* AParent, TspDataSkinObject* AData);
    virtual ~TspActiveSkinObject() = default;
    TspActiveSkinObject(const TspActiveSkinObject&) = delete;
    TspActiveSkinObject& operator=(const TspActiveSkinObject&) = delete;

    // X, Y relative to ObjectRect.
    virtual bool PointInMask(int X, int Y);
    virtual void Draw(TCanvas* Cnvs, bool UpDate);
    virtual void DblClick() {}
    virtual void MouseDown(int X, int Y, TMouseButton Button);
    virtual void MouseUp(int X, int Y, TMouseButton Button);
    virtual void MouseMove(int X, int Y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    // Repaints the object on the frame at once.
    void ReDraw();

    TspSkinForm* Parent;
    TspSkinData* SD;
    String IDName, Hint;
    bool SkinRectInAPicture = false;
    TRect SkinRect, ActiveSkinRect, InActiveSkinRect;
    TRect ObjectRect;
    bool Enabled = true, Visible = true, RollUp = false, Active = false, FMouseIn = false;
    int CursorIndex = -1;
    TBitmap* Picture = nullptr;           // the frame picture (or the roll-up picture)
    TBitmap* ActivePicture = nullptr;     // the record's own picture
    TBitmap* ActiveMaskPicture = nullptr;

protected:
    // Stretches rectangle Src of Pic into ObjectRect.
    void copyInto(TCanvas* Cnvs, TBitmap* Pic, const TRect& Src);
};

class TspSkinButtonObject : public TspActiveSkinObject {
public:
    TspSkinButtonObject(TspSkinForm* AParent, TspDataSkinButton* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SetDown(bool Value);
    bool FDown = false;
    TRect DownRect, DisableSkinRect;
    int GroupIndex = -1;
};

class TspSkinStdButtonObject : public TspSkinButtonObject {
public:
    TspSkinStdButtonObject(TspSkinForm* AParent, TspDataSkinStdButton* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void DblClick() override;
    // The click: asks the form's OnObjectCommand, then runs the command.
    void DoCommand();
    // The button shows its "restore" look (maximised, minimised or rolled-up form).
    bool IsRestoreMode() const;

    bool FSkinSupport = false;
    TStdCommand Command = cmDefault;
    TRect RestoreRect, RestoreActiveRect, RestoreDownRect, RestoreInActiveRect;
    String RestoreHint, FTempHint;

private:
    void drawDefault(TCanvas* Cnvs);
};

// The caption area of a skin frame: a press on it moves the window. Its text is drawn by the
// frame's caption painting; the object itself shows its skin rectangles.
class TspSkinCaptionObject : public TspActiveSkinObject {
public:
    TspSkinCaptionObject(TspSkinForm* AParent, TspDataSkinCaption* AData);
    bool DefaultCaption = false;
};
