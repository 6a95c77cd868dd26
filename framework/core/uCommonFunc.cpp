/*
 * Collects the free helper functions for text, URLs, paths, files, stored settings, shell folders,
 * program starts and rectangles. They keep no state of their own; what varies comes from the
 * arguments, the environment, the file system or the registry store. The text parsers rest on
 * SplitQuoted and StrToIntDefEx, and the path helpers first bring a path to forward slashes and
 * then build on NormalizeFolderPath and JoinPath. GetAppPath, with its closing slash, is the base
 * for everything that is looked up relative to the program. Failures come back as a default, false
 * or an empty result, or are passed over.
 */
#include "framework/core/uCommonFunc.h"
#include "framework/core/DebugTrace.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Strings, URLs and query strings

int StrToIntDefEx(const String& text, int defaultValue)
{
    // Reads an optional sign, then "$" or "0x" for hexadecimal, then digits up to the end of the
    // text. "-12" gives -12 and "$1F" gives 31; an empty text, a lone sign or "12 " with a blank
    // gives the default.
    String s = text;
    bool negative = false;
    int i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    String digits = s.mid(i);
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty())
        return defaultValue;
    // Each character is checked here because toLongLong itself accepts leading blanks and a sign:
    // "--5" would otherwise pass, its first "-" being already taken off.
    for (QChar c : digits) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : (c.isDigit() && c.unicode() < 128) || (c.toLower() >= u'a' && c.toLower() <= u'f');
        if (!ok)
            return defaultValue;
    }
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    // Unsigned hexadecimal up to 32 bits wraps, so "$80000000" is the smallest int, while
    // "$100000000" reaches the range check and gives the default. Decimal and negated values get
    // no wrapping: "4294967295" gives the default.
    const qlonglong signedValue = negative ? -v : v;
    // Hexadecimal text is a bit pattern: "$FFFFFFFF" is -1, as the class library reads it.
    if (base == 16 && !negative && v <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(v));
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return defaultValue;
    return static_cast<int>(signedValue);
}

