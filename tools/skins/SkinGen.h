#pragma once
// The skin generator: draws a complete skin from nothing (gradients, rounded corners and glyphs
// painted by code) into a skin store, with a record for every control, frame object and menu the
// program's windows look up, and checks the contrast of every text colour it writes.
#include "tools/skins/SkinContrast.h"
#include <QColor>
#include <QString>
#include <QStringList>

class TspSkinData;

namespace skingen {

// The colours and shapes of one skin.
struct Theme {
    QString Name;        // the skin's name (and file name)
    bool FrameSkinned;   // false: shipped as ".nsf.skn", the window manager draws the frame
    QString Comment;
    int Radius;          // corner radius of buttons, edits and boxes
    QColor Face, FaceText, Border, Light, Shadow;
    QColor CaptionTop, CaptionBottom, CaptionAccent, CaptionText, CaptionInactiveAccent, CaptionInactiveText;
    QColor FrameBorder, FrameInactiveBorder;
    QColor ButtonTop, ButtonBottom, ButtonText, HotTop, HotBottom, HotBorder, DownTop, DownBottom, DownBorder, DownText;
    QColor DisabledFace, DisabledText;
    QColor Field, FieldText, FocusBorder;
    QColor Selection, SelectionText, Hover, HoverText;
    QColor MenuFace, MenuText;
    QColor Plate, PlateText;        // caption bands of panels, menu headers
    QColor HintFace, HintText;
    QColor Track, Thumb, ThumbHot, Progress, Link;
    QColor CloseHot, CloseDown;
    QColor Glow;  // the soft border shown around a window, outside it; invalid: none
};

// "Default", "Midnight" and "Paper", in that order.
QStringList ThemeNames();
// The theme of that name; false when there is none.
bool ThemeByName(const QString& Name, Theme* Out);
// The file name the skin ships under: "<Name>.skn", or "<Name>.nsf.skn" without a skinned frame.
QString SkinFileName(const Theme& T);

// Fills an empty store with the theme's skin (pictures, frame geometry, records, colours) and
// records every text colour and its background in Check. The store's comments end with the
// check's summary line.
void BuildSkin(const Theme& T, TspSkinData* Store, ContrastCheck* Check);

}  // namespace skingen
