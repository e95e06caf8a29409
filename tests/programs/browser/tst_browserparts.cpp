// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "client/inprocesskeywordclient.h"
#include "client/websocketkeywordclient.h"
#include "programs/browser/preferences.h"
#include "programs/browser/session.h"
#include "pubsub/publisher.h"
#include "server/keywordserver.h"
#include "simulator/faultywebsocketserver.h"
#include "tests/support/recordingclient.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace pellix::client;
using namespace pellix::server;
using namespace pellix::simulator;

namespace {

const QString hush = QStringLiteral("hush"); // a secret that must not be shown

} // namespace

class tst_BrowserParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void session_changesItsServer();
    void session_refusesWhatIsNoAddress();
    void session_refusesSecretsThatAreNotThere();
    void session_showsNoSecrets_data();
    void session_showsNoSecrets();
    void session_tellsSinceWhenTheLinkIsLost();
    void session_tellsWhyAndWhenNext();
    void session_forgetsTheTokenWithTheAddresses();
    void session_takesFilesForTls();
    void preferences_pin();
    void preferences_nameAFileThatIsNew();
    void preferences_ofABrokenFileAreTheDefaults();
};

void tst_BrowserParts::session_changesItsServer()
{
    KeywordServer server;
    server.declare(
        {QStringLiteral("/a"), QStringLiteral("double"), QStringLiteral("R"), QString(), 1.0});
    FaultyWebSocketServer transport(&server);
    QVERIFY(transport.listen(QHostAddress::LocalHost, 0));

    int created = 0;
    Session session([&created](Session *parent) {
        ++created;
        return new CountedClient<PInProcessKeywordClient>(parent);
    });
    QCOMPARE(session.client(), nullptr);
    QVERIFY(!session.connected());
    session.setAddresses({});
    QCOMPARE(created, 1);
    auto *const inProcess = session.client();
    QVERIFY(inProcess && session.connected() && session.inProcess());

    session.setAddresses({transport.url().toString()});
    const QPointer<PKeywordClient> webSocket = session.client();
    QVERIFY(webSocket != inProcess && !session.inProcess());
    QTRY_VERIFY(session.connected());
    QCOMPARE(session.shownAddress(), transport.url().toString());
    webSocket->sendKeyCreate(QStringLiteral("/a"));
    QTRY_VERIFY(session.eventsPerSecond() > 0);

    session.setAddresses({});
    QCOMPARE(session.client(), inProcess);
    QCOMPARE(created, 1);
    QTRY_VERIFY(!webSocket);
}

void tst_BrowserParts::session_refusesWhatIsNoAddress()
{
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    session.setAddresses({});
    QCOMPARE(session.parseAddresses(QStringLiteral("  ws://a:1,ws://b:2 \n wss://c ")),
             QStringList({QStringLiteral("ws://a:1"), QStringLiteral("ws://b:2"),
                          QStringLiteral("wss://c")}));
    const QStringList bad {QStringLiteral("ws://a:1"), QStringLiteral("b:2")};
    QCOMPARE(session.problem(bad),
             QStringLiteral("cannot use 'b:2': not a WebSocket address such as ws://host:port"));
    QSignalSpy changed(&session, &Session::addressesChanged);
    session.setAddresses(bad);
    QCOMPARE(changed.size(), 0);
    QVERIFY(session.inProcess());
}

void tst_BrowserParts::session_refusesSecretsThatAreNotThere()
{
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    session.setAddresses({});
    const QString hidden = QStringLiteral("ws://127.0.0.1:1/?token=***");
    QVERIFY(session.problem({hidden}).contains(QLatin1String("its secret is hidden here")));
    for (const char *masked : {"ws://h/t/***", "wss://h:80/t/***", "ws://[::1]:80/t/***?unit=m"})
        QVERIFY2(session.problem({QString::fromLatin1(masked)})
                     .contains(QLatin1String("its secret is hidden here")),
                 masked);
    QCOMPARE(session.problem({QStringLiteral("ws://h/a/t/***")}),
             QString()); // is none, so is not hidden
    const QString password = QStringLiteral("ws://me:hush@127.0.0.1:1");
    QVERIFY(session.problem({password})
                .contains(QLatin1String("user and password are not sent over ws://")));
    QVERIFY(!session.problem({password}).contains(hush));
    session.setAddresses({password});
    QVERIFY(session.inProcess());
    const QString encrypted = QStringLiteral("wss://me:hush@127.0.0.1:1");
    QCOMPARE(session.problem({encrypted}), QString());
    session.setAddresses({encrypted});
    QVERIFY(!session.inProcess());
    QCOMPARE(session.shown(session.addresses()), QStringLiteral("wss://me:***@127.0.0.1:1"));
    QCOMPARE(session.parseAddresses(QStringLiteral("wss://me:***@127.0.0.1:1")),
             QStringList(encrypted));
    QVERIFY(session.problem({QStringLiteral("wss://you:***@127.0.0.1:1")})
                .contains(QLatin1String("its secret is hidden here")));
}

