// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "tests/gateway/mqtt/broker.h"
#include "tests/gateway/mqtt/fulllistener.h"
#include "tests/programs/programrun.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

void write(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The program, from its start to the line with its address.
struct Program
{
    Program(const Desk &desk, const QStringList &arguments) : Program(desk, q(PROGRAM), arguments)
    { }
    Program(const Desk &desk, const QString &program, const QStringList &arguments)
    {
        process.setProcessEnvironment(desk.environment());
        process.start(program, arguments);
        while (!process.canReadLine() && process.waitForReadyRead())
            continue;
        firstLine = QString::fromUtf8(process.readLine()).trimmed();
        url = firstLine.section(QLatin1Char(' '), 2, 2).remove(q(",")).remove(q(";"));
    }
    ~Program()
    {
        process.kill();
        process.waitForFinished();
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    QString complaints() { return errors += QString::fromUtf8(process.readAllStandardError()); }
    bool hasEnded()
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 20000);
    }

    QProcess process;
    QString firstLine;
    QString url;
    QString errors;
};

// The processor may be taken away from all programs. Such a time does not count for a program.
class Stalls : public QObject
{
public:
    Stalls()
    {
        startTimer(interval, Qt::PreciseTimer);
        sinceTick.start();
    }
    qint64 longest() const { return qMax(most, sinceTick.elapsed() - interval); }

protected:
    void timerEvent(QTimerEvent *) override { most = qMax(most, sinceTick.restart() - interval); }

private:
    static constexpr int interval = 10; // in milliseconds
    QElapsedTimer sinceTick;
    qint64 most = 0;
};

// Runs a command in an environment in which all packets to other machines are dropped, including
// those to the name server.
QStringList inSilence(const QString &folder, const QStringList &command)
{
    const QString script =
        q("ip link set lo up && ip addr add 10.9.9.1/32 dev lo"
          " && ip route add default dev lo src 10.9.9.1"
          " && printf 'nameserver 192.0.2.53\\noptions timeout:30 attempts:5\\n' > \"$0/resolv\""
          " && mount --bind \"$0/resolv\" /etc/resolv.conf && exec \"$@\"");
    return QStringList {q("-rmn"), q("sh"), q("-c"), script, folder} + command;
}

} // namespace

class tst_GatewayProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLines_thatAreRefused_data();
    void commandLines_thatAreRefused();
    void configurations_thatAreRefused_data();
    void configurations_thatAreRefused();
    void secrets_areNotShown();
    void check_saysThatItIsGood();
    void check_runsTheMappingTests();
    void port_takenIsNotACaseOfTheConfiguration();
    void serves_andEndsWhenToldTo_data();
    void serves_andEndsWhenToldTo();
    void hangUp_readsAnew();
    void hangUp_opensTheAuditFileAnew();
    void service_isToldHowItIs();
    void broker_thatIsNotThere_isNoError();
    void broker_lostAndBack_isLoggedOnce();
    void broker_thatHangs_keepsNobody_data();
    void broker_thatHangs_keepsNobody();
    void dump_saysWhyThereIsNone();
    void options_areInEachFile_data();
    void options_areInEachFile();

private:
    Desk desk;
};

void tst_GatewayProgram::commandLines_thatAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const auto row = [](const char *name, const QStringList &arguments, const char *message) {
        QTest::newRow(name) << arguments << q(message);
    };
    const QString one = q("use one of --config, --check, and --mqtt");
    row("nothing", {}, "use one of --config, --check, and --mqtt");
    row("two", {q("--config"), q("a"), q("--mqtt"), q("b")},
        "use one of --config, --check, and --mqtt");
    row("unknown", {q("--confg"), q("a")}, "Unknown option 'confg'.");
    row("no value", {q("--config")}, "Missing value after '--config'.");
    row("a word", {q("--config"), q("a"), q("b")}, "unexpected argument: b");
    row("a mount with a configuration", {q("--config"), q("a"), q("--mount"), q("/b")},
        "--mount and --port require --mqtt; with a configuration, set them there");
    row("a dump of a check", {q("--check"), q("a"), q("--dump")},
        "--dump and --check cannot be used together");
    row("port", {q("--mqtt"), q("mqtt://127.0.0.1"), q("--port"), q("65536")},
        "--port: not a port number: 65536");
    row("too many mounts",
        {q("--mqtt"), q("mqtt://127.0.0.1"), q("--mount"), q("/a"), q("--mount"), q("/b")},
        "--mount must be given once for each --mqtt");
    row("too few mounts",
        {q("--mqtt"), q("mqtt://127.0.0.1"), q("--mqtt"), q("mqtt://127.0.0.2"), q("--mount"),
         q("/a")},
        "--mount must be given once for each --mqtt");
    row("no path", {q("--mqtt"), q("mqtt://127.0.0.1"), q("--mount"), q("a")},
        "/sources/0/mount: must be a path such as /plant, not \"a\"");
}

