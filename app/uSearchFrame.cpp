/*
 * Runs an editable combo box over a keyword history kept in the settings. The settings hold the
 * history oldest first, and the box's list is a reversed copy made by LoadKeywords, so a keyword
 * stored by SaveKeyword shows up only after the next rebuild. The placeholder is ordinary text in
 * the box, recognised by comparing it with PlaceholderText(), and the focus handlers swap it in
 * and out together with the text colour. Return passes the text to OnSearchKeyword; nothing here
 * saves it to the history.
 */
#include "app/uSearchFrame.h"

#include "Components/skin/SkinBoxCtrls.h"
#include "app/MainSkinData.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Strings.h"

#include <algorithm>

namespace {

constexpr int KMaxKeywords = 10;

String appText(const String& aKey, const String& aBuiltIn)
{
    // Without an engine, or when it answers an empty text, the built-in English text is used.
    TCLEngine* engine = GetCLEngine();
    const String text = engine ? engine->GetAppString(aKey) : String();
    return text.isEmpty() ? aBuiltIn : text;
}

String keywordName(int aIndex) { return QStringLiteral("keyword") + String::number(aIndex); }

// A count outside 0..10 (a hand-edited settings file) is read as the nearest valid one.
int keywordCount()
{
    return std::clamp(GetCLSettings()->GetSettingInteger(QStringLiteral("keywordCount")), 0, KMaxKeywords);
}

}  // namespace

TfrmSearchFrame::TfrmSearchFrame(TComponent* AOwner) : TFrame(AOwner)
{
    SetName(QStringLiteral("frmSearchFrame"));
    SetBounds(0, 0, 320, 24);
    cbKeyword = new TspSkinComboBox(this);
    cbKeyword->SetName(QStringLiteral("cbKeyword"));
    cbKeyword->SetParent(this);
    cbKeyword->SetStyle(spcbEditStyle);
    cbKeyword->SetDropDownCount(8);
    cbKeyword->SetAlign(alClient);
    cbKeyword->OnEnter = [this](TObject* s) { cbKeywordEnter(s); };
    cbKeyword->OnExit = [this](TObject* s) { cbKeywordExit(s); };
    cbKeyword->OnKeyDown = [this](TObject* s, int& k, TShiftState sh) { cbKeywordKeyDown(s, k, sh); };
    cbKeyword->OnDropDown = [this](TObject* s) { cbKeywordDropDown(s); };
    cbKeyword->OnClick = [this](TObject* s) { cbKeywordClick(s); };
    FormCreate(this);
}

String TfrmSearchFrame::PlaceholderText() { return appText(QStringLiteral("Text.BlankKeyWord"), QStringLiteral("Title/Artist/Album")); }

String TfrmSearchFrame::ClearText() { return appText(QStringLiteral("Text.ClearRecent"), QStringLiteral("- Clear -")); }

// Returns the placeholder too while that is showing, so a caller that wants typed text has to
// compare with PlaceholderText().
String TfrmSearchFrame::Keyword() const { return cbKeyword->Text(); }

void TfrmSearchFrame::SetKeyword(const String& aKeyword)
{
    cbKeyword->SetText(aKeyword);
    setTextColor(aKeyword == PlaceholderText() ? KPlaceholderColor : KTypedColor);
}

void TfrmSearchFrame::SaveKeyword(const String& aKeyword)
{
    if (aKeyword.isEmpty())
        return;
    TCLSettings* s = GetCLSettings();
    const int n = keywordCount();
    // A keyword already stored keeps its place: using it again does not make it the newest.
    for (int i = 0; i < n; ++i)
        if (s->GetSettingString(keywordName(i)) == aKeyword)
            return;
    if (n < KMaxKeywords) {
        // With 3 keywords stored, the new one becomes keyword3 and the count 4.
        s->SetSettingString(keywordName(n), aKeyword);
        s->SetSettingInteger(QStringLiteral("keywordCount"), n + 1);
        return;
    }
    s->BeginUpdate();
    // The history is full: keyword1 moves to keyword0 and so on up to keyword9 to keyword8, which
    // drops the oldest. Going upwards matters, as each slot is read before it is overwritten. The
    // count stays 10.
    for (int i = 0; i < KMaxKeywords - 1; ++i)
        s->SetSettingString(keywordName(i), s->GetSettingString(keywordName(i + 1)));
    s->SetSettingString(keywordName(KMaxKeywords - 1), aKeyword);
    s->EndUpdate();
}

void TfrmSearchFrame::LoadKeywords()
{
    TStrings* items = cbKeyword->Items();
    TCLSettings* s = GetCLSettings();
    items->BeginUpdate();
    items->Clear();
    // A count of 3 adds keyword2, keyword1, keyword0. The rebuild also drops the clear entry,
    // which cbKeywordDropDown puts back.
    for (int i = keywordCount() - 1; i >= 0; --i)
        items->Add(s->GetSettingString(keywordName(i)));
    items->EndUpdate();
}

// Only the count is reset; reads stop at it, so strings left in the slots no longer belong to the
// history.
void TfrmSearchFrame::ClearKeyword() { GetCLSettings()->SetSettingInteger(QStringLiteral("keywordCount"), 0); }

void TfrmSearchFrame::setTextColor(int aColor)
{
    cbKeyword->DefaultFont()->SetColor(TColor(aColor));
    cbKeyword->Font()->SetColor(TColor(aColor));
}

void TfrmSearchFrame::showPlaceholder()
{
    cbKeyword->SetText(PlaceholderText());
    setTextColor(KPlaceholderColor);
}

void TfrmSearchFrame::FormCreate(TObject*)
{
    LoadKeywords();
    if (cbKeyword->Text().isEmpty())
        showPlaceholder();
    // The box wears the main window's skin like every other control of the window.
    ApplyMainSkinData(this);
}

void TfrmSearchFrame::cbKeywordEnter(TObject*)
{
    if (cbKeyword->Text() == PlaceholderText()) {
        cbKeyword->SetText(String());
        setTextColor(KTypedColor);
    }
}

void TfrmSearchFrame::cbKeywordExit(TObject*)
{
    if (cbKeyword->Text().isEmpty())
        showPlaceholder();
}

void TfrmSearchFrame::cbKeywordKeyDown(TObject*, int& Key, TShiftState)
{
    if (Key == VK_RETURN && OnSearchKeyword) {
        // The key is done here: the search (or its message) is its whole answer.
        Key = 0;
        OnSearchKeyword(this, cbKeyword->Text(), 1);
    }
}

void TfrmSearchFrame::cbKeywordDropDown(TObject*)
{
    TStrings* items = cbKeyword->Items();
    const String clear = ClearText();
    // Checking the last entry keeps a second opening from adding the clear entry twice.
    if (items->Count() == 0 || items->Strings(items->Count() - 1) != clear)
        items->Add(clear);
}

void TfrmSearchFrame::cbKeywordClick(TObject*)
{
    const int i = cbKeyword->ItemIndex();
    TStrings* items = cbKeyword->Items();
    // Picking an ordinary keyword ends here; only the clear entry goes on to empty the history,
    // the list and the box.
    if (i < 0 || i >= items->Count() || items->Strings(i) != ClearText())
        return;
    ClearKeyword();
    LoadKeywords();
    cbKeyword->SetText(String());
    setTextColor(KTypedColor);
}
