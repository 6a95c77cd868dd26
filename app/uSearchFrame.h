#pragma once
// TfrmSearchFrame: the keyword box. An editable skinned combo box with the ten most recent
// keywords (kept in the settings as "keyword0".."keyword9", oldest first, "keywordCount"), shown
// newest first; a grey placeholder while empty and a "clear" entry at the end of the open list.
#include "platform/gui/Forms.h"

#include <functional>

class TspSkinComboBox;

class TfrmSearchFrame : public TFrame {
    Q_OBJECT
public:
    using TSearchKeywordEvent = std::function<void(TObject* Sender, const String& aKeyword, int aPage)>;

    explicit TfrmSearchFrame(TComponent* AOwner = nullptr);

    String Keyword() const;
    void SetKeyword(const String& aKeyword);
    // Adds a keyword to the history (an exact duplicate, letter case included, is not moved).
    void SaveKeyword(const String& aKeyword);
    // Rebuilds the list from the history, newest first.
    void LoadKeywords();
    // Empties the history.
    void ClearKeyword();

    // The placeholder and clear texts of the current language.
    static String PlaceholderText();
    static String ClearText();
    // Colours of the box's text: the placeholder's grey and typed black.
    static constexpr int KPlaceholderColor = 8421504;
    static constexpr int KTypedColor = 0;

    void FormCreate(TObject* Sender);
    void cbKeywordEnter(TObject* Sender);
    void cbKeywordExit(TObject* Sender);
    void cbKeywordKeyDown(TObject* Sender, int& Key, TShiftState Shift);
    void cbKeywordDropDown(TObject* Sender);
    void cbKeywordClick(TObject* Sender);

    // Enter in the box: the main window runs the search with the box's text and page 1.
    TSearchKeywordEvent OnSearchKeyword;

    TspSkinComboBox* cbKeyword = nullptr;

private:
    void showPlaceholder();
    void setTextColor(int aColor);
};
