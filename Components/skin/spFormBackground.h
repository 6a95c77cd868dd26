#pragma once
// The panel that covers an inactive skinned window's client with a faded or blurred snapshot of
// it; made on deactivation, freed on reactivation.
#include "Components/skin/SkinForm.h"
#include "Components/skin/core/spBitmap.h"

class TspClientInActivePanel : public TCustomControl {
    Q_OBJECT
public:
    explicit TspClientInActivePanel(TComponent* AOwner = nullptr);
    ~TspClientInActivePanel() override;
    // Nothing for a missing or hidden form, or a client without width or height.
    void ShowPanel(TCustomForm* AForm, TspClientInActiveEffect AEffect);
    void HidePanel();
    TspBitmap* Buffer = nullptr;  // the prepared image

protected:
    void Paint() override;
};
