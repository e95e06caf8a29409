// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "extras/connection/pemfiles.h"
#include "server/clientidentification.h"
#include "tests/programs/keyword/toolbench.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <csignal>
#include <memory>
#include <vector>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// An address on which no server listens.
QString deadAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
}

} // namespace

// Tests connecting to the server, losing the connection, and exiting.
class tst_KeywordToolConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(q(".*"))); }

    void unreachable_hasItsExitCode_data();
    void unreachable_hasItsExitCode();
    void silence_timesOut_data();
    void silence_timesOut();
    void urls_theNextOneIsTried();
    void urls_aSilentOneIsGivenUp();
    void urls_comeFromTheEnvironment();
    void tls_filesAndTokenOpenTheServer_data();
    void tls_filesAndTokenOpenTheServer();
    void tls_passwordOfTheAddressIsSent();
    void tls_badFilesEndIt_data();
    void tls_badFilesEndIt();
    void lostConnection_comesBackAndIsSaid();
    void lostConnection_isToldInRows_data();
    void lostConnection_isToldInRows();
    void lostConnection_endsWithoutReconnecting();
    void closedConnection_saysWhy_data();
    void closedConnection_saysWhy();
    void closedConnection_doesNotRepeatWhatWasBefore();
    void refusedHandshake_saysWhy_data();
    void refusedHandshake_saysWhy();
    void refusal_isNoticedWhateverIsLogged();
    void firstAttempts_areSaidToFail();
    void interrupt_endsAnEndlessCommandWell_data();
    void interrupt_endsAnEndlessCommandWell();
    void interrupt_endsAnUnfinishedCommandWithItsCode_data();
    void interrupt_endsAnUnfinishedCommandWithItsCode();
    void hangUp_isIgnoredIfTheCallerWantsSo();
    void pingAnswersTheInterrupt();
    void readerGone_endsQuietly_data();
    void readerGone_endsQuietly();
    void logging_isQuietUnlessWanted();
};

void tst_KeywordToolConnection::unreachable_hasItsExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("get") << words("get /a");
    QTest::newRow("watch") << words("watch /a --no-reconnect");
    QTest::newRow("watch, with a limit") << words("watch /a");
    QTest::newRow("set") << words("set /a 1");
    QTest::newRow("set --wait") << words("set -w /a 1");
    QTest::newRow("add") << words("add /a 1");
    QTest::newRow("ls") << words("ls");
    QTest::newRow("tree") << words("tree");
    QTest::newRow("aggregate") << words("aggregate min /a /b");
    QTest::newRow("label") << words("label /a");
    QTest::newRow("ping") << words("ping");
}

void tst_KeywordToolConnection::unreachable_hasItsExitCode()
{
    QFETCH(QStringList, arguments);
    const QString address = deadAddress();
    Tool tool(arguments + words("--timeout 0.3 --url") + QStringList {address});

    QVERIFY(tool.finish());

    QCOMPARE(tool.exitCode(), 3);
    QCOMPARE(tool.output(), QString());
    const QString last = tool.errors().trimmed().section(QLatin1Char('\n'), -1);
    QCOMPARE(last, q("keyword: not connected to %1: Connection refused").arg(address));
}

void tst_KeywordToolConnection::silence_timesOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errors");
    const QString noAnswer = q("keyword: no reply within %1 s\n");
    QTest::newRow("get") << words("get /a /b")
                         << q("keyword: /a: no reply\n"
                              "keyword: /b: no reply\n");
    QTest::newRow("get below") << words("get -r /a") << noAnswer;
    QTest::newRow("watch") << words("watch /a") << noAnswer;
    QTest::newRow("ls") << words("ls") << noAnswer;
    QTest::newRow("tree") << words("tree") << noAnswer;
    QTest::newRow("aggregate") << words("aggregate min /a /b") << noAnswer;
    QTest::newRow("label") << words("label /a") << q("keyword: /a: no reply\n");
    QTest::newRow("ping") << words("ping -n 2 --interval 0.01")
                          << q("keyword: no reply to request 1\n"
                               "keyword: no reply to request 2\n");
}

