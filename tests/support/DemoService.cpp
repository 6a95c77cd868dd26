/*
 * Runs the Python demo service as a child process and talks to it over loopback HTTP. The
 * constructor makes a temporary directory, forks, learns the port from a file the child writes
 * there, and polls until the service answers. After that, get carries the log, reset and mode
 * requests, all of which depend on the port found at start. The settings functions read the
 * shipped INI file and rewrite its host and port to this instance, so a program under test can be
 * pointed at it. The fixture at the end ties one service to one test.
 */
#include "support/DemoService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The address to look for in the shipped settings. A value containing it is taken to point at the
// service; other values are left alone.
constexpr auto kShippedHost = "127.0.0.1:18475";

// The first start on a fresh machine makes the media with ffmpeg; later starts take well under
// a second. The limit only keeps a broken service from hanging the test run.
constexpr auto kStartLimit = std::chrono::seconds(120);
// How long stop waits after SIGTERM before it turns to SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(10);

// A missing file and an empty one both give an empty string. The start loop relies on this while
// the port file does not exist yet.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Spaces around the header and its case do not matter, so " [Setting] " matches too.
bool isSettingSection(const QString& line)
{
    return line.trimmed().compare(QLatin1String("[setting]"), Qt::CaseInsensitive) == 0;
}

// Exit status of a reaped child: its exit code, or -1 when a signal ended it.
int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Failures are not thrown: they leave a text in m_error and m_pid at -1, so callers must check
// isRunning before using the service.
DemoService::DemoService(const QStringList& extraArgs)
{
    QByteArray tmpl = (qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) +
                       QStringLiteral("/quillory-demo-XXXXXX")).toLocal8Bit();
    // mkdtemp replaces the X characters inside the buffer, which is why m_dir is read from tmpl
    // only afterwards. When it fails, m_dir stays empty and the destructor removes nothing.
    if (!mkdtemp(tmpl.data())) {
        m_error = QStringLiteral("mkdtemp failed: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    m_dir = QString::fromLocal8Bit(tmpl);
    const QString portFile = m_dir + QStringLiteral("/port");
    const QByteArray outputFile = (m_dir + QStringLiteral("/service.log")).toLocal8Bit();

    const QString python = pythonPath();
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 not found");
        return;
    }
    // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
    std::vector<std::string> args = {python.toStdString(), scriptPath().toStdString(), "--port",
                                     "0", "--port-file", portFile.toStdString()};
    for (const QString& a : extraArgs)
        args.push_back(a.toStdString());
    // argv points into the strings of args, so it is filled only once args is complete; a later
    // push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Taken before the fork so that the child has a value to compare its parent with.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = QStringLiteral("fork failed: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (pid == 0) {
        // A test program that dies takes its service with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // then already has another parent and ends itself here.
        if (getppid() != parent)
            _exit(126);
        // Both output streams go to the log file, whose text the parent quotes in its error
        // messages.
        const int out = open(outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) {
            dup2(in, STDIN_FILENO);
            close(in);
        }
        execv(argv[0], argv.data());
        // Reached only when execv failed; the parent then reports status 127. _exit leaves out the
        // exit handlers and buffered output inherited from the test program.
        _exit(127);
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An early end is noticed at once instead of after the full limit. The child is reaped by
        // this call, so m_pid is cleared to keep stop from signalling a number the system may
        // reuse.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = QStringLiteral("the service ended at start (status %1): %2")
                          .arg(exitCode(status))
                          .arg(readFile(QString::fromLocal8Bit(outputFile)));
            return;
        }
        // Zero means the port is not known yet. An empty or missing file fails the conversion, and
        // the next round reads it again.
        if (m_port == 0) {
            bool ok = false;
            const int port = readFile(portFile).trimmed().toInt(&ok);
            if (ok && port > 0 && port < 65536)
                m_port = static_cast<quint16>(port);
        }
        // A known port is not enough: the start counts as done only when a request gets status
        // 200. Until then get returns null or another status and the loop goes on after 20 ms.
        if (m_port != 0) {
            int code = 0;
            if (!get(QStringLiteral("/__log"), &code).isNull() && code == 200)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = QStringLiteral("the service did not answer in time: ") +
              readFile(QString::fromLocal8Bit(outputFile));
    stop();
}

