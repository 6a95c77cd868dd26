#include "app/core/HtmlTpl.h"

#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <vector>

namespace {
const QChar kAt = u'@';

// The one marker pattern, matched without regard to case. Exactly one blank separates the words
// of a block marker; anything else is plain text.
const char* const kMarkerPattern =
    "\\{([a-z]+[a-z0-9_]*)\\}|<!-- begin block ([A-Za-z0-9_]+) -->|<!-- end block ([A-Za-z0-9_]+) -->";

String foldKey(const String& s) { return s.toCaseFolded(); }
}  // namespace

struct THtmlTpl::Marker {
    enum Kind { Placeholder, Begin, End };
    Kind kind;
    qsizetype start;
    qsizetype end;
    String name;
};

THtmlTpl::THtmlTpl() : m_oVariables(new TStringList), m_sTplString(new TStringList) {}

THtmlTpl::~THtmlTpl()
{
    delete m_sTplString;
    delete m_oVariables;
}

void THtmlTpl::LoadTpl(const String& aFileName) { m_sTplString->LoadFromFile(aFileName); }

TStrings* THtmlTpl::TplString() const { return m_sTplString; }

int THtmlTpl::InStrRev(const String& OrgStr, const String& FindStr) { return int(OrgStr.lastIndexOf(FindStr)); }

String THtmlTpl::dropLastComponent(const String& aPath)
{
    const int at = InStrRev(aPath, String(kAt));
    return at < 0 ? String() : aPath.left(at);
}

void THtmlTpl::BeginBlock(const String& inBlockToken)
{
    if (m_iIgnoredLevels > 0 || m_aBlockLevel >= MaxDescribeLevels) {
        ++m_iIgnoredLevels;
        return;
    }
    ++m_aBlockLevel;
    const String key = m_sCurBlock + kAt + inBlockToken;
    // The count continues only for the same block: the last one begun was this block itself, or a
    // block nested in one of its iterations ("[" or "@" follows). A sibling whose name merely begins
    // with this name ("ab" before "a") does not continue it.
    const bool sameBlock = m_sLastBlockName.startsWith(key)
                           && (m_sLastBlockName.size() == key.size() || m_sLastBlockName[key.size()] == u'['
                               || m_sLastBlockName[key.size()] == kAt);
    m_aBlockIndex[m_aBlockLevel] = sameBlock ? m_aBlockIndex[m_aBlockLevel] + 1 : 0;
    m_sLastBlockName = key;
    m_sCurBlock = key + u'[' + String::number(m_aBlockIndex[m_aBlockLevel]) + u']';
    m_oVariables->Add(m_sCurBlock + u'=');
    m_bIndexValid = false;
}

void THtmlTpl::EndBlock(const String& /*aBlock*/)
{
    if (m_iIgnoredLevels > 0) {
        --m_iIgnoredLevels;
        return;
    }
    if (m_aBlockLevel == 0)
        return;  // no open block: nothing to end
    m_sCurBlock = dropLastComponent(m_sCurBlock);
    --m_aBlockLevel;
}

void THtmlTpl::SetVar(const String& inToken, const String& inValue)
{
    if (m_iIgnoredLevels > 0)
        return;
    String value = inValue;
    value.replace(QLatin1String("\\'"), QLatin1String("'"));
    m_oVariables->Add(m_sCurBlock + u'&' + inToken + u'=' + value);
    m_bIndexValid = false;
}