void tst_GatewayProgram::commandLines_thatAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    verifyRefused(arguments, message);
}

void tst_GatewayProgram::configurations_thatAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << q("FILE: line 1, column 1: illegal value\n");
    QTest::newRow("syntax") << QByteArray("{\n\"listen\" []}\n")
                            << q("FILE: line 2, column 10: missing name separator\n");
    QTest::newRow("several") << QByteArray(R"({"listen": [{"prt": 1}], "helth": {}})")
                             << q("FILE: /listen/0: must have a \"port\"\n"
                                  "keyword-gateway: FILE: /listen/0/prt: unknown member \"prt\"; "
                                  "did you mean port?\n"
                                  "keyword-gateway: FILE: /helth: unknown member \"helth\"; did "
                                  "you mean health?\n");
    QTest::newRow("open to all")
        << QByteArray(R"({"listen": [{"address": "0.0.0.0", "port": 0,
                                                               "role": "viewer"}]})")
        << q("FILE: /listen/0: 0.0.0.0 can be reached by other machines: set "
             "\"tls\", or \"unencrypted\": true\n");
    QTest::newRow("missing file")
        << QByteArray(R"({"listen": [{"port": 0}], "clients": [{"tokenFile": "none"}]})")
        << q("FILE: /clients/0/tokenFile: cannot open FOLDER/none: No such file or directory\n");
    QTest::newRow("no broker") << QByteArray(R"({"listen": [{"port": 0}], "sources": [{"name": "a",
                                                 "mount": "/a", "mqt": {}}]})")
                               << QString();
}

void tst_GatewayProgram::configurations_thatAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QString file = desk.file(q("gateway.json"));
    write(file, json);
    expected.replace(q("FILE"), file).replace(q("FOLDER"), desk.file(q(".")).chopped(2));
    for (const char *option : {"--config", "--check"}) {
        const Run run = desk.run({q(option), file});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.output, QString());
        if (expected.isEmpty())
            QVERIFY2(run.errors.contains(file + q(": /sources/0: must have one of")),
                     qPrintable(run.errors));
        else
            QCOMPARE(run.errors, q("keyword-gateway: ") + expected);
    }
}

void tst_GatewayProgram::secrets_areNotShown()
{
    const Run run = desk.run({q("--mqtt"), q("nonsense://hmi:verysecret@127.0.0.1")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.errors.isEmpty());
    QVERIFY2(!run.errors.contains(q("verysecret")), qPrintable(run.errors));
}

void tst_GatewayProgram::check_saysThatItIsGood()
{
    const QString file = desk.file(q("gateway.json"));
    write(file, R"({"listen": [{"port": 0}]})");
    const Run run = desk.run({q("--check"), file});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.output, file + q(": good; 0 sources, 0 mapping tests passed\n"));
}

// Nothing is started: the port is in use, and there is no broker.
void tst_GatewayProgram::check_runsTheMappingTests()
{
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    const QString file = desk.file(q("gateway.json"));
    write(file,
          R"({"listen": [{"port": )" + QByteArray::number(busy.serverPort())
              + R"(}], "audit": "none.jsonl", "sources": [{"name": "a", "mount": "/p",
        "mqtt": {"url": "mqtt://127.0.0.1:1"}, "tests": [
            {"topic": "a", "payload": 1, "expect": {"/p/a": 1}},
            {"topic": "b/c", "payload": 1, "expect": {"/p/b/c": 2, "/p/d": 3}}]}]})");
    const Run run = desk.run({q("--check"), file});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.output, QString());
    QCOMPARE(run.errors,
             q("keyword-gateway: FILE: /sources/0/tests/1/expect/~1p~1b~1c: is 1, not 2\n"
               "keyword-gateway: FILE: /sources/0/tests/1/expect/~1p~1d: is not there, not 3\n")
                 .replace(q("FILE"), file));
    QVERIFY(!QFile::exists(desk.file(q("none.jsonl"))));
}

