// The file-system stand-in for the shell namespace: item ID lists and the folder object.
#include "Components/skin/spSkinShellCtrls.h"
#include "platform/rtl/SysUtils.h"
#include "support/QtPrint.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

namespace {
struct Pidl {
    PItemIDList p;
    explicit Pidl(PItemIDList v) : p(v) {}
    ~Pidl() { PidlFree(p); }
};
}  // namespace

TEST(ShellFolder, ItemIdLists)
{
    EXPECT_EQ(PidlSize(nullptr), 0);
    Pidl empty(PidlFromPath(QStringLiteral("/")));
    EXPECT_EQ(PidlSize(empty.p), 2);
    Pidl ab(PidlFromPath(QStringLiteral("/ab/c")));
    EXPECT_EQ(PidlSize(ab.p), (2 + 2) + (2 + 1) + 2);
    EXPECT_EQ(PidlNext(ab.p), ab.p + 4);
    EXPECT_EQ(PidlToPath(ab.p), QStringLiteral("/ab/c"));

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
    QDir(tmp.path()).mkdir(QStringLiteral("looks.ZIP"));

    Pidl folderId(PidlFromPath(tmp.path()));
    TspShellFolder folder(ShellRootFolder(), folderId.p);
    EXPECT_EQ(folder.Level(), 1);
    EXPECT_EQ(folder.FullObjectName(), QDir(tmp.path()).absolutePath());
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_TRUE(folder.SubFolders());

    const struct {
        const char* name;
        bool folder;
    } cases[] = {{"sub", true}, {"archive.zip", false}, {"looks.ZIP", false}};
    for (const auto& c : cases) {
        Pidl id(PidlFromPath(QString::fromLatin1(c.name)));
        TspShellFolder item(&folder, id.p);
        EXPECT_EQ(item.IsFolder(), c.folder) << c.name;
        EXPECT_EQ(item.DisplayName(), QString::fromLatin1(c.name));
        EXPECT_EQ(item.Level(), 2);
    }

    // Rename through the file system.
    Pidl subId(PidlFromPath(QStringLiteral("sub")));
    TspShellFolder sub(&folder, subId.p);
    EXPECT_TRUE(sub.Capabilities() & fcCanRename);
    EXPECT_TRUE(sub.Rename(QStringLiteral("renamed")));
    EXPECT_EQ(sub.DisplayName(), QStringLiteral("renamed"));
    EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("renamed"))).exists());
    EXPECT_THROW(sub.Rename(QStringLiteral("a/b")), Exception);

    // Without the capability (the item is not there): false, and nothing is raised.
    Pidl goneId(PidlFromPath(QStringLiteral("gone")));
    TspShellFolder gone(&folder, goneId.p);
    EXPECT_EQ(gone.Capabilities(), 0u);
    EXPECT_NO_THROW(EXPECT_FALSE(gone.Rename(QStringLiteral("x"))));
    EXPECT_EQ(ShellRootFolder()->FullObjectName(), QStringLiteral("/"));
}
