#pragma once
// Pages of the program's own ("%EXEPATH%..." settings) and what may be made of them: one opens,
// in the desktop's browser or in the program's own views, only when it is a file inside the
// program folder once every link and ".." is resolved. The one table of cases every place that
// decides it is tested with.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace testsupport {

struct LocalPageCase {
    QString url;
    QString handed;  // what the desktop is given; empty: refused
};

// A program folder "prog" with pages in its res/ folder, a sibling folder whose name begins with
// the program folder's, a folder outside with a secret page, and links from res/ out and in.
class LocalPages {
public:
    LocalPages()
    {
        if (!FTop.isValid())
            return;
        const QString base = QFileInfo(FTop.path()).canonicalFilePath();
        FProgram = base + QStringLiteral("/prog");
        FSibling = base + QStringLiteral("/progevil");
        FOutside = base + QStringLiteral("/outside");
        for (const QString& d : {FProgram + "/res/dir", FProgram + "/res/sub", FSibling, FOutside})
            if (!QDir().mkpath(d))
                return;
        for (const QString& f : {FProgram + "/res/help.html", FProgram + "/res/sub/a b.html", FSibling + "/x.html",
                                 Secret()}) {
            QFile file(f);
            if (!file.open(QIODevice::WriteOnly))
                return;
            file.write(f == Secret() ? "<p>the user's secret</p>" : "<p>page</p>");
        }
        if (!QFile::link(Secret(), FProgram + "/res/link.html") || !QFile::link(FOutside, FProgram + "/res/out")
            || !QFile::link(Help(), FProgram + "/res/inside-link.html"))
            return;
        FReady = true;
    }

    bool Ready() const { return FReady; }
    QString Program() const { return FProgram; }
    QString Help() const { return FProgram + QStringLiteral("/res/help.html"); }
    QString Secret() const { return FOutside + QStringLiteral("/secret.html"); }

    std::vector<LocalPageCase> Cases() const
    {
        const QString program = FProgram, help = Help();
        const QString fileHelp = "file://" + help;
        return {
            {"http://example.org/a?b=1&c=\"x\" %1", "http://example.org/a?b=1&c=\"x\" %1"},
            {"HTTPS://example.org/", "HTTPS://example.org/"},
            {help, help},
            {"  " + help + "  ", help},
            {program + "/res/../res/help.html", help},
            {program + "/res/inside-link.html", help},
            {fileHelp, fileHelp},
            {fileHelp + "?ACTION=help&x=%2F#top", fileHelp + "?ACTION=help&x=%2F#top"},
            {"file://localhost" + help, fileHelp},
            {"FILE://" + help, fileHelp},
            {"file://" + program + "/res/sub/a%20b.html", "file://" + program + "/res/sub/a%20b.html"},
            {program + "/res/sub/a b.html", program + "/res/sub/a b.html"},
            // refused
            {program + "/res/../../outside/secret.html", ""},
            {"file://" + program + "/res/%2E%2E/%2E%2E/outside/secret.html", ""},
            {program + "/res/link.html", ""},
            {program + "/res/out/secret.html", ""},
            {"file://" + program + "/res/out/secret.html", ""},
            {"file://" + program + "/res/link.html", ""},
            {Secret(), ""},
            {"file://" + Secret(), ""},
            {FSibling + "/x.html", ""},
            {program + "/res/missing.html", ""},
            {program + "/res/dir", ""},
            {program, ""},
            {"res/help.html", ""},
            {"file:///etc/passwd", ""},
            {"file://otherhost" + help, ""},
            {"/usr/bin/xterm", ""},
            {"javascript:alert(1)", ""},
            {"ftp://example.org/", ""},
            {"xqv:ACTION=Play&PID=1", ""},
            {"data:text/html,hi", ""},
            {"", ""},
            {"   ", ""},
        };
    }

    // A case that names a local page (an absolute path or a file: URL), not a web address or
    // another scheme.
    static bool IsLocal(const LocalPageCase& aCase)
    {
        const QString t = aCase.url.trimmed();
        return t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
    }

private:
    QTemporaryDir FTop;
    QString FProgram, FSibling, FOutside;
    bool FReady = false;
};

}  // namespace testsupport