void THtmlTpl::buildIndex()
{
    m_oIndex.clear();
    m_oIndex.reserve(m_oVariables->Count());
    for (int i = 0; i < m_oVariables->Count(); ++i) {
        const String line = m_oVariables->Strings(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const String key = foldKey(line.left(eq));
        if (!m_oIndex.contains(key))
            m_oIndex.insert(key, line.mid(eq + 1));
    }
    m_bIndexValid = true;
}

bool THtmlTpl::iterationExists(const String& aPath)
{
    if (!m_bIndexValid)
        buildIndex();
    // An iteration line is its path alone; a variable's name holds an "&" after the path.
    return m_oIndex.contains(foldKey(aPath));
}

String THtmlTpl::GetVar(const String& inCurBlock, const String& inToken)
{
    if (!m_bIndexValid)
        buildIndex();
    String path = inCurBlock;
    const String token = u'&' + inToken;
    for (;;) {
        const auto it = m_oIndex.constFind(foldKey(path + token));
        if (it != m_oIndex.constEnd())
            return it.value();
        if (path.isEmpty())
            return String();
        path = dropLastComponent(path);
    }
}

void THtmlTpl::MakeHtml()
{
    m_sHTML.clear();
    const String text = m_sTplString->Text();

    // Every marker of the text in one left-to-right pass. The renderer only ever searches from the
    // start of the text or from just behind a marker, and the next match from there is the next
    // marker of this pass, so the list answers "first marker at or after P" without searching again.
    std::vector<Marker> markers;
    {
        // Compiled once per thread: compiling it for every page cost as much as the render.
        thread_local TPerlRegEx re;
        if (!re.Compiled()) {
            re.SetOptions(preCaseLess);
            re.SetRegEx(String::fromLatin1(kMarkerPattern));
            re.Compile();
        }
        re.SetSubject(text);
        for (bool found = re.Match(); found; found = re.MatchAgain()) {
            Marker m;
            m.start = re.MatchedOffset();
            m.end = m.start + re.MatchedLength();
            if (re.GroupOffsets(1) >= 0) {
                m.kind = Marker::Placeholder;
                m.name = re.Groups(1);
            } else if (re.GroupOffsets(2) >= 0) {
                m.kind = Marker::Begin;
                m.name = re.Groups(2);
            } else {
                m.kind = Marker::End;
                m.name = re.Groups(3);
            }
            markers.push_back(std::move(m));
        }
    }
    auto nextMarker = [&markers](qsizetype pos) {
        return std::lower_bound(markers.begin(), markers.end(), pos,
                                [](const Marker& m, qsizetype p) { return m.start < p; });
    };

    constexpr int kLevels = MaxTemplateLevels + 2;
    qsizetype P[kLevels] = {};
    qsizetype R[kLevels] = {};
    bool S[kLevels] = {};
    int C[kLevels] = {};
    int L = 0;
    S[0] = true;
    String path;

    for (;;) {
        const auto it = nextMarker(P[L]);
        if (it == markers.end()) {
            m_sHTML += QStringView(text).mid(P[L]);
            break;
        }
        const Marker& m = *it;
        const QStringView lead = QStringView(text).mid(P[L], m.start - P[L]);
        switch (m.kind) {
        case Marker::Placeholder:
            if (S[L]) {
                m_sHTML += lead;
                m_sHTML += GetVar(path, m.name);
            }
            P[L] = m.end;
            break;
        case Marker::Begin:
            if (L >= MaxTemplateLevels) {
                // Deeper than a template may nest: the marker stays plain text.
                if (S[L]) {
                    m_sHTML += lead;
                    m_sHTML += QStringView(text).mid(m.start, m.end - m.start);
                }
                P[L] = m.end;
                break;
            }
            // The text ahead of a block is written once, not once per iteration.
            if (S[L] && C[L + 1] == 0)
                m_sHTML += lead;
            ++L;
            P[L] = m.end;
            C[L + 1] = 0;
            path += kAt + m.name + u'[' + String::number(C[L]) + u']';
            S[L] = iterationExists(path);
            if (!S[L] && C[L] != 0) {
                // Every iteration has been written: continue behind the block's end marker.
                path = dropLastComponent(path);
                C[L] = 0;
                --L;
                P[L] = R[L];
            }
            break;
        case Marker::End:
            if (L == 0) {
                // An end marker without an open block stays plain text.
                if (S[0]) {
                    m_sHTML += lead;
                    m_sHTML += QStringView(text).mid(m.start, m.end - m.start);
                }
                P[0] = m.end;
                break;
            }
            if (S[L])
                m_sHTML += lead;
            ++C[L];
            path = dropLastComponent(path);
            --L;
            // The enclosing level keeps its scan position, finds the same begin marker again and
            // opens the next iteration.
            R[L] = m.end;
            break;
        }
    }
}