void tst_KeywordToolConnection::silence_timesOut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errors);
    Bench bench;
    bench.socketServer.setAnswerDelay(std::chrono::minutes(1));

    // The time is also that of the connection, which a busy machine may need.
    Run run;
    double seconds = 0.15;
    do {
        seconds *= 2;
        run = bench.run(arguments + words("--timeout") + QStringList {QString::number(seconds)});
    } while (run.errors.contains(q("not connected")) && seconds < 10);

    QCOMPARE(run.errors, errors.contains(q("%1")) ? errors.arg(seconds) : errors);
    QCOMPARE(run.exitCode, 5);
}

void tst_KeywordToolConnection::urls_theNextOneIsTried()
{
    const Bench bench;
    Tool tool({q("get"), q("--raw"), q("/plant/shift"), q("--url"), deadAddress(), q("-u"),
               deadAddress(), q("--url=") + bench.url()});

    QVERIFY(tool.finish());

    QCOMPARE(tool.errors(), QString());
    QCOMPARE(tool.output(), q("2\n"));
    QCOMPARE(tool.exitCode(), 0);

    Tool none({q("get"), q("/a"), q("--no-reconnect"), q("--url"), deadAddress(), q("--url"),
               deadAddress()});
    QVERIFY(none.finish());
    QCOMPARE(none.exitCode(), 3);
}

void tst_KeywordToolConnection::urls_aSilentOneIsGivenUp()
{
    QTcpServer silent; // accepts the connection, but does not reply
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const Bench bench;
    Tool tool({q("get"), q("--raw"), q("/plant/shift"), q("--timeout"), q("30"), q("--url"),
               q("ws://127.0.0.1:%1").arg(silent.serverPort()), q("--url"), bench.url()});

    QVERIFY(tool.finish());

    QCOMPARE(tool.errors(), QString());
    QCOMPARE(tool.output(), q("2\n"));
}

void tst_KeywordToolConnection::tls_filesAndTokenOpenTheServer_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("problem"); // empty: no problem
    QTest::newRow("nothing") << QStringList() << q("self-signed");
    QTest::newRow("authority alone") << words("--ca CRT") << q("HTTP status 401 (Unauthorized)");
    QTest::newRow("token") << words("--ca CRT --token-file TOKEN") << QString();
    QTest::newRow("wrong token") << words("--ca CRT --token-file WRONG")
                                 << q("HTTP status 401 (Unauthorized)");
    QTest::newRow("certificate") << words("--ca CRT --cert CRT --key KEY") << QString();
}

