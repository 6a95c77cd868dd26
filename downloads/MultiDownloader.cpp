#include "downloads/MultiDownloader.h"

#include "downloads/OwnTempFiles.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/HttpTransferThread.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/rtl/Thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <utility>

namespace {

TDownloadResolverFactory& resolverFactory()
{
    static TDownloadResolverFactory factory;
    return factory;
}

// The list file's bytes, appended piece by piece into one buffer. Values of the list file are
// single INI lines: a CR or LF inside one would end the line and the rest would be lost or read as
// a line of its own. They are written as "\r" and "\n", and a backslash as "\\", so every value
// reads back exactly. Text is stored as EncodeAnsiText encodes it; most values are ASCII and are
// copied a character at a time without a converted copy of their own.
class TListFileBytes {
public:
    // aRoom: a buffer to write into (its memory is reused), or none.
    TListFileBytes(qsizetype aExpected, QByteArray aRoom) : FBytes(std::move(aRoom))
    {
        FBytes.resize(std::max<qsizetype>(aExpected, 256));
    }

    void Put(QLatin1StringView ascii)
    {
        std::memcpy(room(ascii.size()), ascii.data(), size_t(ascii.size()));
        FUsed += ascii.size();
    }
    void Put(const QByteArray& bytes)
    {
        std::memcpy(room(bytes.size()), bytes.constData(), size_t(bytes.size()));
        FUsed += bytes.size();
    }
    qsizetype Size() const { return FUsed; }
    // What was put since aStart, as a copy.
    QByteArray Since(qsizetype aStart) const { return QByteArray(FBytes.constData() + aStart, FUsed - aStart); }
    void PutNumber(qint64 n)
    {
        char* p = room(24);
        FUsed = std::to_chars(p, p + 24, n).ptr - FBytes.data();
    }
    // A value escaped; with aDoubleQuotes every double quote doubled too (inside a quoted entry).
    void PutEscaped(QStringView value, bool aDoubleQuotes = false)
    {
        char* p = room(value.size() * 2);  // an escape is two bytes
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t c = value[i].unicode();
            if (c >= 0x80) {
                FUsed = p - FBytes.data();
                putEscapedSlowly(value.mid(i), aDoubleQuotes);
                return;
            }
            if (c == u'\\' || c == u'\r' || c == u'\n') {
                *p++ = '\\';
                *p++ = c == u'\\' ? '\\' : c == u'\r' ? 'r' : 'n';
            } else {
                if (c == u'"' && aDoubleQuotes)
                    *p++ = '"';
                *p++ = char(c);
            }
        }
        FUsed = p - FBytes.data();
    }
    // A value list as TStrings::CommaText writes it: the lines joined by ","; a line that holds a
    // character up to the blank, a comma or a double quote in double quotes, inner ones doubled;
    // a list of one empty line as two double quotes.
    void PutCommaText(const QStringList& aLines, qsizetype aFirst, qsizetype aCount)
    {
        if (aCount == 1 && aLines[aFirst].isEmpty()) {
            Put(QLatin1StringView("\"\""));
            return;
        }
        for (qsizetype i = aFirst; i < aFirst + aCount; ++i) {
            const String& line = aLines[i];
            if (i > aFirst)
                Put(QLatin1StringView(","));
            const bool quote = std::any_of(line.cbegin(), line.cend(),
                                           [](QChar c) { return c.unicode() <= 0x20 || c == u'"' || c == u','; });
            if (quote)
                Put(QLatin1StringView("\""));
            PutEscaped(line, quote);
            if (quote)
                Put(QLatin1StringView("\""));
        }
    }
    // One "key=" line as the INI writer writes it (CR LF after each line).
    void PutLine(QLatin1StringView key, QStringView value)
    {
        putKey(key);
        PutEscaped(value);
        Put(QLatin1StringView("\r\n"));
    }
    void PutLine(QLatin1StringView key, qint64 number)
    {
        putKey(key);
        PutNumber(number);
        Put(QLatin1StringView("\r\n"));
    }
    void PutCommentLine(const QStringList& aLines, qsizetype aFirst, qsizetype aCount)
    {
        putKey(QLatin1StringView("Comment"));
        PutCommaText(aLines, aFirst, aCount);
        Put(QLatin1StringView("\r\n"));
    }
    QByteArray Take()
    {
        FBytes.truncate(FUsed);
        return std::move(FBytes);
    }

private:
    void putKey(QLatin1StringView key)
    {
        Put(key);
        Put(QLatin1StringView("="));
    }
    char* room(qsizetype n)
    {
        if (FUsed + n > FBytes.size())
            FBytes.resize(std::max(FBytes.size() * 2, FUsed + n));
        return FBytes.data() + FUsed;
    }
    // The rest of a value that holds other than ASCII: escaped as text, then encoded.
    void putEscapedSlowly(QStringView value, bool aDoubleQuotes)
    {
        String escaped;
        escaped.reserve(value.size());
        for (QChar c : value) {
            if (c == u'\\')
                escaped += QStringView(u"\\\\");
            else if (c == u'\r')
                escaped += QStringView(u"\\r");
            else if (c == u'\n')
                escaped += QStringView(u"\\n");
            else if (c == u'"' && aDoubleQuotes)
                escaped += QStringView(u"\"\"");
            else
                escaped += c;
        }
        Put(EncodeAnsiText(escaped));
    }

    QByteArray FBytes;
    qsizetype FUsed = 0;
};

bool sameString(const String& a, const String& b)
{
    // The very same characters (a shared copy): the same text, and one that cannot have changed
    // since, as a shared string is copied before it is written to.
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

}  // namespace

// What the last save of a queue wrote for each task, so that the next save copies the section of
// a task whose values are still the very same strings instead of encoding them again, and the
// room the last file took. Only the saving thread of the moment uses it; the queue keeps it in
// between.
struct TListFileCache {
    struct TSection {
        TListFileEntry Entry;
        QStringList Comment;
        QByteArray Body;  // the section's lines after its "[i]" line, the blank line included
    };
    std::vector<TSection> Sections;               // in the order of the last save
    QMultiHash<const QChar*, size_t> ByFileName;  // where each file name's text is
    QByteArray Buffer;

    static bool Matches(const TSection& s, const TListFileEntry& e, const QStringList& lines, qsizetype first)
    {
        if (!sameString(s.Entry.FileName, e.FileName) || !sameString(s.Entry.Key, e.Key) ||
            !sameString(s.Entry.Caption, e.Caption) || s.Entry.State != e.State ||
            s.Entry.Redirect.YesINeedRedirect != e.Redirect.YesINeedRedirect ||
            s.Entry.Redirect.RedirectTheme != e.Redirect.RedirectTheme ||
            !sameString(s.Entry.Redirect.RedirectURL, e.Redirect.RedirectURL) || s.Comment.size() != e.CommentLines)
            return false;
        for (qsizetype i = 0; i < s.Comment.size(); ++i)
            if (!sameString(s.Comment[i], lines[first + i]))
                return false;
        return true;
    }
    // The section written last time for these values at position aAt, or else anywhere, that is
    // not used yet; -1 when the values changed.
    qsizetype Find(size_t aAt, const TListFileEntry& e, const QStringList& lines, qsizetype first,
                   const std::vector<char>& used) const
    {
        if (aAt < Sections.size() && !used[aAt] && Matches(Sections[aAt], e, lines, first))
            return qsizetype(aAt);
        const QChar* key = e.FileName.constData();
        for (auto it = ByFileName.constFind(key); it != ByFileName.cend() && it.key() == key; ++it)
            if (!used[it.value()] && Matches(Sections[it.value()], e, lines, first))
                return qsizetype(it.value());
        return -1;
    }
};

