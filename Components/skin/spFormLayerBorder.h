#pragma once
// The soft outer border of a skinned window: four translucent windows, one per edge, that follow
// the window, fade with it and, where the skin asks, size it when dragged. They are never
// activated.
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spBitmap.h"
#include "platform/gui/Forms.h"
#include <memory>

class TspSkinForm;
class TspFormLayerBorder;

enum TspFormLayerBorderType { spflLeft, spflTop, spflRight, spflBottom };
enum TspFormLayerBorderHit { spflhNone, spflhLeft, spflhTop, spflhRight, spflhBottom, spflhTopLeft, spflhTopRight,
                             spflhBottomLeft, spflhBottomRight };

// One of the borderless windows that make up a skinned window's layered border. The skin store's
// broadcast knows them by this class name and sends them nothing.
class TspFormLayerWindow : public TForm {
    Q_OBJECT
public:
    explicit TspFormLayerWindow(TComponent* AOwner = nullptr);
    TspFormLayerWindow(TspFormLayerBorder* AOwner, TCustomForm* AForm, TspFormLayerBorderType AType);
    void WndProc(TMessage& Message) override;
    // The sizing zone under the cursor (screen coordinates).
    TspFormLayerBorderHit GetHitMode(TPoint C) const;
    bool FDown = false;
    TCustomForm* FForm = nullptr;
    TspFormLayerBorder* FLayerBorder = nullptr;
    TPoint MousePos1, MousePos2;
    TspFormLayerBorderHit FHitMode = spflhNone;
    TspFormLayerBorderType BorderType = spflLeft;

private:
    void mouseMoved();
    bool canSizeForm() const;
};

class TspFormLayerBorder : public TComponent {
    Q_OBJECT
public:
    explicit TspFormLayerBorder(TspSkinForm* AOwner);
    ~TspFormLayerBorder() override;

    void InitFrame(TspSkinData* ASkinData, TCustomForm* AForm);
    void Show(int X, int Y, int AWidth, int AHeight);
    void Hide();
    void SetBounds(int X, int Y, int AWidth, int AHeight);
    // The border of an AWidth x AHeight border rectangle at (X, Y), blended onto the canvas where
    // the windows would show it.
    void Draw(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight);
    void ShowWithForm();
    void SetBoundsWithForm();
    // Around the form's position with the given form size.
    void SetBoundsWithForm2(int AWidth, int AHeight);
    void SetBoundsWithForm3(int ALeft, int ATop, int AWidth, int AHeight);
    void MoveWithForm();
    void MoveWithForm2(int ALeft, int ATop);
    void SetAlphaBlend();
    void CheckFormAlpha(int AFormAlpha, bool AUpdate);
    void SetActive(bool AValue, bool AUpdate);
    // The border rectangle around form bounds.
    TRect BorderRectOf(int ALeft, int ATop, int AWidth, int AHeight) const;

    TspSkinForm* SF;
    TCustomForm* FForm = nullptr;
    bool FVisible = false;
    TspSkinData* FSD = nullptr;
    TspDataSkinLayerFrame* FData = nullptr;
    TspBitmap *FSourceBitmap = nullptr, *FSourceInActiveBitMap = nullptr;
    // The edge images for the current size (nullptr when an edge has none).
    std::unique_ptr<TspBitmap> LeftImage, TopImage, RightImage, BottomImage;
    TspFormLayerWindow *LeftBorder = nullptr, *TopBorder = nullptr, *RightBorder = nullptr, *BottomBorder = nullptr;
    int FWidth = 0, FHeight = 0, LeftSize = 0, TopSize = 0, RightSize = 0, BottomSize = 0;
    bool FActive = true;
    int FCurrentAlphaBlendValue = -1, FCurrentInActiveAlphaBlendValue = 0;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // Frees the windows and their images, with or without a skin record.
    void dropWindows();
    using EdgeImage = std::unique_ptr<TspBitmap>;
    void createBorderImages(int AWidth, int AHeight);
    void makeEdgeImages(int AWidth, int AHeight, EdgeImage& ELeft, EdgeImage& ETop, EdgeImage& ERight,
                        EdgeImage& EBottom) const;
    void freeWindows();
    void place(int X, int Y);
    void push();
    int topHeight() const;
    int bottomHeight() const;
};