void tst_KeywordToolConnection::tls_filesAndTokenOpenTheServer()
{
    QFETCH(QStringList, options);
    QFETCH(QString, problem);
    Bench bench;
    QFile key(q(TLS_FILES "/server.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QSslCertificate certificate =
        QSslCertificate::fromPath(q(TLS_FILES "/server.crt")).value(0);
    QSslKey privateKey(&key, QSsl::Ec);
    if (privateKey.isNull()) {
        key.seek(0);
        privateKey = QSslKey(&key, QSsl::Rsa);
    }
    bench.socketServer.close();
    QVERIFY(bench.socketServer.setTls(certificate, privateKey));
    pellix::server::ClientIdentification identification;
    const QByteArray token = identification.tokens.create(q("shell"), q("*"));
    identification.authorities = {certificate};
    identification.certificates = {{q("CN=pellixclient-keyword test server"), q("shell"), q("*")}};
    QVERIFY2(bench.socketServer.setIdentification(identification),
             qPrintable(bench.socketServer.errorString()));
    QVERIFY(bench.socketServer.listen());
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile file(bench.file(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(write("token", token + "\n") && write("wrong", "wrong-token"));
    options.replaceInStrings(q("CRT"), q(TLS_FILES "/server.crt"));
    options.replaceInStrings(q("KEY"), q(TLS_FILES "/server.key"));
    options.replaceInStrings(q("TOKEN"), bench.file("token"));
    options.replaceInStrings(q("WRONG"), bench.file("wrong"));
    QLoggingCategory::setFilterRules(q("pellixclient.server.websocketserver=false"));

    Tool tool(words("get --raw --verbose --no-reconnect /plant/shift") + options, bench.url());

    QVERIFY(tool.finish());
    QCOMPARE(tool.output(), problem.isEmpty() ? q("2\n") : QString());
    QCOMPARE(tool.exitCode(), problem.isEmpty() ? 0 : 3);
    QVERIFY2(tool.errors().contains(problem), qPrintable(tool.errors()));
    QVERIFY(!tool.errors().contains(QString::fromLatin1(token)));
    QVERIFY(!tool.errors().contains(q("wrong-token")));
}

void tst_KeywordToolConnection::tls_passwordOfTheAddressIsSent()
{
    QSslConfiguration tls;
    QString problem;
    tls.setLocalCertificate(pellix::extras::readCertificate(q(TLS_FILES "/server.crt"), &problem));
    tls.setPrivateKey(pellix::extras::readPrivateKey(q(TLS_FILES "/server.key"), &problem));
    QCOMPARE(problem, QString());
    QWebSocketServer server(q("server"), QWebSocketServer::SecureMode);
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArrayList headers;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    connect(&server, &QWebSocketServer::newConnection, this, [&] {
        sockets.emplace_back(server.nextPendingConnection());
        headers.append(sockets.back()->request().rawHeader("Authorization"));
    });
    const QString url = q("wss://me:very%20secret@127.0.0.1:%1").arg(server.serverPort());

    Tool tool(words("get --verbose --timeout 1 --no-reconnect /a --ca")
                  << q(TLS_FILES "/server.crt"),
              url);

    QVERIFY(tool.finish());
    QCOMPARE(headers, QByteArrayList {"Basic " + QByteArray("me:very secret").toBase64()});
    QVERIFY2(tool.errors().contains(q("wss://me:***@127.0.0.1")), qPrintable(tool.errors()));
    QVERIFY2(!tool.errors().contains(q("secret")), qPrintable(tool.errors()));
    QVERIFY(!tool.errors().contains(QString::fromLatin1(headers.constFirst().mid(6))));
}

void tst_KeywordToolConnection::tls_badFilesEndIt_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::newRow("no such authority")
        << words("--ca /none/ca.crt") << q("/none/ca.crt: No such file or directory");
    QTest::newRow("no authority") << words("--ca KEY") << q("KEY: contains no PEM certificate");
    QTest::newRow("no key") << words("--cert CRT --key CRT")
                            << q("CRT: contains no PEM private key (RSA or EC)");
    QTest::newRow("no such token")
        << words("--token-file /none/token") << q("/none/token: No such file or directory");
    QTest::newRow("empty token") << words("--token-file /dev/null")
                                 << q("/dev/null: contains no token");
}

void tst_KeywordToolConnection::tls_badFilesEndIt()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    options.replaceInStrings(q("CRT"), q(TLS_FILES "/server.crt"));
    options.replaceInStrings(q("KEY"), q(TLS_FILES "/server.key"));
    error.replace(q("CRT"), q(TLS_FILES "/server.crt"));
    error.replace(q("KEY"), q(TLS_FILES "/server.key"));
    for (const char *command : {"get /a", "watch /a", "record - /a"}) {
        Tool tool(words(command) + options, q("wss://127.0.0.1:1"));
        QVERIFY(tool.finish());
        QCOMPARE(tool.errors(), q("keyword: %1\n").arg(error));
        QCOMPARE(tool.exitCode(), 6);
    }
}

void tst_KeywordToolConnection::urls_comeFromTheEnvironment()
{
    const Bench bench;
    Tool tool(words("get --raw /plant/shift"), deadAddress() + q(" ") + bench.url());
    QVERIFY(tool.finish());
    QCOMPARE(tool.output(), q("2\n"));

    Tool overridden(words("get --raw --no-reconnect /plant/shift --url")
                        + QStringList {deadAddress()},
                    bench.url());
    QVERIFY(overridden.finish());
    QCOMPARE(overridden.exitCode(), 3);
}

void tst_KeywordToolConnection::lostConnection_comesBackAndIsSaid()
{
    Bench bench;
    Tool tool(words("watch --raw /plant/shift"), bench.url());
    QVERIFY(tool.printed(1));

    bench.socketServer.abortClients();
    QVERIFY(tool.complained(q("connected again")));
    QVERIFY(tool.printed(2));
    bench.server.setValue(q("/plant/shift"), 3);
    QVERIFY(tool.printed(3));

    QCOMPARE(tool.output(), q("2\n2\n3\n"));
    const QStringList said = tool.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 2);
    QVERIFY2(said.at(0).startsWith(q("keyword: lost the connection to ") + bench.url())
                 && said.at(0).endsWith(q("; trying again")),
             qPrintable(said.at(0)));
    QCOMPARE(said.at(1), q("keyword: connected again to ") + bench.url());
}

void tst_KeywordToolConnection::lostConnection_isToldInRows_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    const QStringList csv {q("keyword,value,type,connected,online,consistent,error,connection"),
                           q("/plant/shift,2,int,true,true,true,false,"), q(",,,,,,,lost"),
                           q(",,,,,,,open"), q("/plant/shift,3,int,true,true,true,false,")};
    const QString state = q("\"type\":\"int\",\"connected\":true,\"online\":true,"
                            "\"consistent\":true,\"error\":false}");
    QTest::newRow("json") << words("watch --time none -f json /plant/shift")
                          << QStringList {q("{\"keyword\":\"/plant/shift\",\"value\":2,") + state,
                                          q("{\"connection\":\"lost\"}"),
                                          q("{\"connection\":\"open\"}"),
                                          q("{\"keyword\":\"/plant/shift\",\"value\":3,") + state};
    QTest::newRow("csv") << words("watch --time none -f csv /plant/shift") << csv;
    QStringList aggregate = csv;
    aggregate.replaceInStrings(q("/plant/shift"), q("/max"));
    QTest::newRow("aggregate") << words(
        "aggregate --watch --time none -k /max -f csv max /plant/shift /plant/shift")
                               << aggregate;
}

