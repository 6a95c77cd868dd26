#pragma once
// The saved download list the benchmarks restore: finished tasks, every key the program writes for
// a task, and what each task holds so a bench can check what it read back.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

inline QString FinishedUrl(int i) { return QStringLiteral("http://127.0.0.1:1/dl?v=done%1").arg(i); }
inline QString FinishedFileName(int i) { return QStringLiteral("/tmp/done%1.mtd").arg(i); }
inline QString FinishedTitle(int i) { return QStringLiteral("Finished song %1").arg(i); }
inline QString FinishedSavePath(int i) { return QStringLiteral("/music/done%1.mp3").arg(i); }
// The song's length in seconds (the "Long" value): 1:00 to 9:19, so the rows differ.
inline int FinishedLength(int i) { return 60 + i % 500; }

// Writes the list of `tasks` finished tasks as the program saves it, task i titled Title(i); false
// when it cannot.
inline bool WriteFinishedList(const QString& file, int tasks, QString (*Title)(int) = FinishedTitle)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "[Global]\nItemCount=" + QByteArray::number(tasks) + "\n";
    for (int i = 0; i < tasks; ++i) {
        text += "[" + QByteArray::number(i) + "]\nURL=" + FinishedUrl(i).toUtf8() +
                "\nFileName=" + FinishedFileName(i).toUtf8() + "\nCaption=" + Title(i).toUtf8() +
                "\nComment=\"Title=" + Title(i).toUtf8() + "\",SavePath=" + FinishedSavePath(i).toUtf8() +
                ",Long=" + QByteArray::number(FinishedLength(i)) +
                "\nState=5\nINeedRedirect=1\nRedirectTheme=1\nRedirectURL=\n";
    }
    return f.write(text) == text.size();
}

} // namespace bench