namespace {

// The list file: "Global" with the count, then a section per task with its eight keys in this
// order, a blank line after every section. With a cache, unchanged tasks are copied from it and
// it is left holding this save's sections.
QByteArray listFileBytes(const TListFileSnapshot& aSnapshot, TListFileCache* aCache)
{
    // Room for all of it at once (keys, numbers, quotes and escapes generously counted): growing a
    // buffer of megabytes copies it, and a fresh one costs a page fault per page.
    qsizetype expected = 64;
    for (const auto& run : aSnapshot.Runs) {
        for (const TListFileEntry& e : run->Entries)
            expected += 256 + 2 * (e.Key.size() + e.FileName.size() + e.Caption.size() + e.Redirect.RedirectURL.size());
        for (const String& line : run->CommentLines)
            expected += 4 + 2 * line.size();
    }
    const size_t n = aSnapshot.Count();
    TListFileBytes out(expected, aCache ? std::move(aCache->Buffer) : QByteArray());
    out.Put(QLatin1StringView("[Global]\r\n"));
    out.PutLine(QLatin1StringView("ItemCount"), qint64(n));
    out.Put(QLatin1StringView("\r\n"));
    std::vector<qsizetype> from(aCache ? n : 0, -1);  // the cached section each task was copied from
    std::vector<char> used(aCache ? aCache->Sections.size() : 0, 0);
    std::vector<TListFileCache::TSection> fresh;    // the sections encoded now, in order
    bool inPlace = aCache != nullptr;                 // every copied section is at its old position
    size_t at = 0;  // the task's position in the list
    for (const auto& run : aSnapshot.Runs) {
        const QStringList& lines = run->CommentLines;
        qsizetype comment = 0;
        for (const TListFileEntry& e : run->Entries) {
            out.Put(QLatin1StringView("["));
            out.PutNumber(qint64(at));
            out.Put(QLatin1StringView("]\r\n"));
            const qsizetype j = aCache ? aCache->Find(at, e, lines, comment, used) : -1;
            if (j >= 0) {
                out.Put(aCache->Sections[size_t(j)].Body);
                from[at] = j;
                used[size_t(j)] = 1;
                inPlace = inPlace && size_t(j) == at;
            } else {
                const qsizetype start = out.Size();
                out.PutLine(QLatin1StringView("URL"), e.Key);
                out.PutLine(QLatin1StringView("FileName"), e.FileName);
                out.PutLine(QLatin1StringView("Caption"), e.Caption);
                out.PutCommentLine(lines, comment, e.CommentLines);
                out.PutLine(QLatin1StringView("State"), e.State);
                out.PutLine(QLatin1StringView("INeedRedirect"), e.Redirect.YesINeedRedirect ? 1 : 0);
                out.PutLine(QLatin1StringView("RedirectTheme"), int(e.Redirect.RedirectTheme));
                out.PutLine(QLatin1StringView("RedirectURL"), e.Redirect.RedirectURL);
                out.Put(QLatin1StringView("\r\n"));
                if (aCache)
                    fresh.push_back({e, lines.mid(comment, e.CommentLines), out.Since(start)});
            }
            comment += e.CommentLines;
            ++at;
        }
    }
    if (aCache) {
        // The sections in this save's order. Mostly the list only grew or some tasks changed: the
        // sections stay where they are and the changed ones are replaced; otherwise they are put
        // in order anew.
        std::vector<TListFileCache::TSection>& sections = aCache->Sections;
        auto next = fresh.begin();
        if (inPlace && n >= sections.size()) {
            for (size_t i = 0; i < n; ++i) {
                if (from[i] >= 0)
                    continue;
                if (i < sections.size()) {
                    aCache->ByFileName.remove(sections[i].Entry.FileName.constData(), i);
                    sections[i] = std::move(*next++);
                } else {
                    sections.push_back(std::move(*next++));
                }
                aCache->ByFileName.insert(sections[i].Entry.FileName.constData(), i);
            }
        } else {
            std::vector<TListFileCache::TSection> ordered;
            ordered.reserve(n);
            for (size_t i = 0; i < n; ++i)
                ordered.push_back(std::move(from[i] >= 0 ? sections[size_t(from[i])] : *next++));
            sections = std::move(ordered);
            aCache->ByFileName.clear();
            for (size_t i = 0; i < n; ++i)
                aCache->ByFileName.insert(sections[i].Entry.FileName.constData(), i);
        }
    }
    return out.Take();
}

void writeListFile(const String& aFileName, const TListFileSnapshot& aSnapshot, TListFileCache* aCache)
{
    // The file is written anew: sections of an earlier, longer list are dropped, not left behind.
    // Through a temporary name of ours rather than a writer's own: the list is saved after every
    // change, and what a kill leaves behind must be recognisable at the next start.
    QByteArray bytes = listFileBytes(aSnapshot, aCache);
    const bool written = owntemp::ReplaceFile(aFileName, bytes, owntemp::KindList);
    if (aCache)
        aCache->Buffer = std::move(bytes);
    if (!written)
        throw EWriteError(QStringLiteral("Cannot write file \"%1\".").arg(aFileName));
}

// Writes one save of the queue's list on its own thread. Its result is read on the main thread
// once it has ended (OnTerminate); it touches nothing of the queue or the list.
class TListSaveThread : public TThread {
public:
    // An empty file name: nothing is written, only the cache is filled.
    TListSaveThread(const String& aFileName, TListFileSnapshot aSnapshot, std::unique_ptr<TListFileCache> aCache,
                    std::function<void(int)> aOnWriting)
        : FFileName(aFileName), FSnapshot(std::move(aSnapshot)), FCache(std::move(aCache)), FOnWriting(std::move(aOnWriting))
    {
        SetFreeOnTerminate(true);
    }
    ~TListSaveThread() override { StopBeforeDestruction(); }