void tst_KeywordToolConnection::lostConnection_isToldInRows()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    Bench bench;
    Tool tool(arguments, bench.url());
    QVERIFY(tool.printed(int(lines.size()) - 3));

    bench.socketServer.abortClients();
    bench.server.setValue(q("/plant/shift"), 3);
    QVERIFY(tool.printed(int(lines.size())));

    QCOMPARE(tool.lines(), lines);
    Tool timed(words("watch --time utc -f json --no-reconnect /plant/shift"), bench.url());
    QVERIFY(timed.printed(1));
    bench.socketServer.abortClients();
    QVERIFY(timed.finish());
    static const QRegularExpression lost(
        q("^\\{\"time\":\"[-0-9T:.]+Z\",\"connection\":\"lost\"\\}$"));
    QVERIFY2(lost.match(timed.lines().constLast()).hasMatch(), qPrintable(timed.output()));
}

void tst_KeywordToolConnection::lostConnection_endsWithoutReconnecting()
{
    Bench bench;
    Tool tool(words("watch --no-reconnect --raw /plant/shift"), bench.url());
    QVERIFY(tool.printed(1));

    bench.socketServer.closeClients();

    QVERIFY(tool.finish());
    QCOMPARE(tool.exitCode(), 3);
    QVERIFY2(!tool.errors().contains(q("trying again")), qPrintable(tool.errors()));
}

void tst_KeywordToolConnection::closedConnection_saysWhy_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("said");
    QTest::newRow("in order") << 1000 << QString() << q("closed with code 1000 (normal)");
    QTest::newRow("policy") << 1008 << q("token expired")
                            << q("closed with code 1008 (policy violation): token expired");
    QTest::newRow("own code") << 4001 << q("no licence") << q("closed with code 4001: no licence");
    QTest::newRow("harmful reason")
        << 1011 << q("\x1b[2J\nkeyword: done")
        << q("closed with code 1011 (internal error): \\u001b[2J\\u000akeyword: done");
    QTest::newRow("aborted") << 0 << QString() << q("The remote host closed the connection");
}