void tst_GatewayProgram::port_takenIsNotACaseOfTheConfiguration()
{
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    const QString file = desk.file(q("gateway.json"));
    write(file, "{\"listen\": [{\"port\": " + QByteArray::number(busy.serverPort()) + "}]}");
    const Run run = desk.run({q("--config"), file});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.startsWith(
                 q("keyword-gateway: cannot listen on 127.0.0.1 port %1: ").arg(busy.serverPort())),
             qPrintable(run.errors));
}

void tst_GatewayProgram::serves_andEndsWhenToldTo_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_GatewayProgram::serves_andEndsWhenToldTo()
{
    QFETCH(int, signal);
    const QString file = desk.file(q("gateway.json"));
    write(file, R"({"listen": [{"port": 0}], "health": {"port": 0}, "self": "/gateway"})");
    Program program(desk, {q("--config"), file});
    QVERIFY2(QRegularExpression(q("^listening on ws://127.0.0.1:[0-9]+; health on port [0-9]+$"))
                 .match(program.firstLine)
                 .hasMatch(),
             qPrintable(program.firstLine));
    QWebSocket client;
    QStringList texts;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client,
                     [&](const QString &text) { texts.append(text); });
    client.open(QUrl(program.url));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    client.sendTextMessage(
        q(R"({"cmd":"keyCreateOrUpdate","payload":{"keyword":"/gateway/clients"}})"));
    QTRY_VERIFY(!texts.isEmpty() && texts.constLast().contains(q("\"value\":1")));
    program.signal(signal);
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(program.hasEnded());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.complaints(), QString());
}

void tst_GatewayProgram::hangUp_readsAnew()
{
    const QString file = desk.file(q("gateway.json"));
    write(file, R"({"listen": [{"port": 0}]})");
    Program program(desk, {q("--config"), file});
    QWebSocket client;
    QStringList texts;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client,
                     [&](const QString &text) { texts.append(text); });
    client.open(QUrl(program.url));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    client.sendTextMessage(
        q(R"({"cmd":"keyCreateOrUpdate","payload":{"keyword":"/new/clients"}})"));
    QTRY_COMPARE(texts.size(), 1);
    QVERIFY(texts.constLast().contains(q("\"connected\":false")));

    write(file, R"({"listen": []})");
    program.signal(SIGHUP);
    QTRY_VERIFY(program.complaints().endsWith(q("configuration not changed: it has errors\n")));
    QVERIFY(program.errors.contains(file + q(": must have \"listen\"")));
    write(file, R"({"listen": [{"port": 0}], "self": "/new"})");
    program.signal(SIGHUP);
    QTRY_VERIFY(texts.constLast().contains(q("\"connected\":true")));
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QTRY_VERIFY(program.complaints().endsWith(file + q(": reloaded\n")));
    // The third configuration is applied as well.
    write(file, R"({"listen": [{"port": 0}]})");
    program.signal(SIGHUP);
    QTRY_VERIFY(texts.constLast().contains(q("\"connected\":false")));
}

// This also works if the configuration has errors by then.
void tst_GatewayProgram::hangUp_opensTheAuditFileAnew()
{
    const QString file = desk.file(q("gateway.json"));
    const QString audit = desk.file(q("audit.jsonl"));
    const auto lines = [](const QString &name) {
        QFile written(name);
        return written.open(QIODevice::ReadOnly) ? written.readAll().count('\n') : -1;
    };
    write(file, R"({"listen": [{"port": 0}], "self": "/gateway", "audit": "audit.jsonl"})");
    const Run check = desk.run({q("--check"), file});
    QCOMPARE(check.exitCode, 0);
    QVERIFY(!QFile::exists(audit)); // a check does not create the file
    Program program(desk, {q("--config"), file});
    QCOMPARE(lines(audit), 0);
    QWebSocket client;
    client.open(QUrl(program.url));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    const auto writeOnce = [&] {
        client.sendTextMessage(
            q(R"({"cmd":"keyUpdate","payload":{"keyword":"/gateway/clients","value":5}})"));
    };
    writeOnce();
    QTRY_COMPARE(lines(audit), 1);
    QVERIFY(QFile::rename(audit, audit + q(".1")));
    write(file, "nonsense");
    program.signal(SIGHUP);
    QTRY_COMPARE(lines(audit), 0);
    writeOnce();
    QTRY_COMPARE(lines(audit), 1);
    QCOMPARE(lines(audit + q(".1")), 1);
}

