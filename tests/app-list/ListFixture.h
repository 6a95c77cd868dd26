#pragma once
// Shared fixture of the list panel tests: a private program folder (const.dat and the state
// pictures), user and temporary folders, a window with the engine (language store with its
// built-in English texts) and the panel, a download queue wired to the panel as the main window
// wires it, and a loopback server whose transfers stay in the downloading state.
#include "app/ListViewSP.h"
#include "app/uDownloadList.h"
#include "downloads/MultiDownloader.h"
#include "platform/gui/Forms.h"
#include <QList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include "support/ProgramSandbox.h"
#include "support/TransferThreads.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitForThreads;
using testsupport::WaitUntil;

class TCLEngine;
class TCLMultiLangData;
class QTcpSocket;

// Answers every request with a long body it never finishes: the task stays downloading.
class EndlessServer {
public:
    EndlessServer();
    ~EndlessServer();
    QString Url(const QString& path) const;
private:
    QTcpServer FServer;
    QList<QTcpSocket*> FClients;
};

class TListHost : public TForm {
    Q_OBJECT
public:
    TListHost();
    TCLMultiLangData* store = nullptr;
    TCLEngine* CLEngine = nullptr;
    TfrmDownloadList* frmDownloadList = nullptr;
};

struct TaskSpec {
    QString title, savePath, longValue;
    // 1 ready, 5 finished, 7 failed (made to fail by starting it without a URL), 4 downloading
    // (started against the endless server).
    int state = 1;
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the queue's tasks by these, in order, and rebuilds the rows.
    void LoadTasks(const QList<TaskSpec>& tasks);
    TfrmDownloadList* Frame() const { return host->frmDownloadList; }
    TspSkinListViewSP* List() const { return host->frmDownloadList->lvDL; }
    TDownloadItem* Task(int i) const { return queue->DownloadList()->GetItem(i); }
    QString Cell(int row, int sub) const;
    // Clicks row i with the left button (selects it).
    void ClickRow(int i);
    // Message boxes are answered with the button named `press`; each shown text is collected.
    void AnswerBoxes(const char* press);

    testsupport::ProgramSandbox sandbox;
    QString program;
    TListHost* host = nullptr;
    TMultiDownloader* queue = nullptr;
    EndlessServer* server = nullptr;
    QStringList boxTexts;
};

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