void tst_BrowserParts::session_showsNoSecrets_data()
{
    QTest::addColumn<QString>("before"); // the token
    QTest::newRow("in the query") << QStringLiteral("/?token=");
    QTest::newRow("in the path") << QStringLiteral("/t/");
}

void tst_BrowserParts::session_showsNoSecrets()
{
    QFETCH(QString, before);
    KeywordServer server;
    FaultyWebSocketServer transport(&server);
    QVERIFY(transport.listen(QHostAddress::LocalHost, 0));
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    // The same server twice: the addresses only differ in their secrets.
    const QString plain = transport.url().toString() + before;
    const QStringList addresses {plain + hush, plain + hush + hush};
    session.setAddresses(addresses);
    QTRY_VERIFY(session.connected());
    QCOMPARE(session.shownAddress(), plain + QStringLiteral("***"));
    const QString shown = session.shown(session.addresses());
    QCOMPARE(shown, plain + QStringLiteral("*** ") + plain + QStringLiteral("***"));

    // A shown address stands for the complete one, even next to another address.
    const QString other = QStringLiteral("ws://127.0.0.1:2");
    QCOMPARE(session.parseAddresses(shown), addresses);
    QCOMPARE(session.parseAddresses(other + QLatin1Char(' ') + shown),
             QStringList(other) + addresses);
    QVERIFY(session.problem(session.parseAddresses(shown)).isEmpty());
    session.setAddresses({other});
    QVERIFY(!session.problem(session.parseAddresses(shown)).isEmpty()); // it is no longer set
}

void tst_BrowserParts::session_tellsSinceWhenTheLinkIsLost()
{
    KeywordServer server;
    FaultyWebSocketServer transport(&server);
    QVERIFY(transport.listen(QHostAddress::LocalHost, 0));
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    session.setAddresses({transport.url().toString()});
    QVERIFY(!session.lostAt().isValid()); // not connected before, so not lost
    QTRY_VERIFY(session.connected());
    QVERIFY(!session.lostAt().isValid());
    transport.abortClients();
    QTRY_VERIFY(!session.connected());
    QVERIFY(session.lostAt().isValid());
    QTRY_VERIFY(session.connected()); // automatic reconnection
    QVERIFY(!session.lostAt().isValid());

    session.disconnectFromServer();
    QTRY_VERIFY(!session.connected());
    QVERIFY(!session.autoReconnect());
}

