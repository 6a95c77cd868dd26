/*
 * Builds item ID lists from paths and back, and wraps them in folder objects that answer questions
 * about the file they name. TspShellFolder turns its absolute list into a path when asked and
 * reads the file system afresh, so its answers follow changes on disk. Properties also consults
 * the block devices and share lists found through gSystemPaths. The lists are raw heap memory:
 * what PidlAlloc, PidlCopy, PidlConcat or PidlFromPath returns must go to PidlFree, unless a
 * folder object holds it.
 */
#include "Components/skin/spSkinShellCtrls.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Shell.h"
#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QStorageInfo>
#include <cstdlib>
#include <cstring>

namespace {
// Low byte first: the bytes 5 and 1 give 5 + 256 = 261. P must not be null.
int itemSize(const std::uint8_t* P) { return P[0] | (P[1] << 8); }

const TspShellSystemPaths kSystemPaths{QStringLiteral("/sys/class/block"), QStringLiteral("/var/lib/samba/usershares"),
                                       QStringLiteral("/etc/exports")};
const TspShellSystemPaths* gSystemPaths = &kSystemPaths;

// At most this much of a system file is read.
constexpr qint64 kSystemFileLimit = 1 << 20;

// A file that cannot be opened reads as empty, which the callers take as no flag or no shares.
QByteArray readSystemFile(const String& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kSystemFileLimit);
}

// The item lies on a medium the kernel calls removable: the block device of the file system that
// holds it, or the disk of that partition, has "1" in its removable flag.
bool onRemovableMedium(const String& Path)
{
    const QStorageInfo storage(Path);
    if (!storage.isValid())
        return false;
    // The device's last path part is its name under SysBlock: /dev/sda1 becomes sda1.
    const String device = QFileInfo(QString::fromLocal8Bit(storage.device())).fileName();
    if (device.isEmpty() || device == QLatin1String(".") || device == QLatin1String(".."))
        return false;
    const QFileInfo entry(gSystemPaths->SysBlock + QLatin1Char('/') + device);
    if (!entry.exists())
        return false;
    // The entry is normally a link. Resolved, a partition's folder lies inside its disk's folder
    // (sda/sda1), and the removable flag is the disk's.
    String dir = entry.canonicalFilePath();
    if (QFileInfo::exists(dir + QStringLiteral("/partition")))
        dir = QFileInfo(dir).path();
    return readSystemFile(dir + QStringLiteral("/removable")).trimmed() == "1";
}

// The folder is shared over the network: a Samba user share (one file per share, with a line
// "path=<folder>") or an NFS export (a line's first field, quoted when it holds blanks).
bool sharedOverNetwork(const String& Path)
{
    // Links are resolved on both sides, so a share that names the folder through a link still
    // matches. The result is empty for a path that does not exist.
    const String folder = QFileInfo(Path).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    auto same = [&folder](const QByteArray& Named) {
        const String named = QString::fromUtf8(Named.trimmed());
        return !named.isEmpty() && QFileInfo(named).canonicalFilePath() == folder;
    };
    const QDir shares(gSystemPaths->UserShares);
    for (const QFileInfo& share : shares.entryInfoList(QDir::Files | QDir::Hidden))
        for (const QByteArray& line : readSystemFile(share.filePath()).split('\n'))
            if (line.startsWith("path=") && same(line.mid(5)))
                return true;
    for (QByteArray line : readSystemFile(gSystemPaths->Exports).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QByteArray first;
        if (line.startsWith('"')) {
            const int end = line.indexOf('"', 1);
            // Takes the text between the quotes, blanks included; with no closing quote, the rest
            // of the line.
            first = end < 0 ? line.mid(1) : line.mid(1, end - 1);
        } else {
            int end = 0;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
            first = line.left(end);
        }
        if (same(first))
            return true;
    }
    return false;
}
}  // namespace

// Only the pointer is kept, so the caller's struct must live until the paths are set again.
void SetShellSystemPaths(const TspShellSystemPaths* Paths) { gSystemPaths = Paths ? Paths : &kSystemPaths; }