// The child has to be gone before its directory is removed, as its log file lies there. After an
// earlier stop the call does nothing.
DemoService::~DemoService()
{
    stop();
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

QString DemoService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int DemoService::stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int result = -1;
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            result = exitCode(status);
            break;
        }
        // EINTR only means the wait was interrupted. Other errors mean there is no child left to
        // wait for, so the exit status is unknown and the result stays -1.
        if (r < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // SIGKILL cannot be caught or ignored, so this wait may block; it also reaps the
            // child, which would otherwise remain as a zombie.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            result = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    return result;
}

// Null means that no complete answer came, while an empty body comes back as empty but not null.
// Error replies such as 404 still return their body, so callers who care must look at status,
// which is 0 on failure.
QByteArray DemoService::get(const QString& pathAndQuery, int* status) const
{
    if (status)
        *status = 0;
    if (m_port == 0)
        return {};
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        // HTTP/1.0: the service closes the connection after the answer, so EOF ends the read.
        const QByteArray request = "GET " + pathAndQuery.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                   QByteArray::number(m_port) +
                                   "\r\nUser-Agent: DemoServiceFixture\r\n\r\n";
        // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the peer
        // into an error return instead of a SIGPIPE that would end the test program.
        ok = send(fd, request.constData(), request.size(), MSG_NOSIGNAL) == request.size();
    }
    char buffer[16384];
    while (ok) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // An interrupted read is repeated. Any other error, including the 30-second timeout,
        // discards what has arrived; zero bytes is the normal end and leaves ok true.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    close(fd);
    const int headerEnd = answer.indexOf("\r\n\r\n");
    if (!ok || headerEnd < 0 || !answer.startsWith("HTTP/"))
        return {};
    // "HTTP/1.0 200 OK" splits into three pieces, and the second gives 200. A line without a
    // second piece gives 0.
    if (status) {
        const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
        *status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    }
    QByteArray body = answer.mid(headerEnd + 4);
    // Keeps an answer without a body distinguishable from a failure, for callers that test isNull.
    if (body.isNull())
        body = QByteArray("");
    return body;
}

// The log text holds one JSON object per line. A failed request gives no text and so an empty
// list, the same result as an empty log.
QVector<DemoService::Request> DemoService::log() const
{
    QVector<Request> result;
    const QByteArray text = get(QStringLiteral("/__log"));
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Request r;
        r.method = o.value(QLatin1String("method")).toString();
        r.path = o.value(QLatin1String("path")).toString();
        r.userAgent = o.value(QLatin1String("user_agent")).toString();
        r.version = o.value(QLatin1String("version")).toString();
        r.body = o.value(QLatin1String("body")).toString();
        r.rawBody = QByteArray::fromBase64(o.value(QLatin1String("body_base64")).toString().toLatin1());
        r.status = o.value(QLatin1String("status")).toInt();
        r.contentType = o.value(QLatin1String("content_type")).toString();
        const QJsonObject form = o.value(QLatin1String("multipart")).toObject();
        r.multipart = !form.isEmpty();
        r.multipartValid = form.value(QLatin1String("valid")).toBool();
        r.multipartClosed = form.value(QLatin1String("closed")).toBool();
        for (const QJsonValue& v : form.value(QLatin1String("parts")).toArray()) {
            const QJsonObject p = v.toObject();
            FormPart part;
            part.name = p.value(QLatin1String("name")).toString();
            // A missing filename and an empty one both read as "", so their difference is kept in
            // this flag.
            part.hasFilename = p.value(QLatin1String("filename")).isString();
            part.filename = p.value(QLatin1String("filename")).toString();
            part.contentType = p.value(QLatin1String("content_type")).toString();
            part.data = QByteArray::fromBase64(p.value(QLatin1String("data_base64")).toString().toLatin1());
            r.parts.append(part);
        }
        result.push_back(r);
    }
    return result;
}

QVector<DemoService::Request> DemoService::log(const QString& pathPrefix) const
{
    QVector<Request> result;
    for (const Request& r : log())
        if (r.path.startsWith(pathPrefix))
            result.push_back(r);
    return result;
}

bool DemoService::reset() const
{
    int status = 0;
    get(QStringLiteral("/__reset"), &status);
    return status == 200;
}

