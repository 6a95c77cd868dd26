// TCLEngine: the choice of skin and language: the lists of skin and language files beside the
// program, their menus, loading a chosen file, the fall-backs to the stored skin and to the
// built-in English texts, and the settings "Skin" and "Language".
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spMessages.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/uCommonFunc.h"
#include "framework/core/vrq_WinVersion.h"
#include "platform/gui/Menus.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StrUtils.h"
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {
const QLatin1String kDefaultSkin("Default");
const QLatin1String kEnglish("English");

bool same(const String& a, const String& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Skin and language names come from settings that the update reply can change: a name that
// could leave its folder is treated as a missing file.
bool isPlainName(const String& name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QLatin1String("..")) && !name.contains(QChar());
}

// The program folder followed directly by the folder setting ("skins", "lang").
String folderOf(const String& settingName)
{
    return SlashesToBackslashes(GetAppPath() + GetCLSettings()->GetSettingString(settingName));
}

// A file of the folder: the exact name first, then the same name in another letter case.
String findFile(const String& folder, const String& fileName)
{
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(fileName)).isFile())
        return dir.filePath(fileName);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const String& f : files)
        if (same(f, fileName))
            return dir.filePath(f);
    return String();
}

QStringList sortedFiles(const String& folder, const String& pattern)
{
    QStringList files = QDir(folder).entryList(QStringList{pattern}, QDir::Files | QDir::Hidden);
    std::stable_sort(files.begin(), files.end(), [](const String& a, const String& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}

String chopSuffix(const String& name, const QLatin1String& suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name.chopped(suffix.size()) : name;
}

// Adds the [SkinRes] lines the interface strings lack (a line of the name, without regard to
// case, also one with an empty value, counts); texts the strings already hold stay. The names are
// hashed: a language file may bring many thousand lines.
void mergeSkinStrings(TspResourceStrData* strings, TStrings* section)
{
    TStrings* list = strings->ResStrings();
    QSet<QString> names;
    for (int i = 0; i < list->Count(); ++i)
        names.insert(AnsiTextKey(list->Names(i)));
    for (int i = 0; i < section->Count(); ++i) {
        const String name = section->Names(i);
        if (!name.isEmpty() && !names.contains(AnsiTextKey(name))) {
            list->Add(section->Strings(i));
            names.insert(AnsiTextKey(name));
        }
    }
}

void traceSkinFailure(const String& what, const String& why)
{
    GetDebugTracer()->LogMsgError(QStringLiteral("Skin \"%1\" not loaded: %2").arg(what, why));
}

// The name of the skin being loaded and painted for the first time, written before the load and
// cleared after the first paint: a start that finds it set for its saved skin knows that the last
// start ended on that skin, and does not try it again.
const QLatin1String kPendingSkin("Skin.Pending");

// A frame margin wider than this leaves no usable window on any screen; ours are below 40 pixels.
constexpr int kMaxFrameMargin = 512;

// Why a skin read into a store of its own cannot give a usable main window; empty when it can.
// A skin without a frame picture leaves the frame to the built-in look, which always can.
String unusableWindow(const TspSkinData& S)
{
    const TRect none{};
    if (!S.FPicture || S.FPicture->Empty() || S.ClRect == none)
        return String();
    const int w = S.FPicture->Width(), h = S.FPicture->Height();
    const TRect& c = S.ClRect;
    if (c.Left < 0 || c.Top < 0 || c.Right > w || c.Bottom > h || c.Left >= c.Right || c.Top >= c.Bottom)
        return QStringLiteral("Its window's inner rectangle (%1, %2, %3, %4) lies outside its %5 x %6 frame picture")
            .arg(c.Left).arg(c.Top).arg(c.Right).arg(c.Bottom).arg(w).arg(h);
    const int margin = std::max({c.Left, c.Top, w - c.Right, h - c.Bottom});
    if (margin > kMaxFrameMargin)
        return QStringLiteral("Its window frame is %1 pixels wide (at most %2 are usable)").arg(margin).arg(kMaxFrameMargin);
    return String();
}
}  // namespace

TspSkinData* TCLEngine::SkinData() const { return FSkinData.data(); }
void TCLEngine::SetSkinData(TspSkinData* Value) { FSkinData = Value; }
TspSkinForm* TCLEngine::SkinForm() const { return FSkinForm.data(); }
void TCLEngine::SetSkinForm(TspSkinForm* Value) { FSkinForm = Value; }
TMenuItem* TCLEngine::SkinMenuItem() const { return FSkinMenuItem.data(); }
void TCLEngine::SetSkinMenuItem(TMenuItem* Value) { FSkinMenuItem = Value; }
void TCLEngine::AddSkinMenuItem(TMenuItem* Value)
{
    if (!Value || FSkinMenuMirrors.contains(Value))
        return;
    FSkinMenuMirrors.append(Value);
    FSkinMirrorItems.append(QList<QPointer<TMenuItem>>());
    // Added after the start-up built the skin menus: built at once.
    if (FSkinMenusBuilt)
        buildMenu(Value, SkinList(), FSkinMirrorItems.last(), true);
}
TCLMultiLangData* TCLEngine::LanguageData() const { return FLanguageData.data(); }
void TCLEngine::SetLanguageData(TCLMultiLangData* Value) { FLanguageData = Value; }
TMenuItem* TCLEngine::LanguageMenuItem() const { return FLanguageMenuItem.data(); }
void TCLEngine::SetLanguageMenuItem(TMenuItem* Value) { FLanguageMenuItem = Value; }

TStrings* TCLEngine::SkinList()
{
    if (!FSkinList) {
        FSkinList = std::make_unique<TStringList>();
        FSkinList->Add(kDefaultSkin);
        for (const String& file : sortedFiles(folderOf(QStringLiteral("Path.Skins")), QStringLiteral("*.skn"))) {
            const String name = chopSuffix(chopSuffix(file, QLatin1String(".skn")), QLatin1String(".nsf"));
            // Blue.skn and Blue.nsf.skn are one skin (the first one found wins when loading).
            if (!name.isEmpty() && !same(name, kDefaultSkin) && FSkinList->IndexOf(name) < 0)
                FSkinList->Add(name);
        }
    }
    return FSkinList.get();
}

TStrings* TCLEngine::LanguageList()
{
    if (!FLanguageList) {
        FLanguageList = std::make_unique<TStringList>();
        FLanguageList->Add(kEnglish);
        for (const String& file : sortedFiles(folderOf(QStringLiteral("Path.Languages")), QStringLiteral("*.lan"))) {
            const String name = chopSuffix(file, QLatin1String(".lan"));
            if (!name.isEmpty() && !same(name, kEnglish))
                FLanguageList->Add(name);
        }
    }
    return FLanguageList.get();
}

void TCLEngine::checkMenu(const QList<QPointer<TMenuItem>>& items, TStrings* list, const String& current)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i])
            items[i]->SetChecked(i < list->Count() && same(list->Strings(i), current));
}