// Pieces are appended to the list, which is not cleared. An empty text adds nothing, but "a,,b"
// gives three pieces and "a," gives two, the last one empty. With "," and a double quote, the text
// a,"b,c",d gives a then b,c then d.
void SplitQuoted(const String& text, const String& delimiter, const String& quote, TStrings* list)
{
    if (text.isEmpty())
        return;
    // A delimiter that is not exactly one character never matches.
    const bool canSplit = delimiter.size() == 1;
    const QChar delim = canSplit ? delimiter[0] : QChar();
    const bool hasQuote = quote.size() == 1;
    const QChar q = hasQuote ? quote[0] : QChar();
    String piece;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (hasQuote && c == q) {
            // Copies up to the closing quote, where delimiters are plain text and a doubled quote
            // stands for one. i stops on the closing quote and the outer loop steps over it;
            // without a closing quote the rest of the text belongs to the piece. A quoted run may
            // also begin or end in the middle of a piece.
            ++i;
            while (i < text.size()) {
                if (text[i] == q) {
                    if (i + 1 < text.size() && text[i + 1] == q) {
                        piece += q;
                        i += 2;
                        continue;
                    }
                    break;
                }
                piece += text[i++];
            }
            continue;
        }
        if (canSplit && c == delim) {
            list->Add(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    // The last piece has no delimiter after it, so it is added here, even when empty.
    list->Add(piece);
}

void SplitString(const String& text, const String& delimiter, TStrings* list)
{
    SplitQuoted(text, delimiter, String(), list);
}

// Decodes "+" to a space, "%XX" to a byte and "%%" to a percent sign, so "a%20b+c" gives "a b c".
// A cut or malformed escape such as "%4" or "%zz" returns false and leaves decoded as it was.
bool URLDecodeValue(const String& value, String& decoded)
{
    const QByteArray in = value.toUtf8();
    // The bytes are gathered first and turned into text at the end, since one character may be
    // spread over several escapes.
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 1 < in.size() && in[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (i + 2 >= in.size())
                return false;
            bool ok = false;
            const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
            // toInt alone would take a blank or a sign as part of the number, so that "%+5" would
            // pass as 5; both characters must be hexadecimal digits.
            if (!ok || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) || !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
                return false;
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += c;
        }
    }
    decoded = DecodeAnsiText(out);
    return true;
}

// Works on the ANSI bytes of the value: "a b&c" becomes "a+b%26c". hexCase changes only the
// letters of an escape, so "/" is "%2f" or "%2F".
QByteArray EncodeFormValue(const String& value, THexCase hexCase)
{
    const char* const hex = hexCase == THexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    const QByteArray bytes = EncodeAnsiText(value);
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        // strchr also finds the terminating zero of its list, so without the test for 0 a zero
        // byte would be kept raw instead of becoming "%00".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr("@!$'()*-._", c) != nullptr);
        if (kept) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void ParseQueryString(const String& text, TStrings* list, bool decode)
{
    // Everything up to the first "?" is cut. Without one, "xqv:a=1&b=2" loses "xqv:", while
    // "u=http:x" stays whole, because the text before its colon already holds "=".
    String rest = text;
    const int q = rest.indexOf(u'?');
    if (q >= 0) {
        rest = rest.mid(q + 1);
    } else {
        // Only a bare scheme name ("xqv:", "zolt:") is dropped: a query whose first value holds a
        // ":" keeps its data.
        const int colon = rest.indexOf(u':');
        if (colon >= 0) {
            const String head = rest.left(colon);
            if (!head.contains(u'=') && !head.contains(u'&'))
                rest = rest.mid(colon + 1);
        }
    }
    TStringList pieces;
    SplitString(rest, QStringLiteral("&"), &pieces);
    // Without decoding the pieces are appended as they stand, including those without "=" and
    // repeated names.
    if (!decode) {
        list->AddStrings(&pieces);
        return;
    }
    for (int i = 0; i < pieces.Count(); ++i) {
        const String piece = pieces.Strings(i);
        // Only the first "=" separates, so "a=b=c" gives the value "b=c". Names are used
        // undecoded, and a value that does not decode drops its own piece while the others go on.
        const int eq = piece.indexOf(u'=');
        const String name = eq >= 0 ? piece.left(eq) : piece;
        const String raw = eq >= 0 ? piece.mid(eq + 1) : String();
        String value;
        if (!URLDecodeValue(raw, value))
            continue;
        // An empty value removes the name, as setting a list's value does.
        list->SetValues(name, value);
    }
}

String AddURLParam(const String& url, const String& param)
{
    // param is joined as it is, so it must already be encoded. "p" gives "p?x=1", "p?a=1" gives
    // "p?a=1&x=1", and "p?" or "p?a=1&" needs no further separator.
    if (url.isEmpty())
        return param;
    if (!url.contains(u'?'))
        return url + u'?' + param;
    if (url.endsWith(u'&') || url.endsWith(u'?'))
        return url + param;
    return url + u'&' + param;
}

bool StartsWithText(const String& text, const String& prefix)
{
    // The empty prefix is answered first so that it matches even a null text.
    return prefix.isEmpty() || text.startsWith(prefix, Qt::CaseInsensitive);
}

String FormatBraces(const String& text, const QStringList& values)
{
    // Placeholders count from 1: "{1} of {2}" with "3" and "9" gives "3 of 9". A number without a
    // value stays in the text.
    String result = text;
    for (int i = 0; i < values.size(); ++i)
        result.replace(u'{' + String::number(i + 1) + u'}', values[i]);
    return result;
}

String WideToHex(const String& text, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    String out;
    // Only the low byte of each character is written, so "A" and U+0141 both give "41". count is a
    // number of characters, not of digits; a larger one is cut to the text and a negative one
    // gives "".
    const int n = std::min<int>(count, text.size());
    for (int i = 0; i < n; ++i) {
        const unsigned low = text[i].unicode() & 0xFF;
        out += QLatin1Char(digits[low >> 4]);
        out += QLatin1Char(digits[low & 15]);
    }
    return out;
}

Cardinal IPStrToInt(const String& text)
{
    const String word = text.trimmed().section(u' ', 0, 0);
    TStringList parts;
    SplitString(word, QStringLiteral("."), &parts);
    if (parts.Count() != 4)
        return 0;
    // The first part needs no mask, as the shift by 24 pushes everything above its low 8 bits out
    // of the 32-bit result.
    const Cardinal p1 = static_cast<Cardinal>(StrToIntDefEx(parts.Strings(0), 0));
    const Cardinal p2 = static_cast<Cardinal>(StrToIntDefEx(parts.Strings(1), 0)) & 255;
    const Cardinal p3 = static_cast<Cardinal>(StrToIntDefEx(parts.Strings(2), 0)) & 255;
    const Cardinal p4 = static_cast<Cardinal>(StrToIntDefEx(parts.Strings(3), 0)) & 255;
    return (p1 << 24) + (p2 << 16) + (p3 << 8) + p4;
}

// The order left, top, right, bottom is the one StrToRect reads back; change both together.
String RectToStr(const TRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.Left).arg(rect.Top).arg(rect.Right).arg(rect.Bottom);
}

void StrToRect(const String& text, TRect& rect)
{
    TStringList parts;
    SplitString(text, QStringLiteral(","), &parts);
    // A text without exactly four parts leaves rect untouched, so the caller can set a default
    // before the call. With four parts, one that is no number, or has a blank around it, counts as
    // 0.
    if (parts.Count() != 4)
        return;
    rect = TRect{StrToIntDefEx(parts.Strings(0), 0), StrToIntDefEx(parts.Strings(1), 0),
                 StrToIntDefEx(parts.Strings(2), 0), StrToIntDefEx(parts.Strings(3), 0)};
}

String UnescapeText(const String& text)
{
    // "\s" must be replaced last. The backslash it makes would otherwise form a new escape with
    // what follows: "\sn" has to end as a backslash and an "n", not as a line break.
    String s = text;
    s.replace(QLatin1String("\\n"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("\\r1"), QLatin1String("\r"), Qt::CaseInsensitive);
    s.replace(QLatin1String("\\r2"), QLatin1String("\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("\\s"), QLatin1String("\\"), Qt::CaseInsensitive);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Program folders

String GetAppFileName()
{
    // Qt knows the path only once the application object exists; earlier callers get it from the
    // link to the running executable.
    const String path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : String();
    if (!path.isEmpty())
        return path;
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

String GetAppPath()
{
    // Tests and tools may run the code from another executable; they name the program folder.
    const QByteArray forced = qgetenv("QUILLORY_PROGRAM_DIR");
    // The result is absolute with links resolved, as far as the folder exists, and ends with "/".
    // ResolvePathFrom relies on that slash when it takes GetAppPath as its base.
    const String folder = forced.isEmpty() ? QFileInfo(GetAppFileName()).absolutePath() : String::fromLocal8Bit(forced);
    return NormalizeFolderPath(GetLongFileName(folder));
}

String GetAppFolder()
{
    String p = GetAppPath();
    // The length test keeps the root folder "/" from becoming an empty path.
    if (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

String GetTempFolder()
{
    String t = qEnvironmentVariable("TMPDIR");
    if (t.isEmpty())
        t = QStringLiteral("/tmp");
    return NormalizeFolderPath(t);
}

String GetLongFileName(const String& path)
{
    // Linux has no short names; the canonical form resolves "." and ".." only when the path exists.
    const String canonical = QFileInfo(path).canonicalFilePath();
    // The canonical form is empty for a path that does not exist, which is then returned
    // unchanged. For an existing one symbolic links are resolved too, and the closing "/" that Qt
    // drops is put back.
    if (canonical.isEmpty())
        return path;
    return path.endsWith(u'/') && !canonical.endsWith(u'/') ? canonical + u'/' : canonical;
}

// ---------------------------------------------------------------------------------------------
// Paths

String SlashesToBackslashes(const String& path)
{
    // The result has forward slashes only: "a\b" becomes "a/b".
    String s = path;
    s.replace(u'\\', u'/');
    return s;
}

String NormalizeFolderPath(const String& path)
{
    // An empty path stays empty; adding a slash would turn "no folder" into the root folder.
    if (path.isEmpty())
        return path;
    String s = SlashesToBackslashes(path);
    if (!s.endsWith(u'/'))
        s += u'/';
    return s;
}

// "/a" and "b/c" give "/a/b/c"; "rel" and "b" give just "b". The result is not checked for
// existence, and ".." parts stay in it.
String JoinPath(const String& base, const String& path)
{
    const String p = SlashesToBackslashes(path);
    // An absolute path ("has a drive") or a URL is taken as it is; nothing is joined to a
    // relative base.
    if (QDir::isAbsolutePath(p) || p.contains(QLatin1String("://")))
        return p;
    const String b = SlashesToBackslashes(base);
    if (QDir::isAbsolutePath(b))
        return NormalizeFolderPath(b) + p;
    return p;
}

String ResolvePathFrom(const String& file, const String& path)
{
    const String f = SlashesToBackslashes(file);
    // Everything up to the last slash is the base, so "/a/x.ini" and "b" give "/a/b", and a file
    // that ends with "/" is itself the base folder. Without a slash the base is empty and path
    // comes back alone.
    const int slash = f.lastIndexOf(u'/');
    return JoinPath(slash >= 0 ? f.left(slash + 1) : String(), path);
}

String ExtractFileNameNoExt(const String& path)
{
    const String p = SlashesToBackslashes(path);
    const String name = p.mid(p.lastIndexOf(u'/') + 1);
    // Only the last extension goes: "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

bool FileEntryExists(const String& path)
{
    struct stat st;
    // lstat: a dangling link still occupies the name.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Draws random names until one is unused. extension comes without its dot. The name is only looked
// up, not created, so it is known to be free just at the time of the check.
String GetUniqueFileName(const String& folder, const String& prefix, const String& extension)
{
    for (;;) {
        // QRandomGenerator::global() is safe to share between threads.
        const quint32 n = QRandomGenerator::global()->bounded(0xFFFFFu);
        const String name = prefix + String::number(n, 16).toUpper() + u'.' + extension;
        const String full = JoinPath(folder, name);
        if (!FileEntryExists(full))
            return full;
    }
}

void ListFiles(const String& mask, TStrings* list, bool withPath)
{
    // Only the part after the last slash may hold wildcards, and Qt matches it without regard to
    // case, so "*.mp3" also finds "A.MP3". Names are appended in no fixed order, without
    // subfolders.
    const String m = SlashesToBackslashes(mask);
    const int slash = m.lastIndexOf(u'/');
    const String folder = slash >= 0 ? m.left(slash + 1) : String();
    const String pattern = slash >= 0 ? m.mid(slash + 1) : m;
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // With withPath the names carry the folder as the mask gave it, so a relative mask gives
    // relative paths and one without a slash gives bare names.
    for (const String& n : names)
        list->Add(withPath ? folder + n : n);
}

bool DeleteFolderContents(const String& folder, bool recursive)
{
    // QDir takes an empty path as the current folder, so without this test an unset folder name
    // would empty the working folder.
    if (folder.isEmpty())
        return true;
    QDir dir(SlashesToBackslashes(folder));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        // Links are tested first because isDir follows them: a link to a folder would otherwise be
        // entered and its target emptied.
        if (e.isSymLink()) {
            // The link itself goes; what it points at is never touched.
            QFile::remove(e.absoluteFilePath());
        } else if (e.isDir()) {
            if (recursive) {
                // rmdir removes only an empty folder, so the contents go first. The folder passed
                // by the outermost caller stays, and without recursive so do its subfolders.
                DeleteFolderContents(e.absoluteFilePath(), true);
                QDir().rmdir(e.absoluteFilePath());
            }
        } else {
            QFile::remove(e.absoluteFilePath());
        }
    }
    return true;
}

void WriteStringToFile(const String& text, const String& fileName)
{
    // The old content is replaced by UTF-8 without a byte order mark. When the file cannot be
    // opened, nothing is written and the caller is not told.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(text.toUtf8());
}

bool GetFileCreationTime(const String& path, TDateTime& time)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Not every file system records a creation time; the time of the last metadata change then
    // stands in for it. time is written only when the result is true.
    QDateTime t = info.birthTime();
    if (!t.isValid())
        t = info.metadataChangeTime();
    if (!t.isValid())
        return false;
    time = FileTimeToDateTime(t);
    return true;
}

// 25569 is the number of days from 1899-12-30 to 1970-01-01, and a day has 86400000 milliseconds:
// 1970-01-02 12:00 UTC gives 25570.5.
TDateTime FileTimeToDateTime(const QDateTime& time)
{
    // Days since 1899-12-30 counted in UTC, as the file system stores the time.
    return 25569.0 + static_cast<double>(time.toMSecsSinceEpoch()) / 86400000.0;
}

bool CheckFileAccess(bool write, const String& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path);
    if (::access(p.constData(), write ? W_OK : R_OK) != 0)
        return false;
    if (!write)
        return true;
    // Root passes access() everywhere, so a folder is writable only when a file can be made in it.
    const QFileInfo info(path);
    // For anything but a folder the answer of access() stands; only folders get the trial file.
    if (!info.isDir())
        return true;
    // The process id keeps programs that test the same folder at once apart, and NewOnly makes the
    // open fail rather than overwrite a file of that name.
    const String probe = NormalizeFolderPath(path) + QStringLiteral(".write-test-") + String::number(::getpid());
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.close();
    f.remove();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Registry stand-in and shell folders

void RegReadString(HKEY root, const String& key, const String& name, String& value, const String& defaultValue)
{
    // Set first, so that a missing key, a missing name and an exception all leave the caller with
    // the default.
    value = defaultValue;
    try {
        TRegistry reg;
        reg.SetRootKey(root);
        if (reg.OpenKeyReadOnly(key) && reg.ValueExists(name))
            value = reg.ReadString(name);
    } catch (...) {
        // The caller gets the default; why the store failed goes to the trace.
        TraceCaughtException(QStringLiteral("RegReadString ") + key + u'\\' + name, QStringLiteral("Registry"));
    }
}

void RegWriteString(HKEY root, const String& key, const String& name, const String& value)
{
    try {
        TRegistry reg;
        reg.SetRootKey(root);
        // The key is created when it is missing. If it cannot be opened, or the store throws, the
        // value is not written and no exception reaches the caller.
        if (reg.OpenKey(key, true))
            reg.WriteString(name, value);
    } catch (...) {
        TraceCaughtException(QStringLiteral("RegWriteString ") + key + u'\\' + name, QStringLiteral("Registry"));
    }
}

String GetShellFolder(const String& name)
{
    if (name.compare(QLatin1String("AppData"), Qt::CaseInsensitive) == 0) {
        // For both the settings and the cache folder the XDG variable wins, and the usual folder
        // below the home folder is used when it is unset or empty.
        String c = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (c.isEmpty())
            c = QDir::homePath() + QStringLiteral("/.config");
        return c;
    }
    if (name.compare(QLatin1String("Cache"), Qt::CaseInsensitive) == 0) {
        String c = qEnvironmentVariable("XDG_CACHE_HOME");
        return c.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : c;
    }
    if (name.compare(QLatin1String("Personal"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("My Music"), Qt::CaseInsensitive) == 0)
        return QDir::homePath();
    // Other names are looked up among the common folders, which give "" for a name they do not
    // know.
    return GetCommonShellFolder(name);
}

String GetCommonShellFolder(const String& name)
{
    // Here "AppData" means the folder shared by all users, while GetShellFolder answers the same
    // name with the user's own folder and never passes it on.
    if (name.compare(QLatin1String("Common AppData"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("AppData"), Qt::CaseInsensitive) == 0) {
        // The first entry of XDG_CONFIG_DIRS when the variable is set (tests point it at their own
        // folder), else /var/lib.
        const String dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        // "/etc/xdg:/opt/x" gives "/etc/xdg".
        const String first = dirs.section(u':', 0, 0);
        return first.isEmpty() ? QStringLiteral("/var/lib") : first;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Shell

bool OpenURLInBrowser(const String& url)
{
    // The URL travels as one argument to xdg-open; no command line is ever built from it. Web
    // addresses go as they are; the program's own pages (service pages set to "%EXEPATH%...")
    // only when they lie inside the program folder.
    const String target = Shell::DesktopTarget(url, GetAppPath());
    if (target.isEmpty())
        return false;
    return Shell::OpenDocument(target);
}

bool ShellExecuteRelative(const String& file, const String& parameters)
{
    // A relative name is looked up from the program folder; an absolute path or a URL passes
    // through JoinPath without that folder.
    const String target = ResolvePathFrom(GetAppPath(), file);
    const QFileInfo info(target);
    if (info.isFile() && info.isExecutable()) {
        // splitCommand honours double quotes, so -f "a b" becomes two arguments, and no shell
        // takes part. The program starts in its own folder. In the branches below, parameters is
        // not used.
        QStringList args = QProcess::splitCommand(parameters);
        return Shell::StartProgram(target, args, info.absolutePath());
    }
    // Tested before the check for existence, which a web address would fail as a file name.
    if (Shell::IsWebUrl(target))
        return Shell::OpenDocument(target);
    if (!info.exists())
        return false;
    return Shell::OpenDocument(info.absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// Geometry

void FitRectCentered(const TRect& source, const TRect& target, TRect& result)
{
    // The sizes are taken before result is written, so result may be the same rectangle as source
    // or target.
    const int w = source.Width(), h = source.Height();
    const int tw = target.Width(), th = target.Height();
    int fw, fh;
    // A target without width or height is filled as it is, and a source without one keeps its own
    // size and is just centred. Both cases must come first, as the divisions below need w and h
    // other than 0.
    if (tw == 0 || th == 0) {
        fw = tw;
        fh = th;
    } else if (w == 0 || h == 0) {
        fw = w;
        fh = h;
    } else if (static_cast<qint64>(h) * tw < static_cast<qint64>(w) * th) {
        // The width is the tighter limit here. A 400 x 200 source in a 100 x 100 target compares
        // 200*100 with 400*100, takes the full width of 100 and a height of 100*200/400 = 50, and
        // is then moved down by 25. The products are 64-bit because two int sizes can overflow an
        // int.
        fw = tw;
        fh = static_cast<int>(static_cast<qint64>(tw) * h / w);
    } else {
        fh = th;
        fw = static_cast<int>(static_cast<qint64>(th) * w / h);
    }
    result.Left = target.Left + (tw - fw) / 2;
    result.Top = target.Top + (th - fh) / 2;
    result.Right = result.Left + fw;
    result.Bottom = result.Top + fh;
}

// ---------------------------------------------------------------------------------------------
// Clean file names

namespace {
// Characters that change how the rest of a name is shown (a right-to-left override makes
// "song\u202Egpj.mp3" look like "song3pm.jpg") or that are no text at all: control characters,
// the bidirectional marks, embeddings, overrides and isolates, and the line and paragraph separators.
bool isHiddenOrControl(QChar c)
{
    const char16_t u = c.unicode();
    // This category holds the control characters proper; the marks and separators listed below
    // belong to other categories and have to be named. Other invisible characters, such as the
    // zero-width joiner U+200D, are kept.
    if (c.category() == QChar::Other_Control)
        return true;
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}
}  // namespace

// Takes a single name, not a path, since the separators are removed as well: AC/DC: "Live" becomes
// ACDC Live. The result is never empty.
String SanitizeFileName(const String& name)
{
    // The separators, the characters that FAT, exFAT and NTFS refuse (music is often copied there),
    // and the apostrophe; nothing takes their place.
    static const String removed = QStringLiteral("\\:/\"'|?*><");
    String out;
    for (QChar c : name.trimmed()) {
        if (removed.contains(c) || isHiddenOrControl(c))
            continue;
        out += c;
    }
    // Removing characters can bring a blank to either end: "? a" becomes " a" and needs a second
    // trim. The test for "." comes after it for the same reason, as "?." is reduced to ".".
    out = out.trimmed();
    // A name that would stand for the folder itself or its parent cannot be a file name.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("_");
    return out;
}
