#pragma once
// THtmlTpl: renders an HTML template. Placeholders are a name in braces ({TITLE}); repeatable blocks
// sit between "<!-- begin block NAME -->" and "<!-- end block NAME -->" and nest. The caller loads
// the template, describes the data in document order (BeginBlock, SetVar..., EndBlock, next
// iteration, ...; variables outside any block belong to the top level) and renders with MakeHtml.
// Values are inserted as given: escaping them for HTML is the caller's business.
#include "platform/rtl/Types.h"

#include <QHash>

class TStrings;
class TStringList;

class THtmlTpl {
public:
    // Nesting limits: blocks described, and blocks nested in a template.
    static constexpr int MaxDescribeLevels = 10;
    static constexpr int MaxTemplateLevels = 9;

    THtmlTpl();
    ~THtmlTpl();
    THtmlTpl(const THtmlTpl&) = delete;
    THtmlTpl& operator=(const THtmlTpl&) = delete;

    // Reads the template file (a byte-order mark selects UTF-8 or UTF-16, otherwise UTF-8 with a
    // Windows-1252 fallback). A missing file raises EFOpenError.
    void LoadTpl(const String& aFileName);
    // The template lines; the page is these lines each followed by CR LF.
    TStrings* TplString() const;

    // Starts the next iteration of a block inside the current iteration (or the top level).
    void BeginBlock(const String& inBlockToken);
    // Ends the current iteration; the name is not compared with the open block.
    void EndBlock(const String& aBlock = String());
    // A variable of the current iteration; a backslash-apostrophe pair is stored as the apostrophe.
    void SetVar(const String& inToken, const String& inValue);
    // The value as seen from an iteration path: its own, else the nearest enclosing one's, else "".
    String GetVar(const String& inCurBlock, const String& inToken);

    // Renders into Html(); the output is reset first, so rendering twice gives the same page.
    void MakeHtml();
    String Html() const { return m_sHTML; }

    // Characters before the last occurrence of FindStr in OrgStr; -1 when it does not occur.
    static int InStrRev(const String& OrgStr, const String& FindStr);

    // The data lines: "path=" per iteration, "path&name=value" per variable.
    const TStringList* Variables() const { return m_oVariables; }

private:
    struct Marker;
    void buildIndex();
    bool iterationExists(const String& aPath);
    static String dropLastComponent(const String& aPath);

    TStringList* m_oVariables;
    TStringList* m_sTplString;
    String m_sCurBlock;
    int m_aBlockLevel = 0;
    String m_sLastBlockName;
    int m_aBlockIndex[MaxDescribeLevels + 1] = {};
    String m_sHTML;

    // BeginBlock calls beyond the nesting limit, so that their EndBlock calls pair up.
    int m_iIgnoredLevels = 0;
    // Case-folded line names to values, first line wins; rebuilt after the data changed.
    QHash<String, String> m_oIndex;
    bool m_bIndexValid = false;
};
