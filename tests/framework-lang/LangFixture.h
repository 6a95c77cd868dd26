#pragma once
// Shared fixture of the language tests: a private program folder (const.dat, lang/, skins/), user
// folder, registry store and runtime folder per test, and a main window with the components the
// translator and the engine work on.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Collections.h"
#include <QTemporaryDir>
#include <ostream>
#include <gtest/gtest.h>
#include "support/ProgramSandbox.h"

class TTestImageItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name READ ItemName WRITE SetItemName)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
public:
    using TCollectionItem::TCollectionItem;
    String ItemName() const { return FName; }
    void SetItemName(const String& v) { FName = v; }
    String Description() const { return FDescription; }
    void SetDescription(const String& v) { FDescription = v; }
private:
    String FName, FDescription;
};

// A component with a collection property, as the PNG image list has.
class TTestImageList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TCollection* PngImages READ PngImages WRITE SetPngImages)
public:
    explicit TTestImageList(TComponent* AOwner = nullptr);
    TCollection* PngImages() const { return FImages; }
    void SetPngImages(TCollection* v);
    TTestImageItem* Item(int i) const { return static_cast<TTestImageItem*>(FImages->Items(i)); }
private:
    TCollection* FImages;
};

// The window section of the built-in copy is [TfrmMain]; the test window takes that class name.
class TfrmMain : public TForm {
    Q_OBJECT
public:
    // The store and the engine's stores are set before the components are loaded, as the stored
    // form does.
    explicit TfrmMain(TCLMultiLangData* store = nullptr, bool withEngine = false,
                      const std::function<void(TCLEngine*)>& configure = {});

    TspSkinButton* btnOption;
    TspSkinListBox* lstMenu;
    TspSkinStdLabel* lblStatus;
    TspSkinStdLabel* Label1;
    TEdit* edtKeyword;
    TTestImageList* ilList;
    TAction* actOption;
    TspSkinButton* btnAction;
    TspSkinData* spSkinData;
    TCLEngine* CLEngine = nullptr;
    TCLMultiLang* CLMultiLang;
};

class LangTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the program folder; parent folders are created.
    void writeProgramFile(const QString& relative, const QByteArray& bytes);
    QString programPath(const QString& relative) const { return program + "/" + relative; }
    // The user's setting.dat as it is on disk.
    QString userSettings() const;

    testsupport::ProgramSandbox sandbox;
    QString program;
};

// Failure messages may name the case with a Qt string.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

QByteArray utf16LEWithMark(const QString& text);
QByteArray utf16BEWithMark(const QString& text);
QByteArray utf8WithMark(const QString& text);
