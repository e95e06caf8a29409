// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "tests/programs/keyword/toolbench.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// What follows the address of a server: a token that is "a 'secret" when decoded, and what is shown
// of it.
void addTokens()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("shown");

    QTest::newRow("in the query") << q("/?unit=m&token=a%20'secret") << q("/?unit=m&token=***");
    QTest::newRow("in the path") << q("/t/a%20'secret") << q("/t/***");
}

} // namespace

// Tests that passwords are refused, and that no secret of an address is shown or stored.
class tst_KeywordToolSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(q(".*"))); }

    void password_isRefusedOverPlainAddresses_data();
    void password_isRefusedOverPlainAddresses();
    void password_isNoMatterToCommandsWithoutAServer();
    void secret_isNotQuoted_data();
    void secret_isNotQuoted();
    void token_isNotLogged_data() { addTokens(); }
    void token_isNotLogged();
    void token_isNotInTheMessagesOfTheConnection_data() { addTokens(); }
    void token_isNotInTheMessagesOfTheConnection();
    void token_isNotRecorded_data() { addTokens(); }
    void token_isNotRecorded();
};

void tst_KeywordToolSecrets::password_isRefusedOverPlainAddresses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("shown");

    const QString user = q("ws://me:***@127.0.0.1:9");
    QTest::newRow("--url") << words("get /a --url ws://me:secret@127.0.0.1:9") << QString() << user;
    QTest::newRow("--url=") << words("get /a --url=ws://me:secret@127.0.0.1:9") << QString()
                            << user;
    QTest::newRow("-u") << words("get /a -uws://me:secret@127.0.0.1:9") << QString() << user;
    QTest::newRow("second --url") << words("get /a -u ws://host -u ws://me:secret@127.0.0.1:9")
                                  << QString() << user;
    QTest::newRow("environment") << words("get /a") << q("ws://me:secret@127.0.0.1:9") << user;
    QTest::newRow("second of the environment")
        << words("ping") << q("ws://host:1 \t ws://:secret@127.0.0.1:9") << q("in KEYWORD_URL");
    QTest::newRow("with a token, too")
        << words("record f --url ws://me:secret@127.0.0.1:9?token=secret") << QString()
        << q("ws://me:***@127.0.0.1:9?token=***");
}

void tst_KeywordToolSecrets::password_isRefusedOverPlainAddresses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, shown);
    Tool tool(arguments, environment);

    QVERIFY(tool.finish());

    QCOMPARE(tool.errors(),
             q("keyword: cannot use the address %1: user and password are not sent over ws://, "
               "which is not encrypted; use wss://\n"
               "keyword: try \"keyword help\"\n")
                 .arg(shown));
    QCOMPARE(tool.output(), QString());
    QCOMPARE(tool.exitCode(), 2);
}

void tst_KeywordToolSecrets::password_isNoMatterToCommandsWithoutAServer()
{
    for (const char *arguments : {"help", "completion bash", "help --all"}) {
        Tool tool(words(arguments), q("ws://me:secret@host"));
        QVERIFY(tool.finish());
        QCOMPARE(tool.errors(), QString());
        QCOMPARE(tool.exitCode(), 0);
    }
}

void tst_KeywordToolSecrets::secret_isNotQuoted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");

    const auto line = [](const char *row, const QStringList &arguments) {
        QTest::newRow(row) << arguments << QString();
    };
    line("another scheme", words("get /a --url http://me:secret@host"));
    line("no scheme", words("get /a --url me:secret@host"));
    line("password with a slash", words("get /a --url ws://me:sec/secret@host"));
    line("password with a blank", {q("get"), q("/a"), q("--url"), q("ws://me:sec secret@host")});
    line("token of no address", words("get /a --url host?token=secret"));
    line("token with a blank", {q("get"), q("/a"), q("--url"), q("ws://host?token=a secret")});
    line("as the command", words("ws://me:secret@host get /a"));
    line("as the topic of help", words("help ws://me:secret@host"));
    line("as an unknown option", words("get --ulr=ws://me:secret@host"));
    line("as unknown short options", words("get -xsecret"));
    line("as a value of another option", words("get /a -f ws://me:secret@host"));
    line("as an address to listen on", words("replay f --listen ws://me:secret@host"));
    QTest::newRow("environment") << words("get /a") << q("host?token=secret");
    // A space splits the password, and the rest cannot be distinguished from another address.
    QTest::newRow("environment, password with a blank")
        << words("get /a") << q("ws://me:secret cret@host");
}

