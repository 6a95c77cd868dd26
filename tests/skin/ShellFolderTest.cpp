// The file-system stand-in for the shell namespace: item ID lists and the folder object.
#include "Components/skin/spSkinShellCtrls.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Shell.h"
#include "support/QtPrint.h"
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

namespace {
// Owns one item ID list and frees it when the scope ends, also when a failed ASSERT returns early.
// Give each list just one Pidl and pass the raw p to functions: a copied Pidl would free the same
// list again.
struct Pidl {
    PItemIDList p;
    explicit Pidl(PItemIDList v) : p(v) {}
    ~Pidl() { PidlFree(p); }
};
}  // namespace

TEST(ShellFolder, ItemIdLists)
{
    // No list at all measures 0 bytes, while the list of the root path still has its two-byte
    // terminator and measures 2.
    EXPECT_EQ(PidlSize(nullptr), 0);
    Pidl empty(PidlFromPath(QStringLiteral("/")));
    EXPECT_EQ(PidlSize(empty.p), 2);
    Pidl ab(PidlFromPath(QStringLiteral("/ab/c")));
    // Each entry is a two-byte prefix plus one byte per character here: "ab" takes 4, "c" takes 3
    // and the terminator 2, so 9 in all. The second entry therefore starts at offset 4.
    EXPECT_EQ(PidlSize(ab.p), (2 + 2) + (2 + 1) + 2);
    EXPECT_EQ(PidlNext(ab.p), ab.p + 4);
    EXPECT_EQ(PidlToPath(ab.p), QStringLiteral("/ab/c"));

    // The rows only borrow the lists of ab and empty. Several rows reuse ab.p, so joining must
    // leave its inputs intact and return a list of its own.
    const struct {
        PItemIDList a, b;
        const char* path;
    } cases[] = {
        {nullptr, ab.p, "/ab/c"},       // a missing first list: a copy of the second
        {ab.p, nullptr, "/ab/c"},       // a missing second list is the empty list, terminator kept
        {ab.p, empty.p, "/ab/c"},
        {ab.p, ab.p, "/ab/c/ab/c"},
        {nullptr, nullptr, "/"},
    };
    for (const auto& c : cases) {
        Pidl joined(PidlConcat(c.a, c.b));
        ASSERT_NE(joined.p, nullptr) << c.path;
        EXPECT_EQ(PidlToPath(joined.p), QString::fromLatin1(c.path));
        // The size counts the terminator, so its two zero bytes are the last two. For ab joined to
        // itself that is 7 + 7 + 2 = 16, and bytes 14 and 15 are checked.
        const int size = PidlSize(joined.p);
        EXPECT_EQ(joined.p[size - 2], 0);
        EXPECT_EQ(joined.p[size - 1], 0);
    }
    Pidl copy(PidlCopy(ab.p));
    EXPECT_EQ(std::memcmp(copy.p, ab.p, std::size_t(PidlSize(ab.p))), 0);
    EXPECT_NE(copy.p, ab.p);
}

TEST(ShellFolder, NamesFoldersAndRename)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkdir(QStringLiteral("sub"));
    QFile zip(tmp.filePath(QStringLiteral("archive.zip")));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.close();
    // A real directory, yet expected below not to count as a folder: the zip ending decides, in
    // upper case too. The plain file archive.zip could not show this.
    QDir(tmp.path()).mkdir(QStringLiteral("looks.ZIP"));

    Pidl folderId(PidlFromPath(tmp.path()));
    TspShellFolder folder(ShellRootFolder(), folderId.p);
    // The level counts the folder objects above this one, not the parts of its path: a deep
    // temporary path hung directly on the root is still 1.
    EXPECT_EQ(folder.Level(), 1);
    EXPECT_EQ(folder.FullObjectName(), QDir(tmp.path()).absolutePath());
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_TRUE(folder.SubFolders());

    const struct {
        const char* name;
        bool folder;
    } cases[] = {{"sub", true}, {"archive.zip", false}, {"looks.ZIP", false}};
    for (const auto& c : cases) {
        // A bare name gives a list relative to the parent object; PathName has to put the folder's
        // path in front of it.
        Pidl id(PidlFromPath(QString::fromLatin1(c.name)));
        TspShellFolder item(&folder, id.p);
        EXPECT_EQ(item.IsFolder(), c.folder) << c.name;
        EXPECT_EQ(item.DisplayName(), QString::fromLatin1(c.name));
        EXPECT_EQ(item.PathName(), QDir(tmp.path()).absoluteFilePath(QString::fromLatin1(c.name)));
        EXPECT_EQ(item.Level(), 2);
    }

    // The default action opens the item with the desktop's opener, whose answer it passes on.
    {
        QStringList opened;
        bool answer = true;
        // The hook refers to two locals of this block, so it must be removed before the block
        // ends. It reads answer at each call, which lets the second call report failure.
        Shell::SetOpenHook([&](const String& target) {
            opened << target;
            return answer;
        });
        Pidl id(PidlFromPath(QStringLiteral("archive.zip")));
        TspShellFolder item(&folder, id.p);
        EXPECT_TRUE(item.ExecuteDefault());
        answer = false;
        EXPECT_FALSE(item.ExecuteDefault());
        Shell::SetOpenHook(nullptr);
        EXPECT_EQ(opened, QStringList({tmp.filePath(QStringLiteral("archive.zip")), tmp.filePath(QStringLiteral("archive.zip"))}));
    }

    // Rename through the file system.
    Pidl subId(PidlFromPath(QStringLiteral("sub")));
    TspShellFolder sub(&folder, subId.p);
    EXPECT_TRUE(sub.Capabilities() & fcCanRename);
    EXPECT_TRUE(sub.Rename(QStringLiteral("renamed")));
    // The same object follows its item to the new name, without being built again.
    EXPECT_EQ(sub.DisplayName(), QStringLiteral("renamed"));
    EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("renamed"))).exists());
    // A name with a separator raises even though the item can be renamed, unlike the missing item
    // below, which just gives false.
    EXPECT_THROW(sub.Rename(QStringLiteral("a/b")), Exception);

    // Without the capability (the item is not there): false, and nothing is raised.
    Pidl goneId(PidlFromPath(QStringLiteral("gone")));
    TspShellFolder gone(&folder, goneId.p);
    EXPECT_EQ(gone.Capabilities(), 0u);
    EXPECT_NO_THROW(EXPECT_FALSE(gone.Rename(QStringLiteral("x"))));
    EXPECT_EQ(ShellRootFolder()->FullObjectName(), QStringLiteral("/"));
}