void TCLEngine::buildMenu(TMenuItem* parent, TStrings* list, QList<QPointer<TMenuItem>>& items, bool skin)
{
    if (!parent || !items.isEmpty())
        return;
    if (list->Count() <= 1) {
        parent->SetVisible(false);
        return;
    }
    const String current = skin ? FSkin : FLanguage;
    // An entry the window's menu already holds for a name (the skin menu's "&Default") becomes
    // that name's entry: the menu would list the name twice otherwise.
    auto existing = [parent](const String& name) -> TMenuItem* {
        for (int i = 0; i < parent->Count(); ++i)
            if (same(String(parent->Items(i)->Caption()).remove(u'&'), name))
                return parent->Items(i);
        return nullptr;
    };
    for (int i = 0; i < list->Count(); ++i) {
        TMenuItem* item = existing(list->Strings(i));
        const bool made = !item;
        if (made) {
            item = new TMenuItem(this);
            item->SetCaption(list->Strings(i));
        }
        item->SetChecked(same(list->Strings(i), current));
        const String name = list->Strings(i);
        item->OnClick = [this, name, skin](TObject*) {
            if (skin)
                SetSkin(name);
            else
                SetLanguage(name);
        };
        if (made)
            parent->Add(item);
        items.append(item);
    }
}