void tst_GatewayProgram::service_isToldHowItIs()
{
    const QByteArray name = desk.file(q("notify")).toUtf8();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    QCOMPARE(::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    QByteArray told;
    const auto isTold = [&](const char *line) {
        return QTest::qWaitFor(
            [&] {
                char bytes[1000];
                const auto size = ::recv(descriptor, bytes, sizeof(bytes), 0);
                if (size > 0)
                    told += QByteArray(bytes, qsizetype(size)) + '\n';
                return told.contains(line);
            },
            20000);
    };
    const QString file = desk.file(q("gateway.json"));
    write(file, R"({"listen": [{"port": 0}]})");
    qputenv("NOTIFY_SOCKET", name);
    qputenv("WATCHDOG_USEC", "100000");
    Program program(desk, {q("--config"), file});
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    QVERIFY(isTold("READY=1\n"));
    QVERIFY(isTold("STATUS=0 of 0 sources ready, 0 clients, 0 keywords\n"));
    QVERIFY(isTold("WATCHDOG=1\n"));
    told.clear();
    write(file, "nonsense");
    program.signal(SIGHUP);
    QVERIFY(isTold("RELOADING=1\nMONOTONIC_USEC="));
    QVERIFY(isTold("\nREADY=1\n")); // with the previous configuration
    program.signal(SIGTERM);
    QVERIFY(isTold("STOPPING=1\n"));
    QVERIFY(program.hasEnded());
    QCOMPARE(program.process.exitCode(), 0);
    ::close(descriptor);
}

// No broker is listening on its port.
void tst_GatewayProgram::broker_thatIsNotThere_isNoError()
{
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const QString url = q("mqtt://127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    Program program(desk, {q("--mqtt"), url, q("--mount"), q("/plant"), q("--port"), q("0")});
    QVERIFY2(program.firstLine.startsWith(q("listening on ws://127.0.0.1:")),
             qPrintable(program.firstLine));
    // libmosquitto 2.1 does not tell the first one.
    QTRY_VERIFY(program.complaints().contains(q("Connection refused"))
                || program.complaints().contains(q("nothing answers at 127.0.0.1, port ")));
    program.signal(SIGTERM);
    QVERIFY(program.hasEnded());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void tst_GatewayProgram::broker_lostAndBack_isLoggedOnce()
{
    constexpr int longTime = 60000;
    Broker broker;
    QVERIFY(broker.start());
    Program program(desk,
                    {q("--mqtt"), broker.url(), q("--mount"), q("/plant"), q("--port"), q("0")});
    const auto count = [&program](const char *text) { return program.complaints().count(q(text)); };
    QTRY_COMPARE_WITH_TIMEOUT(count(": ready"), 1, longTime);
    for (int i = 1; i <= 2; ++i) {
        broker.kill();
        QTRY_COMPARE_WITH_TIMEOUT(count("cannot connect: "), i, longTime);
        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(count(": ready"), i + 1, longTime);
        QCOMPARE(count(": connected"), i + 1);
        QCOMPARE(count("cannot connect: "), i);
        QCOMPARE(count("connection lost: "), i);
        QCOMPARE(count(": not connected: connection lost: "), i);
    }
}

void tst_GatewayProgram::broker_thatHangs_keepsNobody_data()
{
    QTest::addColumn<QString>("hang");
    for (const char *const hang :
         {"swallows packets", "never answers", "name look-up", "swallows packets, other network"})
        QTest::newRow(hang) << q(hang);
}

// Each of these cases blocks for minutes if the program waits for it. Otherwise, reloading and
// stopping take less than two seconds each, unless the machine itself stalls.
void tst_GatewayProgram::broker_thatHangs_keepsNobody()
{
    QFETCH(const QString, hang);
    constexpr int limit = 20000;
    const FullListener full;
    QTcpServer silent; // accepts connections, but does not reply
    int accepted = 0;
    connect(&silent, &QTcpServer::newConnection, this, [&accepted] { ++accepted; });
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QStringList hosts; // of the two configurations
    if (hang == q("swallows packets"))
        hosts = {q("127.0.0.1:%1").arg(full.port()), q("localhost:%1").arg(full.port())};
    else if (hang == q("never answers"))
        hosts = {q("127.0.0.1:%1").arg(silent.serverPort()),
                 q("localhost:%1").arg(silent.serverPort())};
    else if (hang == q("name look-up"))
        hosts = {q("one.example:1883"), q("other.example:1883")};
    else
        hosts = {q("192.0.2.1:1883"), q("192.0.2.2:1883")};
    const bool needsNetwork = !hosts.constFirst().endsWith(QString::number(full.port()))
        && !hosts.constFirst().endsWith(QString::number(silent.serverPort()));
    const QString folder = QFileInfo(desk.file(q("a"))).path();
    if (needsNetwork && QProcess::execute(q("unshare"), inSilence(folder, {q("true")})) != 0)
        QSKIP("there are no network namespaces here");

    const QString file = desk.file(q("gateway.json"));
    const auto configure = [&](const QString &host) {
        write(file,
              R"({"listen": [{"port": 0}], "sources": [{"name": "a", "mount": "/a", "mqtt": )"
              R"({"url": "mqtt://)"
                  + host.toUtf8() + R"("}}]})");
    };
    configure(hosts.at(0));
    const QStringList arguments {q("--config"), file};
    Program program(desk, needsNetwork ? q("unshare") : q(PROGRAM),
                    needsNetwork ? inSilence(folder, QStringList {q(PROGRAM)} + arguments)
                                 : arguments);
    QVERIFY2(program.firstLine.startsWith(q("listening on ws://127.0.0.1:")),
             qPrintable(program.firstLine + program.complaints()));
    // In another network, the attempts cannot be counted.
    const auto attempts = [&] { return full.attempts() + accepted; };
    QTRY_VERIFY_WITH_TIMEOUT(needsNetwork || attempts() > 0, limit);
    constexpr qint64 quick = 2000;
    constexpr qint64 stall = 100;
    const auto isQuick = [&](const std::function<bool()> &isDone, int signal) {
        const Stalls stalls;
        QElapsedTimer clock;
        clock.start();
        program.signal(signal);
        if (!QTest::qWaitFor(isDone, limit))
            return false;
        const qint64 taken = clock.elapsed();
        if (taken >= quick)
            qInfo("%lld ms, with stalls of up to %lld ms", taken, stalls.longest());
        return taken < quick || stalls.longest() >= stall;
    };
    for (int i = 1; i <= 3; ++i) {
        configure(hosts.at(i % 2));
        const int before = attempts();
        QVERIFY(
            isQuick([&] { return program.complaints().count(q(": reloaded\n")) == i; }, SIGHUP));
        QTRY_VERIFY_WITH_TIMEOUT(needsNetwork || attempts() > before, limit);
    }
    QVERIFY(isQuick([&] { return program.process.state() == QProcess::NotRunning; }, SIGTERM));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void tst_GatewayProgram::dump_saysWhyThereIsNone()
{
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const QString url = q("mqtt://127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    const Run run = desk.run({q("--mqtt"), url, q("--dump")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QString());
    QVERIFY2(run.errors.contains(q("keyword-gateway: mqtt: not connected: ")),
             qPrintable(run.errors));
}

void tst_GatewayProgram::options_areInEachFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dashes"); // the dashes before the name of an option
    QTest::newRow("manual page") << q("keyword-gateway.1") << q("--");
    QTest::newRow("bash") << q("keyword-gateway.bash") << q("--");
    QTest::newRow("zsh") << q("_keyword-gateway") << q("--");
    QTest::newRow("fish") << q("keyword-gateway.fish") << q("-l ");
}

void tst_GatewayProgram::options_areInEachFile()
{
    QFETCH(const QString, name);
    QFETCH(const QString, dashes);
    QFile page(q(PROGRAM_SOURCES) + QLatin1Char('/') + name);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll()).remove(QLatin1Char('\\'));
    const Run run = desk.run({q("--help")});
    QCOMPARE(run.exitCode, 0);
    QRegularExpressionMatchIterator options =
        QRegularExpression(q("--[a-z-]+")).globalMatch(run.output);
    int count = 0;
    for (; options.hasNext(); ++count) {
        const QString option = dashes + options.next().captured().mid(2);
        if (option.endsWith(q("help-all")) && name != q("keyword-gateway.1"))
            continue; // the same as --help
        QVERIFY2(text.contains(option), qPrintable(option));
    }
    QVERIFY(count > 8);
}

QTEST_GUILESS_MAIN(tst_GatewayProgram)
#include "tst_gatewayprogram.moc"