    bool Saved() const { return FSaved; }
    String Error() const { return FError; }
    // The queue's cache back, once the thread has ended.
    std::unique_ptr<TListFileCache> TakeCache() { return std::move(FCache); }

protected:
    void Execute() override
    {
        // Runs no later snapshot shares are freed with this thread's work, not the main thread's.
        const TListFileSnapshot snapshot = std::move(FSnapshot);
        if (FFileName.isEmpty()) {
            listFileBytes(snapshot, FCache.get());
            return;
        }
        if (FOnWriting)
            FOnWriting(int(snapshot.Count()));
        try {
            writeListFile(FFileName, snapshot, FCache.get());
            FSaved = true;
        } catch (const std::exception& e) {
            FError = QString::fromUtf8(e.what());
            if (FError.isEmpty())
                FError = QStringLiteral("the list could not be written");
        }
    }

private:
    const String FFileName;
    TListFileSnapshot FSnapshot;
    std::unique_ptr<TListFileCache> FCache;
    const std::function<void(int)> FOnWriting;
    bool FSaved = false;
    String FError;
};

// A file name as SameText compares it (ASCII letters without case), keeping the name itself
// rather than an upper-cased copy.
struct TSameTextKey {
    String Text;
    bool operator==(const TSameTextKey& o) const { return SameText(Text, o.Text); }
};

size_t qHash(const TSameTextKey& key, size_t seed)
{
    return SameTextHash(key.Text, seed);
}

String unescapeLineBreaks(const String& value)
{
    // Most values have nothing escaped: they are handed on as they are, without a copy.
    if (!value.contains(u'\\'))
        return value;
    String out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value[i + 1];
            if (n == u'\\' || n == u'r' || n == u'n') {
                out += n == u'\\' ? QChar(u'\\') : n == u'r' ? QChar(u'\r') : QChar(u'\n');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The entry key: leading and trailing blanks and control characters removed.
String trimmedKey(const String& url)
{
    return Trim(url);
}

}  // namespace

// The list's look-ups that would otherwise pass over every task on each add.
struct TDownloadListIndexes {
    // Each file name as SameText compares it, with how many tasks have it.
    QHash<TSameTextKey, int> FileNames;
    // The value of one name in every task's value list (TDownloadItem::FIndexedValue), once asked.
    bool ValuesIndexed = false;
    String ValueName;
    QMultiHash<String, TDownloadItem*> Values;
};

// A task's value list: every change, also one inside BeginUpdate/EndUpdate and one that only makes
// the lines read as other names and values, reaches the task, whatever OnChange handler the
// application sets.
class TTaskValueList final : public TStringList {
public:
    explicit TTaskValueList(TDownloadItem* aOwner) : FOwner(aOwner) {}

protected:
    void Changing() override
    {
        TStringList::Changing();
        FOwner->ListDataChanged();
    }
    void Changed() override
    {
        TStringList::Changed();
        FOwner->ValuesChanged();
    }
    void ValueReadingChanged() override { FOwner->ValuesChanged(); }

private:
    TDownloadItem* const FOwner;
};

void SetDownloadResolverFactory(TDownloadResolverFactory Factory)
{
    resolverFactory() = std::move(Factory);
}

// ---------------------------------------------------------------------------------------------
// TDownloadItem

TDownloadItem::TDownloadItem()
{
    FRequest.AcceptTypes = QStringLiteral("*/*");
    FRequest.Agent = QStringLiteral("MultiDownloader");
    SetLowSpeedLimit(KLowSpeedFloor, KLowSpeedSeconds);
    FComment = new TTaskValueList(this);
    FResolverFactory = resolverFactory();
}

void TDownloadItem::ListDataChanged()
{
    if (FOwnerList)
        FOwnerList->TaskChanged(this);
}

void TDownloadItem::ValuesChanged()
{
    if (FOwnerList)
        FOwnerList->TaskValuesChanged(this);
}

void TDownloadItem::SetFileName(const String& v)
{
    const String old = std::exchange(FRequest.FileName, v);
    if (FOwnerList)
        FOwnerList->TaskFileNameChanged(this, old);
}

void TDownloadItem::SetCaption(const String& v)
{
    FCaption = v;
    ListDataChanged();
}

void TDownloadItem::SetOrgRedirectOptions(const TRedirOptions& v)
{
    FOrgRedirectOptions = v;
    ListDataChanged();
}

TDownloadResolver* TDownloadItem::FLVGet() const
{
    if (!FFLVGet && FResolverFactory && !FDestroyFlag) {
        auto* self = const_cast<TDownloadItem*>(this);
        FFLVGet = FResolverFactory();
        if (FFLVGet) {
            FFLVGet->OnURIGot = [self](const String& aURL, int aBestFMT) { self->ResolverURIGot(aURL, aBestFMT); };
            FFLVGet->OnBadResponse = [self](const String& aText) { self->ResolverBadResponse(aText); };
            if (FOnBeforeFlvGet)
                FFLVGet->SetOnBeforeGet(FOnBeforeFlvGet);
        }
    }
    return FFLVGet.get();
}

void TDownloadItem::SetResolverOnBeforeGet(const TNotifyEvent& Handler)
{
    FOnBeforeFlvGet = Handler;
    if (FFLVGet)
        FFLVGet->SetOnBeforeGet(Handler);
}

TDownloadItem::~TDownloadItem()
{
    // Being freed: no state change and no event from here on; a running transfer is detached (it
    // ends on its own and reports nothing), a running resolution is abandoned.
    *FAlive = false;
    FDestroyFlag = true;
    // A task freed while it ran, or while its delivered file waited for the verdict, leaves its
    // file to nobody: it goes now rather than with the program's end (a finished task's file is
    // its result and stays).
    if (CutOff())
        QFile::remove(FRequest.FileName);
    if (FFLVGet) {
        FFLVGet->OnURIGot = nullptr;
        FFLVGet->OnBadResponse = nullptr;
        FFLVGet.reset();
    }
    delete FComment;
    FComment = nullptr;
}

void TDownloadItem::SetDownloadState(EDownloadState aState)
{
    if (aState == FDownloadState || FDestroyFlag)
        return;
    FDownloadState = aState;
    ListDataChanged();
    const std::shared_ptr<bool> alive = FAlive;
    if (OnStateChanged)
        OnStateChanged(this, FRequest.URL, aState);
    if (*alive && FDownloadState == KAbort)
        SetDownloadState(KReady);
}

void TDownloadItem::fail(const String& aReason)
{
    FFailReason = aReason;
    SetDownloadState(KFailed);
}

void TDownloadItem::Download()
{
    FFailReason.clear();
    if (FRequest.URL.isEmpty()) {
        fail(QStringLiteral("no address to download from"));
        return;
    }
    if (FURLOrg.isEmpty())
        FURLOrg = FRequest.URL;
    if (!FRequest.FileName.isEmpty()) {
        const QFileInfo info(FRequest.FileName);
        if (!info.absoluteDir().exists())
            QDir().mkpath(info.absolutePath());
    }
    if (FRedirectOptions.YesINeedRedirect)
        FDownloadType = KString;
    if (FDownloadType == KFile)
        StartFileTransfer();
    else
        StartTextTransfer();
}

String TDownloadItem::PostQuery() const { return DecodeAnsiText(FRequest.PostData); }

void TDownloadItem::SetPostQuery(const String& v) { FRequest.PostData = EncodeAnsiText(v); }

void TDownloadItem::StartFileTransfer()
{
    StartTransfer(true);
}

void TDownloadItem::StartTextTransfer()
{
    StartTransfer(false);
}

void TDownloadItem::StartTransfer(bool toFile)
{
    if (FThread)
        return;
    FAbort = false;
    // The state is announced before the thread exists: a handler that aborts or frees the task then
    // leaves no thread behind that was never started.
    const std::shared_ptr<bool> alive = FAlive;
    SetDownloadState(KBeforeConnecting);
    if (!*alive || FDownloadState != KBeforeConnecting || FThread)
        return;

    THttpTransferSettings request = FRequest;
    request.ToFile = toFile;
    if (toFile) {
        request.KeepFreeBytes = KMinFreeBytes;
        if (const TMultiDownloader* queue = FOwnerList ? FOwnerList->Parent() : nullptr; queue && queue->OnSpaceToKeep)
            request.KeepFreeBytes += qMax<Int64>(0, queue->OnSpaceToKeep(this));
        if (!*alive)
            return;
        if (const TMultiDownloader* queue = FOwnerList ? FOwnerList->Parent() : nullptr; queue && queue->OnMaxFileBytes)
            request.MaxFileBytes = qMax<Int64>(0, queue->OnMaxFileBytes(this));
        if (!*alive)
            return;
    }
    auto* thread = new THttpTransferThread(request, FHttpCharset);
    thread->OnLog = OnLog;
    // The thread reports its blocks through the task, so the list always knows which task spoke;
    // a detached thread makes no call any more, so the captured task is never used after the task
    // let the thread go (also when the progress handler itself aborts or frees the task).
    thread->OnProgress = [this, thread](Int64 total, Int64 readed) {
        const String url = thread->Settings().URL;
        if (OnProgress)
            OnProgress(this, url, total, readed);
        if (!thread->Terminated())
            ThreadStateChanged(thread, url, KDownloading);
    };
    FThread = thread;
    thread->OnTerminate = [this](TObject* sender) { TransferTerminated(sender); };
    thread->Start();

    if (FWaitThread) {
        while (FThread == thread && *alive) {
            CheckSynchronize(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
}

void TDownloadItem::TransferTerminated(TObject* Sender)
{
    auto* thread = static_cast<THttpTransferThread*>(Sender);
    if (!FThread || thread != FThread)
        return;
    const std::shared_ptr<bool> alive = FAlive;
    if (thread->OnLog)
        thread->OnLog(QStringLiteral("Finished"));
    FResult = thread->Succeeded();
    const bool toFile = thread->Settings().ToFile;
    const String fileName = thread->Settings().FileName;

    // A file transfer that delivered no data is no result either: its handler hears of it (and may
    // reject it too), and the task fails instead of passing for finished.
    FResultRejected = false;
    FAwaitingResult = false;
    FOnResultAbandoned = nullptr;
    if (!FResult)
        FFailReason = thread->Error().isEmpty() ? QStringLiteral("the transfer failed") : thread->Error();
    if (FResult && toFile) {
        if (OnDoneFile)
            OnDoneFile(this, FRequest.URL, fileName, thread->FileSize());
        if (!*alive)
            return;
        if (thread->FileSize() <= 0)
            RejectResult(QStringLiteral("no data arrived"));
    } else if (FResult) {
        FResultString = thread->Text();
        if (OnLog)
            OnLog(FResultString);
        if (OnDoneString && !FRedirectOptions.YesINeedRedirect)
            OnDoneString(this, FRequest.URL, FResultString);
        if (!*alive)
            return;
    }
    if (FThread != thread)
        return;  // a handler restarted or cut off the task meanwhile
    FThread = nullptr;
    if (FAwaitingResult) {
        if (FResult && !FResultRejected && toFile)
            return;  // the handler's verdict follows (FinishResult)
        FAwaitingResult = false;
    }

    if ((!FResult || FResultRejected) && toFile) {
        // A failed file transfer leaves no file: the task's file is its own temporary file, and a
        // partial or stale copy would later pass for the download.
        QFile::remove(fileName);
    }
    if (!FResult && OnError && !FAbort) {
        OnError(this);
        if (!*alive)
            return;
    }

    if (FRedirectOptions.YesINeedRedirect) {
        FRedirectOptions.YesINeedRedirect = false;
        switch (FRedirectOptions.RedirectTheme) {
        case KDirect:
            FRequest.URL = FRedirectOptions.RedirectURL;
            StartFileTransfer();
            break;
        case KYouTube: {
            const qsizetype eq = FRequest.URL.indexOf(u'=');
            FYouTubeId = eq >= 0 ? FRequest.URL.mid(eq + 1) : FRequest.URL;
            StartResolve();
            break;
        }
        case KCustom: {
            TRedirOptions options;
            if (OnRedirectEvent) {
                OnRedirectEvent(this, FResultString, FRequest.URL, options);
                if (!*alive)
                    return;
            }
            FRedirectOptions = options;
            Download();
            break;
        }
        }
        return;
    }
    if (FResult && FResultRejected && FFailReason.isEmpty())
        FFailReason = QStringLiteral("the downloaded file could not be used");
    SetDownloadState(FResult && !FResultRejected ? KFinished : KFailed);
}

void TDownloadItem::FinishResult(bool aUsable, const String& aReason)
{
    if (!FAwaitingResult)
        return;
    FAwaitingResult = false;
    FOnResultAbandoned = nullptr;
    if (!aUsable) {
        RejectResult(aReason.isEmpty() ? QStringLiteral("the downloaded file could not be used") : aReason);
        QFile::remove(FRequest.FileName);
    }
    SetDownloadState(aUsable ? KFinished : KFailed);
}

void TDownloadItem::StartResolve()
{
    if (!FLVGet()) {
        fail(QStringLiteral("no stream resolver"));
        return;
    }
    FResolving = true;
    FFLVGet->Resolve(FYouTubeId);
}

void TDownloadItem::ResolverURIGot(const String& aURL, int /*aBestFMT*/)
{
    if (!FResolving)
        return;  // abandoned by Abort, Reset or ReDownload: the answer is not wanted any more
    FResolving = false;
    if (aURL.isEmpty()) {
        fail(QStringLiteral("the song's stream address was not found"));
        return;
    }
    FRequest.URL = aURL;
    StartFileTransfer();
}

void TDownloadItem::ResolverBadResponse(const String& aText)
{
    // The resolution stays wanted: a resolver may still try another page and answer later.
    if (!FResolving)
        return;
    // A long text keeps its start and more of its end: a failed request names its cause after its
    // address, which a site may make long.
    String text = aText.simplified();
    if (constexpr qsizetype most = 240; text.size() > most)
        text = text.left(most / 3) + QStringLiteral("...") + text.right(most - most / 3 - 3);
    fail(QStringLiteral("the song's page could not be read: ") + text);
}

void TDownloadItem::ThreadStateChanged(TObject* /*Sender*/, const String& /*URL*/, EDownloadState aState)
{
    SetDownloadState(aState);
}

bool TDownloadItem::CutOff()
{
    bool running = FAwaitingResult;
    FAwaitingResult = false;  // a verdict that comes after this is not wanted any more
    // The handler that postponed the verdict hears of it and lets the delivered file go, before a
    // new transfer may deliver the same file again.
    if (const std::function<void()> abandoned = std::exchange(FOnResultAbandoned, nullptr); running && abandoned)
        abandoned();
    if (FThread) {
        FThread->Detach();
        FThread = nullptr;
        FAbort = true;
        running = true;
    }
    if (FResolving) {
        FResolving = false;
        if (FFLVGet)
            FFLVGet->Cancel();
        running = true;
    }
    return running;
}

void TDownloadItem::Rewind(EDownloadState aState)
{
    if (FDownloadState == KFinished)
        return;
    const std::shared_ptr<bool> alive = FAlive;
    SetDownloadState(aState);
    if (!*alive)
        return;
    CutOff();
    // A task that has started goes back to its first URL and options: a redirect chain cut off half
    // way (or one that failed half way) would otherwise start again at its second step with the
    // options of the first.
    if (!FURLOrg.isEmpty()) {
        FRequest.URL = FURLOrg;
        FRedirectOptions = FOrgRedirectOptions;
    }
}

void TDownloadItem::Abort()
{
    Rewind(KAbort);
}

void TDownloadItem::Reset()
{
    Rewind(KReady);
}

void TDownloadItem::ReDownload()
{
    FFailReason.clear();
    // A transfer still attached would make the next Download start nothing.
    CutOff();
    if (!FURLOrg.isEmpty())
        FRequest.URL = FURLOrg;
    FRedirectOptions = FOrgRedirectOptions;
    SetDownloadState(KReady);
}

// ---------------------------------------------------------------------------------------------
// TDownloadList

TDownloadList::TDownloadList(TMultiDownloader* aParent)
    : FParent(aParent), FIndexes(std::make_unique<TDownloadListIndexes>())
{
}

TDownloadList::~TDownloadList()
{
    OnProgress = nullptr;
    OnStateChanged = nullptr;
    OnFinishedEvent = nullptr;
    OnErrorEvent = nullptr;
    OnRedirectEvent = nullptr;
    const QList<TEntry> items = FItems;
    FItems.clear();
    for (const TEntry& e : items) {
        e.Item->FOwnerList = nullptr;
        delete e.Item;
    }
}

TDownloadItem* TDownloadList::GetItem(int aIndex) const
{
    if (aIndex < 0 || aIndex >= FItems.size())
        return nullptr;
    return FItems.at(aIndex).Item;
}

String TDownloadList::GetKey(int aIndex) const
{
    if (aIndex < 0 || aIndex >= FItems.size())
        return String();
    return FItems.at(aIndex).Key;
}

int TDownloadList::IndexOf(const TDownloadItem* aItem) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems.at(i).Item == aItem)
            return i;
    return -1;
}

int TDownloadList::IndexOfSender(TDownloadItem* aItem) const
{
    const int hint = aItem->FListIndexHint;
    if (hint >= 0 && hint < FItems.size() && FItems.at(hint).Item == aItem)
        return hint;
    aItem->FListIndexHint = IndexOf(aItem);
    return aItem->FListIndexHint;
}

int TDownloadList::GetIndexByURL(const String& aURL, bool aIncludeFinished) const
{
    for (int i = 0; i < FItems.size(); ++i) {
        const TDownloadItem* t = FItems.at(i).Item;
        if (!aIncludeFinished && t->DownloadState() == KFinished)
            continue;
        if (t->URL() == aURL)
            return i;
    }
    return -1;
}

int TDownloadList::GetIndexByORGURL(const String& aURL, bool aIncludeFinished) const
{
    for (int i = 0; i < FItems.size(); ++i) {
        ++FDuplicateChecks;
        if (!aIncludeFinished && FItems.at(i).State == KFinished)
            continue;
        const TDownloadItem* t = FItems.at(i).Item;
        // A task that never started has no original URL and is never matched.
        if (!t->OrgURL().isEmpty() && t->OrgURL() == aURL)
            return i;
    }
    return -1;
}

bool TDownloadList::IsSaveFileNameExists(const String& aFileName) const
{
    ++FDuplicateChecks;
    return FIndexes->FileNames.contains(TSameTextKey{aFileName});
}

void TDownloadList::IndexValues(const String& aName) const
{
    TDownloadListIndexes& x = *FIndexes;
    if (x.ValuesIndexed && x.ValueName == aName)
        return;
    x.Values.clear();
    x.Values.reserve(FItems.size());
    x.ValueName = aName;
    x.ValuesIndexed = true;
    for (const TEntry& e : FItems) {
        e.Item->FIndexedValue = e.Item->FComment->Values(aName);
        x.Values.insert(e.Item->FIndexedValue, e.Item);
    }
}

int TDownloadList::IndexOfValue(const String& aName, const String& aValue) const
{
    IndexValues(aName);
    const TDownloadListIndexes& x = *FIndexes;
    int first = -1;
    for (auto it = x.Values.constFind(aValue); it != x.Values.cend() && it.key() == aValue; ++it) {
        const int at = IndexOfSender(it.value());
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first;
}

void TDownloadList::RunChanged(qsizetype aAt)
{
    const size_t run = size_t(aAt / TListFileSnapshot::kListFileRun);
    if (run < FRunChanged.size())
        FRunChanged[run] = 1;
}

void TDownloadList::RunsChangedFrom(qsizetype aAt)
{
    for (size_t run = size_t(aAt / TListFileSnapshot::kListFileRun); run < FRunChanged.size(); ++run)
        FRunChanged[run] = 1;
}

void TDownloadList::TaskChanged(TDownloadItem* aItem)
{
    const int at = IndexOfSender(aItem);
    if (at >= 0)
        RunChanged(at);
    else
        RunsChangedFrom(0);  // a task the list holds but cannot place: nothing kept is trusted
}

void TDownloadList::TaskValuesChanged(TDownloadItem* aItem)
{
    TaskChanged(aItem);
    TDownloadListIndexes& x = *FIndexes;
    if (!x.ValuesIndexed)
        return;
    String value = aItem->FComment->Values(x.ValueName);
    if (value == aItem->FIndexedValue)
        return;
    x.Values.remove(aItem->FIndexedValue, aItem);
    aItem->FIndexedValue = std::move(value);
    x.Values.insert(aItem->FIndexedValue, aItem);
}

void TDownloadList::TaskFileNameChanged(TDownloadItem* aItem, const String& aOldName)
{
    TaskChanged(aItem);
    auto it = FIndexes->FileNames.find(TSameTextKey{aOldName});
    if (it != FIndexes->FileNames.end() && --it.value() <= 0)
        FIndexes->FileNames.erase(it);
    ++FIndexes->FileNames[TSameTextKey{aItem->FileName()}];
}

void TDownloadList::Adopt(TDownloadItem* aItem)
{
    aItem->FOwnerList = this;
    ++FIndexes->FileNames[TSameTextKey{aItem->FileName()}];
    if (FIndexes->ValuesIndexed) {
        aItem->FIndexedValue = aItem->FComment->Values(FIndexes->ValueName);
        FIndexes->Values.insert(aItem->FIndexedValue, aItem);
    }
}

void TDownloadList::Release(TDownloadItem* aItem)
{
    aItem->FOwnerList = nullptr;
    auto it = FIndexes->FileNames.find(TSameTextKey{aItem->FileName()});
    if (it != FIndexes->FileNames.end() && --it.value() <= 0)
        FIndexes->FileNames.erase(it);
    if (FIndexes->ValuesIndexed)
        FIndexes->Values.remove(aItem->FIndexedValue, aItem);
}

void TDownloadList::Wire(TDownloadItem* aItem)
{
    aItem->OnProgress = [this](TObject* s, const String& u, Int64 t, Int64 r) { ItemProgress(s, u, t, r); };
    aItem->OnDoneFile = [this](TObject* s, const String& u, const String& f, Int64 n) { ItemDoneFile(s, u, f, n); };
    aItem->OnDoneString = [this](TObject* s, const String& u, const String& r) { ItemDoneString(s, u, r); };
    aItem->OnStateChanged = [this](TObject* s, const String& u, EDownloadState st) { ItemStateChanged(s, u, st); };
}

bool TDownloadList::Append(TDownloadItem* aItem)
{
    if (!aItem)
        return false;
    if (GetIndexByORGURL(aItem->URL(), false) >= 0 || IsSaveFileNameExists(aItem->FileName()))
        return false;
    AppendChecked(aItem);
    return true;
}

void TDownloadList::AppendChecked(TDownloadItem* aItem)
{
    Wire(aItem);
    aItem->OnError = OnErrorEvent;
    aItem->OnRedirectEvent = OnRedirectEvent;
    if (FParent) {
        aItem->OnGetYouTubeInfo = FParent->OnGetYouTubeInfo;
        aItem->OnLog = FParent->OnLog;
        aItem->SetResolverOnBeforeGet(FParent->OnBeforeFlvGet);
    }
    FItems.append(TEntry{trimmedKey(aItem->URL()), aItem, aItem->DownloadState()});
    aItem->FListIndexHint = int(FItems.size() - 1);
    Adopt(aItem);
    RunChanged(FItems.size() - 1);
    Changed();
}

void TDownloadList::RemoveByIndex(int aIndex)
{
    if (aIndex < 0 || aIndex >= FItems.size())
        return;
    TDownloadItem* item = FItems.at(aIndex).Item;
    FItems.removeAt(aIndex);
    Release(item);
    RunsChangedFrom(aIndex);
    delete item;
    Changed();
}

void TDownloadList::Remove(TDownloadItem* aItem)
{
    RemoveByIndex(IndexOf(aItem));
}

void TDownloadList::Exchange(int aIndexA, int aIndexB)
{
    if (aIndexA < 0 || aIndexB < 0 || aIndexA >= FItems.size() || aIndexB >= FItems.size())
        return;
    FItems.swapItemsAt(aIndexA, aIndexB);
    FItems.at(aIndexA).Item->FListIndexHint = aIndexA;
    FItems.at(aIndexB).Item->FListIndexHint = aIndexB;
    RunChanged(aIndexA);
    RunChanged(aIndexB);
    Changed();
}

void TDownloadList::MoveUp(int aIndex)
{
    if (aIndex - 1 >= 0 && aIndex < FItems.size())
        Exchange(aIndex, aIndex - 1);
}

void TDownloadList::MoveDown(int aIndex)
{
    if (aIndex >= 0 && aIndex + 1 < FItems.size())
        Exchange(aIndex, aIndex + 1);
}

void TDownloadList::ClearAll()
{
    // Handlers of the abort events may change the list: take each task out before freeing it.
    while (!FItems.isEmpty()) {
        TDownloadItem* item = FItems.first().Item;
        item->Abort();
        const int i = IndexOf(item);
        if (i >= 0) {
            FItems.removeAt(i);
            Release(item);
            RunsChangedFrom(i);
            delete item;
        }
    }
    Changed();
}

void TDownloadList::ClearCompleted()
{
    for (int i = FItems.size() - 1; i >= 0; --i)
        if (i < FItems.size() && FItems.at(i).Item->DownloadState() == KFinished)
            RemoveByIndex(i);
}

void TDownloadList::ClearInCompleted()
{
    for (int i = FItems.size() - 1; i >= 0; --i)
        if (i < FItems.size() && FItems.at(i).Item->DownloadState() != KFinished)
            RemoveByIndex(i);
}

int TDownloadList::GetIdleIndex() const
{
    int holders = 0;
    for (int i = 0; i < FItems.size(); ++i) {
        if (holders >= FMaxTasks)
            return -1;
        const EDownloadState s = FItems.at(i).State;
        if (s == KReady)
            return i;
        if (s != KFinished && s != KFailed)
            ++holders;
    }
    return -1;
}

int TDownloadList::CountInStates(std::initializer_list<EDownloadState> aStates) const
{
    int n = 0;
    for (const TEntry& e : FItems)
        n += std::find(aStates.begin(), aStates.end(), e.State) != aStates.end() ? 1 : 0;
    return n;
}

void TDownloadList::ItemProgress(TObject* Sender, const String& /*URL*/, Int64 TotalSize, Int64 Readed)
{
    auto* item = static_cast<TDownloadItem*>(Sender);
    const int index = IndexOfSender(item);
    if (index < 0)
        return;
    if (TotalSize > 0) {
        // 64-bit and clamped: a length over 4 GiB, or more bytes than announced, stays in 0..100.
        const Int64 readed = qBound<Int64>(0, Readed, TotalSize);
        item->FProgressPercent = int(static_cast<__int128>(readed) * 100 / TotalSize);
    }
    // Handlers are called through a copy: the queue hands the list its handlers anew whenever
    // somebody asks for the list, which may happen inside the handler itself.
    if (auto handler = OnProgress; handler && !item->RedirectOptions().YesINeedRedirect)
        handler(this, index, TotalSize, Readed);
}

void TDownloadList::ItemDoneFile(TObject* Sender, const String& /*URL*/, const String& FileName, Int64 FileSize)
{
    auto* item = static_cast<TDownloadItem*>(Sender);
    const int index = IndexOfSender(item);
    if (index < 0)
        return;
    // An empty file is reported too (ResultLength 0): the handler resumes the queue; the task then
    // fails (TransferTerminated rejects an empty result whatever the handler does).
    if (auto handler = OnFinishedEvent)
        handler(this, index, FileName, String(), FileSize);
}

void TDownloadList::ItemDoneString(TObject* Sender, const String& /*URL*/, const String& Result)
{
    const int index = IndexOfSender(static_cast<TDownloadItem*>(Sender));
    if (auto handler = OnFinishedEvent; index >= 0 && handler)
        handler(this, index, String(), Result, Result.size());
}

void TDownloadList::ItemStateChanged(TObject* Sender, const String& /*URL*/, EDownloadState aState)
{
    const int index = IndexOfSender(static_cast<TDownloadItem*>(Sender));
    // Before the handlers: a state they set in turn is recorded after this one.
    if (index >= 0)
        FItems[index].State = static_cast<TDownloadItem*>(Sender)->DownloadState();
    if (auto handler = OnStateChanged; index >= 0 && handler)
        handler(this, index, aState);
    if (aState == KFinished || aState == KFailed)
        Changed();
    // A task whose result its handler rejected gives its slot up just as a finished one does.
    if (FParent && (aState == KFinished || (aState == KFailed && static_cast<TDownloadItem*>(Sender)->ResultRejected())))
        FParent->Resume();
}

void TDownloadList::Changed()
{
    if (FParent)
        FParent->ListChanged();
}

size_t TListFileSnapshot::Count() const
{
    size_t n = 0;
    for (const auto& run : Runs)
        n += run->Entries.size();
    return n;
}

std::shared_ptr<const TListFileRun> TDownloadList::MakeRun(qsizetype aFirst, qsizetype aEnd) const
{
    auto run = std::make_shared<TListFileRun>();
    run->Entries.reserve(size_t(aEnd - aFirst));
    run->CommentLines.reserve((aEnd - aFirst) * 4);
    for (qsizetype i = aFirst; i < aEnd; ++i) {
        const TEntry& e = FItems.at(i);
        const TDownloadItem* t = e.Item;
        TListFileEntry& s = run->Entries.emplace_back();
        s.Key = e.Key;
        s.FileName = t->FRequest.FileName;
        s.Caption = t->FCaption;
        s.CommentLines = t->FComment->Count();
        for (int j = 0; j < s.CommentLines; ++j)
            run->CommentLines.append(t->FComment->StringRef(j));
        s.State = int(t->FDownloadState);
        s.Redirect = t->FOrgRedirectOptions;
    }
    return run;
}

TListFileSnapshot TDownloadList::Snapshot() const
{
    constexpr qsizetype kRun = TListFileSnapshot::kListFileRun;
    const qsizetype n = FItems.size();
    const size_t runs = size_t((n + kRun - 1) / kRun);
    // A kept run is taken as it is unless the list marked it: every change of what the file holds
    // of a task reaches the list (TDownloadItem::ListDataChanged), and every task that came, went
    // or moved marked the runs it shifted.
    FSnapshotRuns.resize(runs);
    FRunChanged.resize(runs, 1);
    TListFileSnapshot snapshot;
    snapshot.Runs.reserve(runs);
    for (size_t r = 0; r < runs; ++r) {
        const qsizetype first = qsizetype(r) * kRun;
        const qsizetype end = std::min(n, first + kRun);
        std::shared_ptr<const TListFileRun>& kept = FSnapshotRuns[r];
        if (!kept || FRunChanged[r] || qsizetype(kept->Entries.size()) != end - first)
            kept = MakeRun(first, end);
        FRunChanged[r] = 0;
        snapshot.Runs.push_back(kept);
    }
    return snapshot;
}

void WriteListFile(const String& aFileName, const TListFileSnapshot& aSnapshot)
{
    writeListFile(aFileName, aSnapshot, nullptr);
}

void TDownloadList::SaveToFile(const String& aFileName) const
{
    if (FParent)
        FParent->WaitForListSave();
    WriteListFile(aFileName, Snapshot());
}

void TDownloadList::LoadFromFile(const String& aFileName)
{
    const QFileInfo file(aFileName);
    if (!file.exists())
        return;
    // The values of every task are taken out of the file first, and the file's text and its parse
    // are freed before any task is made: the tasks then reuse that memory rather than fresh pages,
    // which a fresh process pays for one by one (most of a first restore's time).
    struct TSaved {
        String URL, FileName, Caption, Comment, RedirectURL;
        EDownloadState State = KReady;
        TRedirOptions Options;
    };
    std::deque<TSaved> saved;
    {
        TMemIniFile ini(aFileName);
        int n = ini.ReadInteger(QStringLiteral("Global"), QStringLiteral("ItemCount"), 0);
        // A damaged count cannot name more tasks than the file has sections.
        n = qBound(0, n, ini.SectionCount());
        for (int i = 0; i < n; ++i) {
            const String section = String::number(i);
            TSaved& v = saved.emplace_back();
            v.URL = unescapeLineBreaks(ini.ReadString(section, QStringLiteral("URL"), String()));
            v.FileName = unescapeLineBreaks(ini.ReadString(section, QStringLiteral("FileName"), String()));
            v.Caption = unescapeLineBreaks(ini.ReadString(section, QStringLiteral("Caption"), String()));
            v.Comment = unescapeLineBreaks(ini.ReadString(section, QStringLiteral("Comment"), String()));
            // A finished task stays finished; every other one (waiting, cut off while it ran, or
            // failed) waits again, and the start-up question offers it.
            v.State = ini.ReadInteger(section, QStringLiteral("State"), KReady) == KFinished ? KFinished : KReady;
            v.Options.YesINeedRedirect = ini.ReadBool(section, QStringLiteral("INeedRedirect"), false);
            const int theme = ini.ReadInteger(section, QStringLiteral("RedirectTheme"), KYouTube);
            v.Options.RedirectTheme = theme == KDirect ? KDirect : theme == KCustom ? KCustom : KYouTube;
            v.Options.RedirectURL = unescapeLineBreaks(ini.ReadString(section, QStringLiteral("RedirectURL"), String()));
        }
    }

    // Append's two checks, answered from sets: the original URLs of the unfinished tasks (only
    // tasks already in the list can have one, a loaded task has not started) and the list's own
    // index of the file names. Each scan of the whole list per task made a restore grow with the
    // square of its length.
    QSet<String> orgUrls;
    orgUrls.reserve(FItems.size());
    for (const TEntry& e : FItems)
        if (e.Item->DownloadState() != KFinished && !e.Item->OrgURL().isEmpty())
            orgUrls.insert(e.Item->OrgURL());
    FIndexes->FileNames.reserve(FItems.size() + qsizetype(saved.size()));
    // Taken from the front, so that what a task was made from is freed before the next is made.
    for (; !saved.empty(); saved.pop_front()) {
        TSaved& v = saved.front();
        FDuplicateChecks += 2;
        if (orgUrls.contains(v.URL) || FIndexes->FileNames.contains(TSameTextKey{v.FileName}))
            continue;
        auto* t = new TDownloadItem;
        t->SetURL(v.URL);
        t->SetFileName(v.FileName);
        t->SetCaption(v.Caption);
        // The comment's text is parsed into the task's list and freed, for the next task to reuse.
        t->Comment()->SetCommaText(std::exchange(v.Comment, String()));
        t->FDownloadState = v.State;
        if (v.State == KFinished)
            t->FProgressPercent = 100;
        t->SetRedirectOptions(v.Options);
        t->SetOrgRedirectOptions(v.Options);
        AppendChecked(t);
    }
}

// ---------------------------------------------------------------------------------------------
// TMultiDownloader

TMultiDownloader::TMultiDownloader(TComponent* aOwner) : TComponent(aOwner)
{
    FDownloadList = new TDownloadList(this);
    FYouTubeVideoFmt = -1;
    SetMaxTasks(5);
}

TMultiDownloader::~TMultiDownloader()
{
    OnFinishedEvent = nullptr;
    OnProgress = nullptr;
    OnStateChanged = nullptr;
    // The last save is waited for (and one that is due is written), so a list changed right
    // before the end is in the file.
    SaveListNow();
    delete FDownloadList;
    FDownloadList = nullptr;
}

int TMultiDownloader::MaxTasks() const
{
    return FDownloadList->MaxTasks();
}

void TMultiDownloader::SetMaxTasks(int v)
{
    FDownloadList->SetMaxTasks(v);
}

void TMultiDownloader::SyncListEvents()
{
    FDownloadList->OnProgress = OnProgress;
    FDownloadList->OnStateChanged = OnStateChanged;
    FDownloadList->OnFinishedEvent = OnFinishedEvent;
    FDownloadList->OnErrorEvent = OnErrorEvent;
    FDownloadList->OnRedirectEvent = OnRedirectEvent;
}

void TMultiDownloader::SetListFileName(const String& aFileName)
{
    FListFileName = aFileName;
    // The first save would encode every task of a restored list; that is done now, on the saving
    // thread, so that the first change is written as soon as any other.
    if (FListFileName.isEmpty() || FDownloadList->ItemCount() == 0 || FListSaver || FListCache)
        return;
    StartListSaver(String());
}

void TMultiDownloader::ListChanged()
{
    if (FListFileName.isEmpty())
        return;
    FListSavePending = true;
    // Every change of one turn of the event loop (a cleared list, a restored one, a burst of
    // finished tasks) is saved once, right after it; while a save is being written, the changes
    // wait for its end.
    if (FListSaveScheduled || FListSaver)
        return;
    FListSaveScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FListSaveScheduled = false;
        StartListSave();
    });
}

void TMultiDownloader::StartListSave()
{
    if (!FListSavePending || FListSaver)
        return;
    FListSavePending = false;
    if (FListFileName.isEmpty())
        return;
    StartListSaver(FListFileName);
}

void TMultiDownloader::StartListSaver(const String& aFileName)
{
    if (!FListCache)
        FListCache = std::make_unique<TListFileCache>();
    auto* saver = new TListSaveThread(aFileName, FDownloadList->Snapshot(), std::move(FListCache), OnListWriting);
    saver->OnTerminate = [this](TObject* Sender) { ListSaveEnded(Sender); };
    FListSaver = saver;
    saver->Start();
}

void TMultiDownloader::ListSaveEnded(TObject* Sender)
{
    auto* saver = static_cast<TListSaveThread*>(Sender);
    if (saver != FListSaver)
        return;
    FListSaver = nullptr;  // it frees itself after this handler
    FListCache = saver->TakeCache();
    if (saver->Saved())
        ++FListSaveCount;
    else if (!saver->Error().isEmpty())
        GetDebugTracer()->LogMsgError(QStringLiteral("Saving the download list failed: ") + saver->Error());
    // What changed while it was written is saved together now, from the list as it is.
    StartListSave();
}

void TMultiDownloader::WaitForListSave()
{
    while (FListSaver)
        CheckSynchronize(20);
}

void TMultiDownloader::SaveListNow()
{
    WaitForListSave();
    if (!FListSavePending)
        return;
    FListSavePending = false;
    if (FListFileName.isEmpty())
        return;
    try {
        if (!FListCache)
            FListCache = std::make_unique<TListFileCache>();
        writeListFile(FListFileName, FDownloadList->Snapshot(), FListCache.get());
        ++FListSaveCount;
    } catch (const std::exception& e) {
        GetDebugTracer()->LogMsgError(QStringLiteral("Saving the download list failed: ") + QString::fromUtf8(e.what()));
    }
}

TDownloadList* TMultiDownloader::DownloadList()
{
    SyncListEvents();
    return FDownloadList;
}

int TMultiDownloader::UnfinishedTasksCount() const
{
    return FDownloadList->ItemCount() - FDownloadList->CountInStates({KFinished});
}

bool TMultiDownloader::Append(const String& aURL, const String& aSaveFileName, bool aNeedRedirect,
                              ERedirectTheme aRedirectTheme, const String& aRedirectURL)
{
    // The list hands its handlers to the task while appending it: copy them first, or a task
    // appended before anyone read DownloadList would never raise OnRedirectEvent or OnError.
    SyncListEvents();
    auto* t = new TDownloadItem;
    t->SetURL(aURL);
    t->SetFileName(aSaveFileName);
    t->SetYoutubeVideoFmt(FYouTubeVideoFmt);
    TRedirOptions options;
    options.YesINeedRedirect = aNeedRedirect;
    options.RedirectTheme = aRedirectTheme;
    options.RedirectURL = aRedirectURL;
    t->SetRedirectOptions(options);
    t->SetOrgRedirectOptions(options);
    t->SetResolverOnBeforeGet(OnBeforeFlvGet);
    const bool added = FDownloadList->Append(t);
    if (!added)
        delete t;
    SyncListEvents();
    return added;
}

void TMultiDownloader::Resume()
{
    SyncListEvents();
    TDownloadList* list = FDownloadList;
    for (;;) {
        const int idle = list->GetIdleIndex();
        if (idle < 0)
            break;
        TDownloadItem* t = list->GetItem(idle);
        t->Download();
        // A task that Download could not move out of KReady would be the idle one again at once.
        const int at = list->IndexOf(t);
        if (at >= 0 && t->DownloadState() == KReady)
            break;
    }
    int counted = 0;
    for (int i = 0; i < list->ItemCount(); ++i) {
        TDownloadItem* t = list->GetItem(i);
        const EDownloadState s = t->DownloadState();
        if (s == KFinished || s == KAbort || s == KFailed)
            continue;
        // A task whose file has come and waits for its handler's verdict keeps it.
        if (++counted > list->MaxTasks() && !t->AwaitsResult())
            t->Reset();
    }
}

void TMultiDownloader::StopAll()
{
    for (int i = 0; i < FDownloadList->ItemCount(); ++i)
        FDownloadList->GetItem(i)->Abort();
}

bool TMultiDownloader::IsDownloading() const
{
    // A failed task runs no more than a waiting one: counting it made the close query say "tasks
    // still running" while the status line, which counts the same way as here, said "No task.".
    for (int i = 0; i < FDownloadList->ItemCount(); ++i) {
        const EDownloadState s = FDownloadList->GetItem(i)->DownloadState();
        if (s != KReady && s != KFinished && s != KFailed)
            return true;
    }
    return false;
}