// mode goes into the query as it stands, without escaping.
bool DemoService::setUpdateMode(const QString& mode) const
{
    int status = 0;
    get(QStringLiteral("/__mode?update=") + mode, &status);
    return status == 200;
}

QString DemoService::scriptPath()
{
    return QStringLiteral(QUILLORY_SOURCE_DIR "/tools/demo-service/demo_service.py");
}

// The result goes to execv, which does not search PATH, so QUILLORY_PYTHON has to be a path and
// not a bare command name. It is not checked here; a wrong one shows up as exit status 127 at
// start. An empty result means that no interpreter was found.
QString DemoService::pythonPath()
{
    const QString chosen = qEnvironmentVariable("QUILLORY_PYTHON");
    if (!chosen.isEmpty())
        return chosen;
    const QString system = QStringLiteral("/usr/bin/python3");
    if (access(system.toLocal8Bit().constData(), X_OK) == 0)
        return system;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

QString DemoService::shippedSettingsPath()
{
    return QStringLiteral(QUILLORY_SOURCE_DIR "/res/const.dat");
}

QList<QPair<QString, QString>> DemoService::shippedSettings()
{
    QList<QPair<QString, QString>> result;
    bool inSetting = false;
    const QStringList lines = readFile(shippedSettingsPath()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // With CRLF line ends the carriage return would otherwise become part of the value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().startsWith(QLatin1Char('['))) {
            inSetting = isSettingSection(line);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Besides lines of other sections, this skips comments, lines without an equals sign and
        // lines with an empty key.
        if (!inSetting || eq <= 0 || line.trimmed().startsWith(QLatin1Char(';')))
            continue;
        result.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    return result;
}

QStringList DemoService::portSettingKeys()
{
    QStringList keys;
    for (const auto& [key, value] : shippedSettings())
        if (value.contains(QLatin1String(kShippedHost)))
            keys.append(key);
    return keys;
}

QList<QPair<QString, QString>> DemoService::portSettings() const
{
    QList<QPair<QString, QString>> result;
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_port);
    for (auto [key, value] : shippedSettings())
        if (value.contains(QLatin1String(kShippedHost)))
            result.append({key, value.replace(QLatin1String(kShippedHost), host)});
    return result;
}

// Builds the new text in memory in one pass: the service's lines go directly below the first
// [setting] header, and older lines with the same keys are dropped from each section of that name.
// Keys are compared in lower case, so "URL=old" gives way to "url=new".
bool DemoService::writePortSettings(const QString& iniPath) const
{
    const QList<QPair<QString, QString>> settings = portSettings();
    QStringList ours;
    QStringList keys;
    for (const auto& [key, value] : settings) {
        ours.append(key + QLatin1Char('=') + value);
        keys.append(key.toLower());
    }
    QStringList lines;
    const QString old = readFile(iniPath);
    if (!old.isEmpty())
        lines = old.split(QLatin1Char('\n'));
    // Trailing blank lines go, including the empty piece split leaves after a final newline, so
    // repeated calls do not make the file grow.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();

    QStringList out;
    bool inSetting = false;
    bool written = false;
    for (const QString& line : lines) {
        if (line.trimmed().startsWith(QLatin1Char('['))) {
            inSetting = isSettingSection(line);
            out.append(line);
            if (inSetting && !written) {
                out.append(ours);
                written = true;
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inSetting && eq > 0 && keys.contains(line.left(eq).trimmed().toLower()))
            continue;
        out.append(line);
    }
    // A new or empty file, or one without the section, gets the section at its end.
    if (!written) {
        out.append(QStringLiteral("[setting]"));
        out.append(ours);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the old settings as they were.
    QSaveFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

// serviceArgs is called here and not in a constructor, so the override of a derived fixture takes
// effect.
void DemoServiceTest::SetUp()
{
    service = std::make_unique<DemoService>(serviceArgs());
    ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
}

void DemoServiceTest::TearDown()
{
    // TearDown also runs after a failed SetUp, and a test may have stopped the service itself; in
    // both cases there is no exit status to check.
    if (service && service->isRunning()) {
        EXPECT_EQ(service->stop(), 0) << "the demo service did not stop cleanly on SIGTERM";
    }
    // This is the smart pointer's reset, which destroys the service object; it does not clear the
    // request log.
    service.reset();
}
