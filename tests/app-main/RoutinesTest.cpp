// Window-free routines of the main window: emptying the temporary download folder and the
// start-at-logon entry.
#include "app/core/Autostart.h"
#include "app/uMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Missing parent folders are created first, so a test can name a nested path such as /sub/c.mtd in
// one call. ASSERT_TRUE needs a function that returns void, and a failed open ends only this
// helper: the failure is recorded, but the calling test runs on. The byte reaches the disk when f
// goes out of scope.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Holds an environment variable at a test value for one scope. The destructor also runs when a
// failed ASSERT leaves the test early, so the value does not leak into later tests.
class EnvGuard {
public:
    // FOld is read in the initialiser list, before the body overwrites the variable.
    EnvGuard(const char* name, const QString& value) : FName(name), FOld(qgetenv(name)) { qputenv(name, value.toUtf8()); }
    ~EnvGuard() { qputenv(FName, FOld); }
private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* FName;
    QByteArray FOld;
};

}  // namespace

TEST(ClearTempDownloadDir, RemovesOnlyOwnFilesAndFollowsNoLink)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path() + QStringLiteral("/Downloading");
    const QString outside = root.path() + QStringLiteral("/outside");
    touch(dir + QStringLiteral("/a.mtd"));
    touch(dir + QStringLiteral("/B.MTD"));
    touch(dir + QStringLiteral("/sub/c.mtd"));
    touch(dir + QStringLiteral("/notes.txt"));
    touch(dir + QStringLiteral("/song.mp3"));
    touch(outside + QStringLiteral("/x.mtd"));
    touch(outside + QStringLiteral("/y.mtd"));
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/linkdir")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/y.mtd"), dir + QStringLiteral("/link.mtd")));

    // The three are a.mtd, B.MTD (the extension matches in either case) and sub/c.mtd (real
    // subfolders are entered). link.mtd and the files behind linkdir must not add to the count.
    EXPECT_EQ(ClearTempDownloadDirAt(dir), 3);
    for (const char* gone : {"/a.mtd", "/B.MTD", "/sub/c.mtd"})
        EXPECT_FALSE(QFileInfo::exists(dir + QString::fromLatin1(gone))) << gone;
    for (const char* kept : {"/notes.txt", "/song.mp3", "/sub"})
        EXPECT_TRUE(QFileInfo::exists(dir + QString::fromLatin1(kept))) << kept;
    // isSymLink looks at the link itself, while exists would follow it and report on y.mtd.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/link.mtd")).isSymLink()) << "a link is not removed";
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/x.mtd"))) << "a linked folder is not entered";
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/y.mtd")));

    // A folder given through a link is refused as a whole.
    ASSERT_TRUE(QFile::link(outside, root.path() + QStringLiteral("/tempLink")));
    EXPECT_EQ(ClearTempDownloadDirAt(root.path() + QStringLiteral("/tempLink")), 0);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/x.mtd")));
}

TEST(ClearTempDownloadDir, RefusesRootHomeAndNothing)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + QStringLiteral("/users/me");
    touch(home + QStringLiteral("/keep.mtd"));
    touch(home + QStringLiteral("/Music/keep.mtd"));
    // HOME points into the temporary folder, so the refusals are tried on a made-up home and not
    // on the one of whoever runs the test. The last path in the loop climbs from users/me to the
    // root and back down, so it is /users again, a parent of home.
    EnvGuard h("HOME", home);
    // Also every folder above the home folder: it holds the user's files.
    for (const QString& dir : {QString(), QStringLiteral("  "), QStringLiteral("/"), home, home + QStringLiteral("/"),
                               home + QStringLiteral("/./"), root.path() + QStringLiteral("/missing"),
                               root.path() + QStringLiteral("/users"), root.path(),
                               home + QStringLiteral("/../../users/")})
        EXPECT_EQ(ClearTempDownloadDirAt(dir), 0) << dir.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/keep.mtd")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/Music/keep.mtd")));
    // A folder beside the home folder whose name starts the same is not above it.
    touch(root.path() + QStringLiteral("/users/me2/old.mtd"));
    EXPECT_EQ(ClearTempDownloadDirAt(root.path() + QStringLiteral("/users/me2")), 1);
    // The program's own folder inside the home folder is emptied as usual.
    touch(home + QStringLiteral("/.local/share/Downloading/x.mtd"));
    EXPECT_EQ(ClearTempDownloadDirAt(home + QStringLiteral("/.local/share/Downloading")), 1);
}

TEST(Autostart, FileNamesFromTheSetting)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The autostart folder is looked up under XDG_CONFIG_HOME, so the real one of the user stays
    // untouched.
    EnvGuard x("XDG_CONFIG_HOME", root.path());
    const QString folder = root.path() + QStringLiteral("/autostart/");
    EXPECT_EQ(AutostartFolder() + QLatin1Char('/'), folder);
    // Each pair is a setting and the file name expected from it, empty for no file. Separators,
    // control characters and leading dots go: "../../evil" leaves "evil", and "..." leaves
    // nothing. Inner dots, spaces and letters beyond ASCII stay, as in "Über-Player_2.0".
    const QList<QPair<QString, QString>> cases = {
        {"Quillory", "Quillory.desktop"},   {"My App", "My App.desktop"},
        {"../../evil", "evil.desktop"},     {"a/b\\c", "abc.desktop"},
        {"tab\there\n", "tabhere.desktop"}, {"", ""},
        {"///", ""},                        {"...", ""},
        {"..", ""},                         {"Über-Player_2.0", "Über-Player_2.0.desktop"},
    };
    for (const auto& [name, file] : cases) {
        const QString path = AutostartFileName(name);
        EXPECT_EQ(path, file.isEmpty() ? QString() : folder + file) << name.toStdString();
        if (!path.isEmpty()) {
            // A separator left in the name would make the parent differ from the autostart folder.
            EXPECT_EQ(QFileInfo(path).absolutePath() + QLatin1Char('/'), folder) << "stays in the folder";
        }
    }
}

TEST(Autostart, WritesAQuotedExecLineAndDeletes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EnvGuard x("XDG_CONFIG_HOME", root.path());
    // The path holds the characters that need care in an Exec line: space, dollar, double quote,
    // backquote, backslash and percent.
    const QString program = QStringLiteral("/opt/my apps/q$uill\"o`ry\\bin%1");
    ASSERT_TRUE(SetAutoRunFor(true, QStringLiteral("Quillory"), program));
    const QString file = root.path() + QStringLiteral("/autostart/Quillory.desktop");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Desktop Entry]")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Quillory")));
    // Two layers of escaping add up in the file. Quoting puts one backslash before $, the double
    // quote, the backquote and the backslash, then the string value doubles every backslash: $ is
    // written with two in front, and a single backslash becomes four. Percent is doubled because
    // %1 would otherwise read as a field code.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/my apps/q\\\\$uill\\\\\"o\\\\`ry\\\\\\\\bin%%1\"")))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(SetAutoRunFor(false, QStringLiteral("Quillory"), program));
    EXPECT_FALSE(QFileInfo::exists(file));
    // No name, no file; a path with a line break is refused.
    EXPECT_FALSE(SetAutoRunFor(true, QStringLiteral("//"), program));
    // Written as it stands, the line break would start a second Exec line in the entry.
    EXPECT_FALSE(SetAutoRunFor(true, QStringLiteral("Quillory"), QStringLiteral("/bin/x\nExec=/bin/evil")));
    // The file was deleted above, so finding it here would mean that a refused call had written
    // it.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QDir(root.path() + QStringLiteral("/autostart")).entryList(QDir::Files).isEmpty());
}