void tst_KeywordToolSecrets::secret_isNotQuoted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    Tool tool(arguments, environment);

    QVERIFY(tool.finish());

    QVERIFY2(tool.errors().startsWith(q("keyword: ")), qPrintable(tool.errors()));
    QVERIFY2(!tool.errors().contains(q("secret")) && !tool.errors().contains(q("s, e, c")),
             qPrintable(tool.errors()));
    QCOMPARE(tool.output(), QString());
    QCOMPARE(tool.exitCode(), 2);
}

void tst_KeywordToolSecrets::token_isNotLogged()
{
    QFETCH(QString, token);
    QFETCH(QString, shown);
    const Bench bench;
    Tool tool(words("get --verbose /plant/shift ws://me:secret@host"), bench.url() + token);

    QVERIFY(tool.finish());

    QVERIFY2(tool.errors().contains(q("connect QUrl(\"%1\")").arg(bench.url() + shown)),
             qPrintable(tool.errors()));
    QVERIFY2(tool.errors().contains(q("keyword: ws://me:***@host: no such keyword\n")),
             qPrintable(tool.errors()));
    QVERIFY2(!tool.errors().contains(q("secret")), qPrintable(tool.errors()));
}

void tst_KeywordToolSecrets::token_isNotInTheMessagesOfTheConnection()
{
    QFETCH(QString, token);
    QFETCH(QString, shown);
    Bench bench;
    const quint16 port = bench.socketServer.port();
    const QString url = bench.url();
    bench.socketServer.close();
    Tool tool(words("watch -f json --time none /plant/shift"), url + token);
    QVERIFY(tool.complained(q("; trying again")));
    QVERIFY(bench.socketServer.listen(QHostAddress::LocalHost, port));
    QVERIFY(tool.printed(1));
    bench.socketServer.abortClients();
    QVERIFY(tool.complained(q("connected again to ")));
    Tool once(words("get --no-reconnect /a"), q("ws://127.0.0.1:1") + token);
    QVERIFY(once.finish());

    const QStringList said = tool.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 4);
    for (const QString &message : said) {
        QVERIFY2(message.contains(url + shown), qPrintable(message));
        QVERIFY2(!message.contains(q("secret")), qPrintable(message));
    }
    QVERIFY2(!tool.output().contains(q("secret")), qPrintable(tool.output()));
    QVERIFY2(
        once.errors().startsWith(q("keyword: not connected to ws://127.0.0.1:1%1: ").arg(shown)),
        qPrintable(once.errors()));
    QVERIFY2(!once.errors().contains(q("secret")), qPrintable(once.errors()));
}

void tst_KeywordToolSecrets::token_isNotRecorded()
{
    QFETCH(QString, token);
    QFETCH(QString, shown);
    const Bench bench;
    const QString name = bench.file("r.jsonl");
    Tool tool({q("record"), name, q("/plant/shift"), q("--count"), q("1")}, bench.url() + token);
    QVERIFY(tool.finish());
    QCOMPARE(tool.exitCode(), 0);

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject heading = QJsonDocument::fromJson(file.readLine()).object();
    QCOMPARE(heading.value(q("url")).toString(), bench.url() + shown);
    QVERIFY(!file.readAll().contains("secret"));
}

QTEST_GUILESS_MAIN(tst_KeywordToolSecrets)
#include "tst_keywordtoolsecrets.moc"
