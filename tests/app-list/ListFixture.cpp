/*
 * Builds the world each list panel test runs in: a sandboxed program folder, a window holding the
 * engine and the panel, a one-slot download queue and a loopback HTTP server. SetUp puts these
 * together and hands the queue's progress and state reports to the panel; TearDown takes them
 * apart in dependency order. LoadTasks then fills the queue and drives each task into the state
 * its spec asks for, by a real transfer, a start that fails or an edited list file. The remaining
 * helpers read cells, click rows and answer message boxes through the panel's own message and
 * modal paths.
 */
#include "ListFixture.h"
#include "Components/skin/spMessages.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/ComCtrls.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpSocket>

EndlessServer::EndlessServer()
{
    // Port 0 lets the system pick a free port, which Url reads back, so parallel runs don't
    // collide.
    FServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
        // One newConnection signal may stand for several queued connections, so the loop drains
        // them.
        while (QTcpSocket* s = FServer.nextPendingConnection()) {
            FClients.append(s);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                // The header promises 50,000,000 bytes but only 40,000 follow and the socket stays
                // open, so the client keeps waiting for the rest.
                s->write("HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: 50000000\r\n\r\n");
                s->write(QByteArray(40000, 'x'));
            });
        }
    });
}

EndlessServer::~EndlessServer()
{
    for (QTcpSocket* s : FClients)
        s->abort();
    // The sockets are children of FServer; deleting them here detaches them, so its destructor
    // won't delete them again.
    qDeleteAll(FClients);
}

QString EndlessServer::Url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(path);
}

TListHost::TListHost()
{
    SetName("frmMain");
    SetBounds(0, 0, 700, 220);
    store = new TCLMultiLangData(this);
    store->SetName("CLMultiLangData1");
    CLEngine = new TCLEngine(this);
    CLEngine->SetName("CLEngine1");
    CLEngine->SetLanguageData(store);
    frmDownloadList = new TfrmDownloadList(this);
    frmDownloadList->SetParent(this);
    frmDownloadList->SetAlign(alClient);
    Created();
}

void ListTest::SetUp()
{
    ASSERT_TRUE(sandbox.IsValid());
    program = sandbox.Program();
    const QString shipped = QString::fromUtf8(QUILLORY_SOURCE_DIR) + "/res/res/images/";
    QDir().mkpath(program + "/res/images");
    for (const char* f : {"dl_active.png", "dl_wait.png", "dl_done.png"})
        ASSERT_TRUE(QFile::copy(shipped + f, program + "/res/images/" + f)) << f;
    ASSERT_TRUE(sandbox.WriteConst("App.ConfigPath=ListTest\nSetting.NoAllUser=1\nApp.Name=ListTest\nApp.Multiple=1\n"
                                   "App.GUID=list-test\n"));

    server = new EndlessServer;
    host = new TListHost;
    queue = new TMultiDownloader(host);
    queue->SetMaxTasks(1);
    // Wired as the main window wires its queue handlers.
    queue->OnProgress = [this](TObject* s, int i, Int64 t, Int64 r) { Frame()->qvDownloaderProgress(s, i, t, r); };
    queue->OnStateChanged = [this](TObject* s, int i, EDownloadState st) { Frame()->qvDownloaderStateChanged(s, i, st); };
    Frame()->SetDownloader(queue);
    host->Show();
}

void ListTest::TearDown()
{
    // The hook is static and captures this fixture, so it must not outlive the test.
    TCustomForm::OnModalShownHook = nullptr;
    delete host;
    host = nullptr;
    WaitForThreads();
    // Deleted after the wait, so that transfers winding down still have their peer. If SetUp
    // stopped early, the pointer is null and delete does nothing.
    delete server;
    FreeCLSettings();
}