PItemIDList PidlAlloc(int Size)
{
    if (Size <= 0)
        return nullptr;
    // The zero fill matters: PidlFromPath, and PidlConcat without a second list, never write the
    // terminator themselves.
    return static_cast<PItemIDList>(std::calloc(std::size_t(Size), 1));
}

void PidlFree(PItemIDList P) { std::free(P); }

// The result points into the same block and must not be freed. At the terminator it is P itself,
// so a loop has to test the item size to end.
PItemIDList PidlNext(PItemIDList P) { return P ? P + itemSize(P) : nullptr; }

int PidlSize(PItemIDList P)
{
    if (!P)
        return 0;
    int size = 0;
    // For "/a/b" the two items take 3 bytes each, so the answer is 6 + 2 = 8.
    while (const int n = itemSize(P + size))
        size += n;
    return size + 2;
}

// A nullptr has size 0, for which PidlAlloc gives nullptr, so the copy is nullptr too.
PItemIDList PidlCopy(PItemIDList P)
{
    const int n = PidlSize(P);
    PItemIDList r = PidlAlloc(n);
    if (r)
        std::memcpy(r, P, std::size_t(n));
    return r;
}

PItemIDList PidlConcat(PItemIDList P1, PItemIDList P2)
{
    // Joining "/a" and "/b", 5 bytes each, takes 3 + 5 = 8 bytes.
    const int n1 = P1 ? PidlSize(P1) - 2 : 0;
    const int n2 = P2 ? PidlSize(P2) : 2;  // no second list: the empty list
    PItemIDList r = PidlAlloc(n1 + n2);
    if (!r)
        return nullptr;
    if (n1 > 0)
        std::memcpy(r, P1, std::size_t(n1));
    if (P2)
        std::memcpy(r + n1, P2, std::size_t(n2));
    return r;
}