void tst_KeywordToolConnection::closedConnection_saysWhy()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, said);
    QWebSocketServer server(QString(), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        QWebSocket *const client = server.nextPendingConnection();
        client->setParent(&server); // QWebSocketServer does not own it
        QObject::connect(client, &QWebSocket::textMessageReceived, client, [=] {
            if (code == 0)
                client->abort();
            else
                client->close(QWebSocketProtocol::CloseCode(code), reason);
        });
    });
    const QString url = server.serverUrl().toString();
    Tool tool(words("watch /a"), url);

    QVERIFY(tool.complained(
        q("keyword: lost the connection to %1: %2; trying again\n").arg(url, said)));
    // The close may arrive immediately. In this case, it is the reason why the command fails.
    Tool once(words("get --no-reconnect /a"), url);
    QVERIFY(once.finish());
    QCOMPARE(once.errors().trimmed().section(QLatin1Char('\n'), -1),
             q("keyword: not connected to %1: %2").arg(url, said));
    QCOMPARE(once.exitCode(), 3);
}

// QWebSocket keeps the error of a handshake permanently.
void tst_KeywordToolConnection::closedConnection_doesNotRepeatWhatWasBefore()
{
    QTcpServer refusing;
    QVERIFY(refusing.listen(QHostAddress::LocalHost));
    QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&] {
        QTcpSocket *const client = refusing.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            client->write("HTTP/1.1 503 Full\r\n\r\n");
            client->disconnectFromHost();
        });
    });
    const quint16 port = refusing.serverPort();
    Tool tool(words("watch --raw /plant/shift"), q("ws://127.0.0.1:%1").arg(port));
    QVERIFY(tool.complained(q("503")));
    refusing.close();
    Bench bench;
    bench.socketServer.close();
    QVERIFY(bench.socketServer.listen(QHostAddress::LocalHost, port));
    QVERIFY(tool.printed(1));

    bench.socketServer.abortClients();
    QVERIFY(tool.complained(q("lost the connection")));

    const QString said = tool.errors().section(q("lost the connection"), 1);
    QVERIFY2(said.contains(q("The remote host closed the connection; trying again")),
             qPrintable(said));
}

void tst_KeywordToolConnection::refusedHandshake_saysWhy_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("said");
    QTest::newRow("full") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n\r\n")
                          << q("HTTP status 503 (Service Unavailable)");
    QTest::newRow("not there") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                               << q("HTTP status 404 (Not Found)");
    QTest::newRow("no web server") << QByteArray("220 mail ready\r\n\r\n") << QString();
    QTest::newRow("nothing") << QByteArray() << QString();
}

void tst_KeywordToolConnection::refusedHandshake_saysWhy()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, said);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *const client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client, answer] {
            client->write(answer);
            client->disconnectFromHost();
        });
    });
    const QString url = q("ws://127.0.0.1:%1").arg(server.serverPort());

    for (const char *arguments : {"get --no-reconnect /a", "watch --no-reconnect --verbose /a"}) {
        Tool tool(words(arguments), url);
        QVERIFY(tool.finish());

        const QString message = q("keyword: not connected to %1: %2").arg(url, said);
        QVERIFY2(tool.errors().contains(said.isEmpty() ? message : message + q("\n")),
                 qPrintable(tool.errors()));
        QVERIFY2(!tool.errors().contains(q("QWebSocket")), qPrintable(tool.errors()));
        QCOMPARE(tool.exitCode(), 3);
    }
}

void tst_KeywordToolConnection::refusal_isNoticedWhateverIsLogged()
{
    const QString address = deadAddress();
    Tool tool(words("get --no-reconnect /a"), address, {q("QT_LOGGING_RULES=*=false")});
    QVERIFY(tool.finish());
    QCOMPARE(tool.errors(), q("keyword: not connected to %1: Connection refused\n").arg(address));
    QCOMPARE(tool.exitCode(), 3);
}

void tst_KeywordToolConnection::firstAttempts_areSaidToFail()
{
    Bench bench;
    const quint16 port = bench.socketServer.port();
    const QString address = bench.url();
    bench.socketServer.close();
    Tool tool(words("watch --raw /plant/shift"), address);

    QVERIFY(tool.complained(q("Connection refused; trying again")));
    QVERIFY(bench.socketServer.listen(QHostAddress::LocalHost, port));
    QVERIFY(tool.printed(1));

    QCOMPARE(tool.output(), q("2\n"));
    QCOMPARE(tool.errors(),
             q("keyword: not connected to %1: Connection refused; trying again\n"
               "keyword: connected to %1\n")
                 .arg(address));
}