void ListTest::LoadTasks(const QList<TaskSpec>& tasks)
{
    queue->DownloadList()->ClearAll();
    WaitForThreads();
    QList<int> downloading;
    for (int i = 0; i < tasks.size(); ++i) {
        const TaskSpec& t = tasks[i];
        QString url;
        // State 7 matches neither branch and keeps an empty URL, which is what makes it fail
        // later.
        if (t.state == 4)
            url = server->Url(QString("slow%1").arg(i));
        else if (t.state != 7)
            url = QString("http://127.0.0.1:1/never%1").arg(i);
        ASSERT_TRUE(queue->Append(url, sandbox.Root() + QString("/tmp/%1.mtd").arg(i), false, KDirect, QString()));
        TDownloadItem* task = Task(i);
        task->Comment()->Add("Title=" + t.title);
        task->Comment()->Add("SavePath=" + t.savePath);
        // A null longValue leaves the key out altogether, whereas an empty one would still be
        // written.
        if (!t.longValue.isNull())
            task->Comment()->Add("Long=" + t.longValue);
        if (t.state == 4)
            downloading.append(i);
    }
    // Finished tasks come back from a list file as finished; the others stay as they are.
    if (std::any_of(tasks.begin(), tasks.end(), [](const TaskSpec& t) { return t.state == 5; })) {
        const QString sav = sandbox.Root() + "/downloadlist.sav";
        queue->DownloadList()->SaveToFile(sav);
        QString text;
        {
            QFile f(sav);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(f.readAll());
        }
        QStringList lines = text.split('\n');
        int section = -1;
        for (QString& line : lines) {
            if (line.startsWith('[') && line != "[Global]")
                section = line.mid(1, line.indexOf(']') - 1).toInt();
            else if (line.startsWith("State=") && section >= 0 && tasks[section].state == 5)
                line = "State=5";
        }
        QFile f(sav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n').toUtf8());
        f.close();
        // Loading replaces the task objects, so later steps fetch them again through Task(i)
        // instead of keeping pointers.
        queue->DownloadList()->ClearAll();
        queue->DownloadList()->LoadFromFile(sav);
        ASSERT_EQ(queue->DownloadList()->ItemCount(), tasks.size());
    }
    // A failure lets the queue start waiting tasks; the tests want them to keep waiting, so no
    // slot is free meanwhile.
    const int limit = queue->MaxTasks();
    queue->SetMaxTasks(0);
    for (int i = 0; i < tasks.size(); ++i)
        if (tasks[i].state == 7)
            Task(i)->Download();  // no URL: fails at once
    queue->SetMaxTasks(limit);
    for (int i : downloading)
        Task(i)->Download();
    // Titles and paths were added to the tasks after Append, so the rows are rebuilt to show them.
    Frame()->RefreshList();
    for (int i : downloading)
        ASSERT_TRUE(WaitUntil([&] { return Task(i)->DownloadState() == KDownloading; })) << i;
    for (int i = 0; i < tasks.size(); ++i)
        ASSERT_EQ(int(Task(i)->DownloadState()), tasks[i].state) << i;
}

QString ListTest::Cell(int row, int sub) const
{
    // Sub -1 is the title; 0, 1 and 2 are save path, length and status. The row must exist, while
    // a missing sub-item gives a null string.
    TListItem* item = List()->Items()->Item(row);
    if (sub < 0)
        return item->Caption();
    return sub < item->SubItems()->Count() ? item->SubItems()->Strings(sub) : QString();
}

void ListTest::ClickRow(int i)
{
    const TRect r = List()->GetItemRect(i, drBounds);
    List()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(r.Left + 40, (r.Top + r.Bottom) / 2));
    List()->Perform(WM_LBUTTONUP, 0, MakeLParam(r.Left + 40, (r.Top + r.Bottom) / 2));
}

void ListTest::AnswerBoxes(const char* press)
{
    // Stays installed for later boxes until replaced or cleared by TearDown. It keeps the press
    // pointer itself, so pass a string literal. Texts accumulate in boxTexts across calls.
    TCustomForm::OnModalShownHook = [this, press](TCustomForm* f) {
        auto* box = dynamic_cast<TspMessageForm*>(f);
        ASSERT_NE(box, nullptr);
        boxTexts << (box->Message ? box->Message->Caption() : QString());
        auto* b = dynamic_cast<TspSkinButton*>(box->FindComponent(press));
        ASSERT_NE(b, nullptr) << press;
        b->Click();
    };
}