PItemIDList PidlFromPath(const String& Path)
{
    // Empty parts are dropped, so "/a//b/" gives the same list as "/a/b", and "/" gives the empty
    // list.
    QList<QByteArray> parts;
    for (const String& s : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << s.toUtf8();
    int size = 2;
    for (const QByteArray& p : parts)
        size += 2 + int(p.size());
    PItemIDList r = PidlAlloc(size);
    if (!r)
        return nullptr;
    int at = 0;
    for (const QByteArray& p : parts) {
        const int n = 2 + int(p.size());
        r[at] = std::uint8_t(n & 0xFF);
        r[at + 1] = std::uint8_t(n >> 8);
        std::memcpy(r + at + 2, p.constData(), std::size_t(p.size()));
        at += n;
    }
    return r;
}

// Both nullptr and the empty list give "/".
String PidlToPath(PItemIDList P)
{
    String path;
    for (PItemIDList i = P; i && itemSize(i); i = PidlNext(i))
        path += QLatin1Char('/') + String::fromUtf8(reinterpret_cast<const char*>(i + 2), itemSize(i) - 2);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// ID is copied and stays the caller's. The parent is kept as a bare pointer and must outlive this
// object, since Rename reads its list.
TspShellFolder::TspShellFolder(TspShellFolder* AParent, PItemIDList ID) : FParent(AParent), FDetails(new TStringList)
{
    FPIDL = PidlCopy(ID);
    FFullPIDL = PidlConcat(AParent ? AParent->FFullPIDL : nullptr, ID);
    for (TspShellFolder* p = AParent; p; p = p->FParent)
        ++FLevel;
}

TspShellFolder::~TspShellFolder()
{
    delete FDetails;
    PidlFree(FPIDL);
    PidlFree(FFullPIDL);
}

String TspShellFolder::FullObjectName() const { return PidlToPath(FFullPIDL); }
String TspShellFolder::PathName() const { return FullObjectName(); }

String TspShellFolder::DisplayName() const
{
    const String path = FullObjectName();
    const String name = QFileInfo(path).fileName();
    // The root has no file name, so its path "/" is shown.
    return name.isEmpty() ? path : name;
}

bool TspShellFolder::IsFolder() const
{
    const String path = FullObjectName();
    // Tested before the type, so even a directory named a.zip is not a folder here.
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("ZIP"))
        return false;
    return QFileInfo(path).isDir();
}

bool TspShellFolder::SubFolders() const
{
    const QDir dir(FullObjectName());
    return dir.exists() && !dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

TspShellFolderCapabilities TspShellFolder::Capabilities() const
{
    const QFileInfo fi(FullObjectName());
    // exists() follows links, so the second test keeps a link whose target is gone.
    if (!fi.exists() && !fi.isSymLink())
        return 0;
    TspShellFolderCapabilities c = fcCanLink;
    if (fi.isReadable())
        c |= fcCanCopy;
    // Deleting, moving and renaming change the parent folder's entries, so the parent's write
    // permission decides.
    const QFileInfo parent(fi.absolutePath());
    if (parent.isWritable() && fi.absoluteFilePath() != QLatin1String("/"))
        c |= fcCanDelete | fcCanMove | fcCanRename;
    if (fi.isDir() && fi.isWritable())
        c |= fcDropTarget;
    return c;
}

TspShellFolderProperties TspShellFolder::Properties() const
{
    const QFileInfo fi(FullObjectName());
    if (!fi.exists() && !fi.isSymLink())
        return 0;
    TspShellFolderProperties p = fpFileSystem;
    if (fi.isSymLink())
        p |= fpIsLink;
    if (!fi.isWritable())
        p |= fpReadOnly;
    if (fi.isDir())
        p |= fpFileSystemAncestor;
    if (onRemovableMedium(fi.absoluteFilePath()))
        p |= fpRemovable;
    // The folder test comes first, so the share files are not read for plain files.
    if (fi.isDir() && sharedOverNetwork(fi.absoluteFilePath()))
        p |= fpShared;
    return p;
}

bool TspShellFolder::Rename(const String& NewName)
{
    if (!(Capabilities() & fcCanRename))
        return false;
    const QFileInfo fi(FullObjectName());
    // A name with "/" would move the item to another folder, so it is refused. The exception
    // leaves before the lists change, and the object keeps its old name.
    if (NewName.contains(QLatin1Char('/')) || !QDir(fi.absolutePath()).rename(fi.fileName(), NewName))
        throw Exception(Format(QStringLiteral("Rename to %s failed"), NewName));
    PItemIDList fresh = PidlFromPath(NewName);
    PidlFree(FPIDL);
    PidlFree(FFullPIDL);
    FPIDL = fresh;
    if (FParent) {
        FFullPIDL = PidlConcat(FParent->FFullPIDL, FPIDL);
    } else {
        // With no parent list to join, the folder comes from the path taken before the rename:
        // /a/b renamed to c gives /a plus c.
        PItemIDList folder = PidlFromPath(fi.absolutePath());
        FFullPIDL = PidlConcat(folder, FPIDL);
        PidlFree(folder);
    }
    return true;
}

int TspShellFolder::ImageIndex(bool LargeIcon) const
{
    // One list of icon names per process; an icon the provider gives no name keeps its own entry.
    static QHash<QString, int> names;
    QAbstractFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(FullObjectName()));
    const String key = (icon.name().isEmpty() ? FullObjectName() : icon.name()) + (LargeIcon ? QStringLiteral("#L") : QString());
    auto it = names.find(key);
    // A new key gets the number of names so far, so entries count 0, 1, 2. Large and small icons
    // have separate keys.
    if (it == names.end())
        it = names.insert(key, int(names.size()));
    return it.value();
}

bool TspShellFolder::ExecuteDefault() const { return Shell::OpenDocument(FullObjectName()); }

TspShellFolder* ShellRootFolder()
{
    // Two null arguments give an empty absolute list, so the path is "/" and the level 0. The
    // object is static: callers must not delete it.
    static TspShellFolder root(nullptr, nullptr);
    return &root;
}