void tst_KeywordToolConnection::interrupt_endsAnEndlessCommandWell_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("watch, Ctrl-C") << SIGINT << words("watch --raw /plant/shift");
    QTest::newRow("watch, termination") << SIGTERM << words("watch --raw /plant/shift");
    QTest::newRow("watch, hang-up") << SIGHUP << words("watch --raw /plant/shift");
    QTest::newRow("aggregate") << SIGINT
                               << words("aggregate --watch --raw max /plant/shift /plant/shift");
}

void tst_KeywordToolConnection::interrupt_endsAnEndlessCommandWell()
{
    QFETCH(int, signal);
    QFETCH(QStringList, arguments);
    const Bench bench;
    Tool tool(arguments, bench.url());
    QVERIFY(tool.printed(1));

    tool.sendSignal(signal);

    QVERIFY(tool.finish());
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(tool.errors(), QString());
    QCOMPARE(tool.output(), q("2\n"));
}

void tst_KeywordToolConnection::interrupt_endsAnUnfinishedCommandWithItsCode_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("termination") << SIGTERM;
    QTest::newRow("hang-up") << SIGHUP;
}

void tst_KeywordToolConnection::interrupt_endsAnUnfinishedCommandWithItsCode()
{
    QFETCH(int, signal);
    Bench bench;
    bench.socketServer.setAnswerDelay(std::chrono::minutes(1));
    Tool tool(words("tree --timeout 60"), bench.url());
    QTRY_COMPARE(bench.socketServer.clientCount(), 1);

    tool.sendSignal(signal);

    QVERIFY(tool.finish());
    QCOMPARE(tool.exitCode(), 130);
    QCOMPARE(tool.errors(), QString());
}

// As with nohup, for commands that continue when the terminal is closed.
void tst_KeywordToolConnection::hangUp_isIgnoredIfTheCallerWantsSo()
{
    Bench bench;
    QProcess shell;
    shell.start(
        q("sh"),
        {q("-c"),
         q("trap '' HUP; exec " PROGRAM " watch --raw --url %1 /plant/shift").arg(bench.url())});
    QTRY_COMPARE(shell.bytesAvailable(), 2);

    ::kill(pid_t(shell.processId()), SIGHUP);
    bench.server.setValue(q("/plant/shift"), 3);

    QTRY_COMPARE(shell.bytesAvailable(), 4);
    QCOMPARE(shell.state(), QProcess::Running);
    ::kill(pid_t(shell.processId()), SIGTERM);
    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(shell.exitCode(), 0);
}

void tst_KeywordToolConnection::pingAnswersTheInterrupt()
{
    const Bench bench;
    Tool tool(words("ping --count 1000 --interval 60"), bench.url());
    QVERIFY(tool.printed(1));

    tool.sendSignal(SIGINT);

    QVERIFY(tool.finish());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(tool.lines().value(1).startsWith(q("1 sent, 1 answered, min/avg/max ")),
             qPrintable(tool.output()));
}

void tst_KeywordToolConnection::readerGone_endsQuietly_data()
{
    QTest::addColumn<bool>("writes");
    QTest::newRow("at the next line") << true;
    QTest::newRow("without a next line") << false;
}

void tst_KeywordToolConnection::readerGone_endsQuietly()
{
    QFETCH(bool, writes);
    Bench bench;
    QProcess shell;
    shell.start(q("sh"),
                {q("-c"),
                 q("{ " PROGRAM " watch --raw --url %1 /plant/shift; echo $? >&2; } | head -n 1")
                     .arg(bench.url())});
    QTRY_VERIFY(shell.bytesAvailable() > 0);
    if (writes)
        bench.server.setValue(q("/plant/shift"), 3);

    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), q("2\n"));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), q("0\n"));
}

void tst_KeywordToolConnection::logging_isQuietUnlessWanted()
{
    const Bench bench;
    QCOMPARE(bench.run(words("get /plant/shift")).errors, QString());
    const Run verbose = bench.run(words("get --verbose /plant/shift"));
    QVERIFY2(verbose.errors.contains(q("keyCreateOrUpdate")), qPrintable(verbose.errors));
    QCOMPARE(verbose.output, q("/plant/shift  2  int     ok\n"));
}

QTEST_GUILESS_MAIN(tst_KeywordToolConnection)
#include "tst_keywordtoolconnection.moc"