void tst_BrowserParts::session_tellsWhyAndWhenNext()
{
    QTcpServer finder; // finds a port without a server
    QVERIFY(finder.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("ws://127.0.0.1:%1").arg(finder.serverPort());
    finder.close();
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    QCOMPARE(session.reason(), QString());
    QCOMPARE(session.retryIn(), 0);
    session.setAddresses({dead});
    QTRY_VERIFY(session.retryIn() > 0);
    QCOMPARE(session.reason(), QStringLiteral("Connection refused"));
    QCOMPARE(session.shownAddress(), dead);
    QVERIFY(!session.unusable());

    const QSignalSpy state(&session, &Session::stateChanged);
    session.tryNow();
    QCOMPARE(session.retryIn(), 0);
    QTRY_VERIFY(session.retryIn() > 0);
    QVERIFY(state.size() >= 2);

    session.setToken(hush); // a token is not sent over ws://
    QVERIFY(session.unusable());
    QVERIFY(session.reason().startsWith(QLatin1String("credentials are not sent over ws://")));
    session.setAddresses({});
    QVERIFY(session.connected() && !session.unusable());
    QCOMPARE(session.reason(), QString());
}

void tst_BrowserParts::session_forgetsTheTokenWithTheAddresses()
{
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    QSignalSpy told(&session, &Session::hasTokenChanged);
    const QStringList first {QStringLiteral("wss://127.0.0.1:1")};
    session.setAddresses(first);
    session.setToken(hush);
    QVERIFY(session.hasToken());
    session.setAddresses(first); // the same addresses
    QVERIFY(session.hasToken());
    auto *const before = qobject_cast<pellix::extras::PKeywordConnection *>(session.client());
    QVERIFY(before);
    QCOMPARE(before->token(), hush);

    session.setAddresses({QStringLiteral("wss://127.0.0.1:2")});
    QVERIFY(!session.hasToken());
    auto *const after = qobject_cast<pellix::extras::PKeywordConnection *>(session.client());
    QVERIFY(after && after != before);
    QCOMPARE(after->token(), QString());
    QCOMPARE(told.size(), 2);
}

void tst_BrowserParts::session_takesFilesForTls()
{
    Session session(
        [](Session *parent) { return new CountedClient<PInProcessKeywordClient>(parent); });
    const QSignalSpy changed(&session, &Session::filesChanged);
    session.setCaFile(QStringLiteral("/none/ca"));
    session.setAddresses({QStringLiteral("wss://127.0.0.1:1")});
    QTRY_COMPARE(session.reason(), QStringLiteral("/none/ca: No such file or directory"));
    session.setCaFile(QString());
    session.setCertificateFile(QStringLiteral("c"));
    QTRY_COMPARE(session.reason(),
                 QStringLiteral("the certificate c cannot be used without its private key"));
    session.setKeyFile(QStringLiteral("k"));
    QTRY_COMPARE(session.reason(), QStringLiteral("c: No such file or directory"));
    QCOMPARE(changed.size(), 4);
}

void tst_BrowserParts::preferences_pin()
{
    const QTemporaryDir directory;
    const QString file = directory.filePath(QStringLiteral("settings.ini"));
    Preferences preferences(file);
    QSignalSpy changed(&preferences, &Preferences::pinnedChanged);
    preferences.pin(QStringLiteral("/a"));
    preferences.pin(QStringLiteral("/b, with a comma"));
    QCOMPARE(changed.size(), 2);
    preferences.pin(QStringLiteral("/a"));
    preferences.pin(QString());
    preferences.unpin(QStringLiteral("/unknown"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(preferences.pinned(),
             QStringList({QStringLiteral("/a"), QStringLiteral("/b, with a comma")}));
    QCOMPARE(Preferences(file).pinned(), preferences.pinned());
    preferences.unpin(QStringLiteral("/a"));
    QCOMPARE(preferences.pinned(), QStringList(QStringLiteral("/b, with a comma")));
}

void tst_BrowserParts::preferences_nameAFileThatIsNew()
{
    QTemporaryDir directory;
    const Preferences preferences(directory.filePath(QStringLiteral("settings.ini")));
    const QString file = preferences.exportFile(QStringLiteral("level"));
    QVERIFY2(QFileInfo(file).isAbsolute() && QFileInfo(file).dir().exists(), qPrintable(file));
    QVERIFY2(QFileInfo(file).fileName().startsWith(QStringLiteral("level-20")), qPrintable(file));
    QVERIFY(file.endsWith(QStringLiteral(".csv")));
    QVERIFY(!preferences.fileExists(file));
    QVERIFY(preferences.fileExists(directory.path()));
}

void tst_BrowserParts::preferences_ofABrokenFileAreTheDefaults()
{
    const QTemporaryDir directory;
    const QString name = directory.filePath(QStringLiteral("settings.ini"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\naggregation=99\nwindowSize=large\ndark=perhaps\n\x01\x02[[[\n");
    file.close();
    const Preferences preferences(name);
    const Preferences defaults(directory.filePath(QStringLiteral("none.ini")));
    QCOMPARE(preferences.aggregation(), defaults.aggregation());
    QCOMPARE(preferences.windowSize(), defaults.windowSize());
    QCOMPARE(preferences.pinned(), QStringList());
}

QTEST_MAIN(tst_BrowserParts)

#include "tst_browserparts.moc"
