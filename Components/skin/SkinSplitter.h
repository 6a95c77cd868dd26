#pragma once
// The skinned splitter: the platform's splitter drawn as a strip from the entry "vsplitter" or
// "hsplitter" with an optional gripper picture; its size across is the entry's, or DefaultSize
// without one.
#include "Components/skin/SkinData.h"
#include "platform/gui/ExtCtrls.h"

class TspSkinSplitter : public TSplitter {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspSkinSplitter(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* Value);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    int DefaultSize() const { return FDefaultSize; }
    void SetDefaultSize(int v) { FDefaultSize = v; }
    int SkinIndex() const { return FIndex; }

    void GetSkinData();
    void ChangeSkinData();

protected:
    void Paint() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    bool StretchEffect = false;
    TPoint LTPt, RTPt, LBPt;
    TRect SkinRect, GripperRect;
    TBitmap* FSkinPicture = nullptr;
    bool GripperTransparent = false;
    TColor GripperTransparentColor = 0;

private:
    bool FTransparent = false;
    int FDefaultSize = 10;
    int FIndex = -1;
    TspSkinData* FSD = nullptr;
    String FSkinDataName = QStringLiteral("vsplitter");
};
