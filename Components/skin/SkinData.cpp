#include "Components/skin/SkinData.h"

TspSkinData::TspSkinData(TComponent* AOwner) : TComponent(AOwner) {}

TspSkinData::~TspSkinData()
{
    Empty = true;
    qDeleteAll(CtrlList);
    qDeleteAll(FActivePictures);
}

int TspSkinData::GetControlIndex(const String& AIDName) const
{
    for (int i = 0; i < CtrlList.size(); ++i)
        if (CtrlList[i]->IDName == AIDName)
            return i;
    return -1;
}

void TspSkinData::SetResourceStrData(TspResourceStrData* v)
{
    if (FResourceStrData)
        FResourceStrData->RemoveFreeNotification(this);
    FResourceStrData = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinData::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FResourceStrData)
        FResourceStrData = nullptr;
}
