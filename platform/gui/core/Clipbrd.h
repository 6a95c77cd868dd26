#pragma once
// The clipboard of the class library: a picture assigned to it goes to the system clipboard
// (QClipboard) as an image.
#include "platform/rtl/Classes.h"
#include <QImage>

class TClipboard : public TPersistent {
    Q_OBJECT
public:
    using TPersistent::TPersistent;
    // A bitmap or a picture's bitmap is put on the clipboard; anything else raises EConvertError.
    void Assign(TPersistent* Source) override;
    void SetImage(const QImage& Image);
    QImage Image() const;
    bool HasImage() const;
};

// The application's clipboard.
TClipboard* Clipboard();