// What the system knows of an item, read from its lists in a fake system tree: the removable flag
// of the block device that holds the item (a whole disk, or the disk of its partition), and the
// network shares (a Samba user share's "path=" line, an NFS export's first field).
TEST(ShellFolder, RemovableMediaAndNetworkShares)
{
    // The items live in tmp on a real device; sys holds only the invented system lists.
    QTemporaryDir tmp, sys;
    ASSERT_TRUE(tmp.isValid() && sys.isValid());
    const QString folder = tmp.filePath(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/a.mp3");
    QFile(file).open(QIODevice::WriteOnly);
    // The fake block entry must carry the name of the device that really holds tmp, for example
    // "sda1" from "/dev/sda1", or the lookup would not find it.
    const QString device = QFileInfo(QString::fromLocal8Bit(QStorageInfo(tmp.path()).device())).fileName();
    ASSERT_FALSE(device.isEmpty());
    // A failed ASSERT in here leaves only the lambda, not the test. The file closes on return, so
    // its text is on disk before anything reads it.
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    enum Disk { NoEntry, WholeDisk, PartitionOfDisk };
    const struct {
        const char* name;
        Disk disk;
        QByteArray removable, usershare, exports;
        bool folderRemovable, folderShared;
    } cases[] = {
        {"nothing known", NoEntry, "", "", "", false, false},
        {"a removable disk", WholeDisk, "1\n", "", "", true, false},
        {"a fixed disk", WholeDisk, "0\n", "", "", false, false},
        {"a partition of a removable disk", PartitionOfDisk, "1\n", "", "", true, false},
        {"a partition of a fixed disk", PartitionOfDisk, "0\n", "", "", false, false},
        {"a Samba user share", NoEntry, "", "#VERSION 2\npath=%1\ncomment=\nusershare_acl=S-1-1-0:R\n", "", false, true},
        {"a share of another folder", NoEntry, "", "path=%2\n", "", false, false},
        {"an NFS export", NoEntry, "", "", "# exports\n%1  *(ro,sync)\n", false, true},
        {"a quoted NFS export", NoEntry, "", "", "\"%1\" host(rw)\n", false, true},
        {"an export commented out", NoEntry, "", "", "# %1 *(ro)\n", false, false},
        {"an export of the folder above", NoEntry, "", "", "%2 *(ro)\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start each row from an empty tree; otherwise a disk entry or share left by an earlier
        // row would answer for this one.
        QDir(sys.path()).removeRecursively();
        QDir().mkpath(sys.path());
        const QString block = sys.filePath(QStringLiteral("block"));
        QDir().mkpath(block);
        if (c.disk == WholeDisk) {
            write(block + QLatin1Char('/') + device + QStringLiteral("/removable"), c.removable);
        } else if (c.disk == PartitionOfDisk) {
            const QString disk = sys.filePath(QStringLiteral("devices/disk0"));
            write(disk + QStringLiteral("/removable"), c.removable);
            write(disk + QLatin1Char('/') + device + QStringLiteral("/partition"), "1\n");
            ASSERT_TRUE(QFile::link(disk + QLatin1Char('/') + device, block + QLatin1Char('/') + device));
        }
        const QString shares = sys.filePath(QStringLiteral("usershares"));
        QDir().mkpath(shares);
        auto fill = [&](const QByteArray& text) {
            // %1 the folder, %2 the folder above it.
            return QString::fromUtf8(text).replace(QStringLiteral("%1"), folder).replace(QStringLiteral("%2"), tmp.path()).toUtf8();
        };
        // Rows without a user share leave the directory empty, whereas the exports file is written
        // for every row, if need be with no text.
        if (!c.usershare.isEmpty())
            write(shares + QStringLiteral("/music"), fill(c.usershare));
        const QString exports = sys.filePath(QStringLiteral("exports"));
        write(exports, fill(c.exports));
        const TspShellSystemPaths paths{block, shares, exports};
        // Set this before the properties are read. It receives the address of a local of this
        // iteration, hence the call with null before the iteration ends.
        SetShellSystemPaths(&paths);
        Pidl dirId(PidlFromPath(folder)), itemId(PidlFromPath(QStringLiteral("a.mp3")));
        TspShellFolder dir(ShellRootFolder(), dirId.p);
        TspShellFolder item(&dir, itemId.p);
        // Properties returns a set of bits, so the masked value is turned into a bool before it is
        // compared with the expected one.
        EXPECT_EQ(bool(dir.Properties() & fpRemovable), c.folderRemovable);
        EXPECT_EQ(bool(item.Properties() & fpRemovable), c.folderRemovable) << "a file on the same medium";
        EXPECT_EQ(bool(dir.Properties() & fpShared), c.folderShared);
        EXPECT_FALSE(item.Properties() & fpShared) << "a file is no share";
        EXPECT_TRUE(dir.Properties() & fpFileSystem);
        SetShellSystemPaths(nullptr);
    }
}