String TCLEngine::loadSkinFile(TspSkinData* store, const String& path, bool frameSkinning)
{
    // No exception may leave a menu click or the start-up. The file is read into a store of its
    // own first: a skin that cannot give a usable window never reaches the windows, and the
    // current skin stays in place. The store then takes what was checked: the file is read once.
    try {
        TspSkinData probe;
        probe.ReadCompressedFile(path);
        if (probe.Empty)
            return QStringLiteral("The file holds no skin");
        // A ".nsf.skn" skin leaves the frame to the window system: its frame values are never used.
        if (String why = frameSkinning ? unusableWindow(probe) : String(); !why.isEmpty())
            return why;
        store->SetCompressedStoredSkin(nullptr);
        store->LoadFromReadStore(probe);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return String();
}

void TCLEngine::skinRefused(const String& name, const String& why)
{
    traceSkinFailure(name, why);
    if (FInSkinLanguageStartUp) {
        // Told once the window is up (InitPost): the start goes on with the built-in look.
        FStartSkinRefused = name;
        FStartSkinReason = why;
        return;
    }
    ShowMessageEx(QStringLiteral("Skin.Refused"), QStringList{name, why}, 0, mtWarning, MsgDlgBtn(mbOK), 0, true);
}

void TCLEngine::SetSkin(const String& Value)
{
    TspSkinData* store = SkinData();
    if (!store)
        return;
    const String name = Value.isEmpty() ? String(kDefaultSkin) : Value;
    if (name == FSkin)
        return;
    String path;
    bool frameSkinning = true;
    if (isPlainName(name)) {
        const String folder = folderOf(QStringLiteral("Path.Skins"));
        path = findFile(folder, name + QStringLiteral(".skn"));
        if (path.isEmpty()) {
            path = findFile(folder, name + QStringLiteral(".nsf.skn"));
            frameSkinning = false;
        }
    }
    TCLSettings* settings = GetCLSettings();
    if (!path.isEmpty()) {
        if (FInSkinLanguageStartUp && same(settings->GetSettingString(kPendingSkin), name)) {
            // The last start ended while it loaded or painted this skin: the built-in look, and
            // the user is told; the saved choice goes back to the built-in look so that the next
            // start does not stop in the same place.
            settings->SetSettingstring(kPendingSkin, String());
            settings->SetSettingstring(QStringLiteral("Skin"), kDefaultSkin);
            FSkin = kDefaultSkin;
            skinRefused(name, QStringLiteral("The program stopped while it was showing this skin at its last start"));
            return;
        }
        settings->SetSettingstring(kPendingSkin, name);
        if (const String why = loadSkinFile(store, path, frameSkinning); !why.isEmpty()) {
            // The current skin, the setting, the check marks and the frame flag stay; a start
            // goes on with the built-in look.
            settings->SetSettingstring(kPendingSkin, String());
            if (FInSkinLanguageStartUp)
                FSkin = kDefaultSkin;
            skinRefused(name, why);
            return;
        }
        store->SetSkinnableForm(frameSkinning);
        // The skin becomes the saved choice only once the window and its controls have been
        // painted with it (at once, also while the window is still hidden).
        if (FForm && FForm->HandleAllocated())
            RedrawWindow(FForm->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        settings->SetSettingstring(kPendingSkin, String());
        FSkin = name;
    } else {
        if (!FSkin.isEmpty()) {
            try {
                store->SetCompressedStoredSkin(FDefaultSkin);
            } catch (const Exception& e) {
                traceSkinFailure(String(kDefaultSkin), e.Message());
            }
            store->SetSkinnableForm(FDefaultSkinForm);
        }
        FSkin = kDefaultSkin;
    }
    if (IsVista64()) {
        store->SetShowButtonGlowFrames(false);
        store->SetShowCaptionButtonGlowFrames(false);
    }
    settings->SetSettingstring(QStringLiteral("Skin"), FSkin);
    checkMenu(FSkinMenuItems, SkinList(), FSkin);
    for (const QList<QPointer<TMenuItem>>& items : std::as_const(FSkinMirrorItems))
        checkMenu(items, SkinList(), FSkin);
    if (!FInSkinLanguageStartUp && OnSkinChanged)
        OnSkinChanged(this);
}

void TCLEngine::SetLanguage(const String& Value)
{
    TCLMultiLangData* store = LanguageData();
    if (!store)
        return;
    const String name = Value.isEmpty() ? String(kDefaultSkin) : Value;
    if (name == FLanguage)
        return;
    const String path = isPlainName(name)
                            ? findFile(folderOf(QStringLiteral("Path.Languages")), name + QStringLiteral(".lan"))
                            : String();
    if (!path.isEmpty()) {
        store->LoadCurrentFromFile(path);
        FLanguage = name;
        FLanguageTranslator = store->CurrentLanguageTranslator();
    } else {
        if (!FLanguage.isEmpty()) {
            store->ClearCurrentAll();
            // The windows show "{AppName}" again: it must be the built-in name, not the one of
            // the language just left.
            store->GetAppName();
            store->ApplyClients();
        }
        FLanguage = kEnglish;
        FLanguageTranslator.clear();
    }
    GetCLSettings()->SetSettingstring(QStringLiteral("Language"), FLanguage);
    checkMenu(FLanguageMenuItems, LanguageList(), FLanguage);
    if (TspSkinData* skin = SkinData(); skin && skin->ResourceStrData()) {
        TStringList section;
        GetLangSection(QStringLiteral("SkinRes"), &section);
        mergeSkinStrings(skin->ResourceStrData(), &section);
    }
    if (!FInSkinLanguageStartUp && OnLanguageChanged)
        OnLanguageChanged(this);
    if (FTitleUpdater)
        FTitleUpdater();
}

void TCLEngine::LoadedSkinAndLanguage()
{
    FInSkinLanguageStartUp = true;
    const TScopeExit startUpEnds([this] { FInSkinLanguageStartUp = false; });
    if (TspSkinData* store = SkinData()) {
        FDefaultSkin = store->CompressedStoredSkin();
        FDefaultSkinForm = store->SkinnableForm();
    }
    const String skin = GetCLSettings()->GetSettingString(QStringLiteral("Skin"));
    SetSkin(skin.isEmpty() ? String(kDefaultSkin) : skin);
    if (FSkinMenuItem)
        buildMenu(FSkinMenuItem, SkinList(), FSkinMenuItems, true);
    for (int i = 0; i < FSkinMenuMirrors.size(); ++i)
        if (FSkinMenuMirrors[i])
            buildMenu(FSkinMenuMirrors[i], SkinList(), FSkinMirrorItems[i], true);
    FSkinMenusBuilt = true;

    const String language = GetCLSettings()->GetSettingString(QStringLiteral("Language"));
    SetLanguage(language.isEmpty() ? String(kEnglish) : language);
    if (FLanguageMenuItem)
        buildMenu(FLanguageMenuItem, LanguageList(), FLanguageMenuItems, false);
}
