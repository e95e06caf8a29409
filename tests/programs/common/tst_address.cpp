// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "programs/common/address.h"

#include <QtTest/QTest>

class tst_Address : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressProblem_data();
    void addressProblem();
    void shownAddress_data();
    void shownAddress();
    void withoutSecrets_masksEveryAddressOfAMessage();
};

void tst_Address::addressProblem_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem"); // how it begins
    QTest::addColumn<QString>("withoutPasswords"); // in a program that does not send them

    const QString notOne = QStringLiteral("not a WebSocket address");
    const QString password = QStringLiteral("an address cannot contain a password");
    const QString plain = QStringLiteral("user and password are not sent over ws://");
    const auto row = [](const char *name, const char *address, const QString &problem,
                        const QString &withoutPasswords) {
        QTest::newRow(name) << QString::fromLatin1(address) << problem << withoutPasswords;
    };
    row("plain", "ws://host:8765", {}, {});
    row("secure, with path and token", "wss://host/t/abc?token=abc", {}, {});
    row("user alone", "ws://user@host", plain, {});
    row("user and empty password", "ws://user:@host", plain, {});
    row("password", "ws://user:secret@host", plain, password);
    row("password without a user", "ws://:secret@host", plain, password);
    row("secure user", "wss://user@host", {}, {});
    row("secure password", "wss://user:secret@host", {}, password);
    row("empty", "", notOne, notOne);
    row("no scheme", "host:8765", notOne, notOne);
    row("another scheme", "http://host", notOne, notOne);
    row("password for another scheme", "https://user:secret@host", notOne, notOne);
    row("no host", "ws://", notOne, notOne);
    row("a blank", "ws://ho st", notOne, notOne);
    row("bad port", "ws://host:99999", notOne, notOne);
}

void tst_Address::addressProblem()
{
    QFETCH(const QString, address);
    QFETCH(const QString, problem);

    QFETCH(const QString, withoutPasswords);

    const QString found = programs::addressProblem(address);
    const QString strict = programs::addressProblem(address, programs::Passwords::Nowhere);

    QCOMPARE(found.isEmpty(), problem.isEmpty());
    QVERIFY2(found.indexOf(problem) == 0, qPrintable(found));
    QVERIFY(!found.contains(QLatin1String("secret")));
    QCOMPARE(strict.isEmpty(), withoutPasswords.isEmpty());
    QVERIFY2(strict.indexOf(withoutPasswords) == 0, qPrintable(strict));
    QVERIFY(!strict.contains(QLatin1String("secret")));
}

void tst_Address::shownAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");

    const auto unchanged = [](const char *address) {
        QTest::newRow(address) << QString::fromLatin1(address) << QString::fromLatin1(address);
    };
    unchanged("ws://host:8765");
    unchanged("wss://[::1]:8765/a/b");
    unchanged("ws://user@host:80/");
    unchanged("ws://host:80/a@b");
    unchanged("ws://host/t");
    unchanged("ws://host/t/");
    unchanged("ws://host/t/?a=b");
    unchanged("ws://host/a/t/b");
    unchanged("ws://host/tank/a");
    unchanged("ws://host?keyword=/t/a");
    unchanged("/t/a");
    unchanged("ws://host:80?x=a@b");
    unchanged("ws://host?unit=m&page=2");
    unchanged("ws://host?keyword=/plant/tank1");
    unchanged("");
    QTest::newRow("password") << "ws://user:secret@host:80/a"
                              << "ws://user:***@host:80/a";
    QTest::newRow("password with @ and :") << "ws://user:se:c@ret@host"
                                           << "ws://user:***@host";
    QTest::newRow("password with /") << "ws://user:se/cret@host"
                                     << "ws://user:***@host";
    QTest::newRow("password without a user") << "ws://:secret@host"
                                             << "ws://:***@host";
    QTest::newRow("password without a scheme") << "user:secret@host"
                                               << "user:***@host";
    QTest::newRow("token") << "ws://host/?token=secret"
                           << "ws://host/?token=***";
    QTest::newRow("token among others") << "ws://host/?a=1&access_token=secret&b=2#c"
                                        << "ws://host/?a=1&access_token=***&b=2#c";
    QTest::newRow("upper case") << "ws://host?TOKEN=secret"
                                << "ws://host?TOKEN=***";
    QTest::newRow("fragment") << "ws://host#token=secret"
                              << "ws://host#token=***";
    QTest::newRow("all of them") << "ws://u:secret@host?apiKey=secret&password=secret"
                                 << "ws://u:***@host?apiKey=***&password=***";
    // Characters that separate fields for some servers are part of the value for others.
    QTest::newRow("token with ; and #") << "ws://host?a=1;token=s;cr#t&b=2"
                                        << "ws://host?a=1;token=***&b=2";
    QTest::newRow("token with blanks and quotes") << "ws://host?token=s \"c\" 't&b=2"
                                                  << "ws://host?token=***&b=2";
    QTest::newRow("encoded name") << "ws://host?a=b&%74ok%65n=secret"
                                  << "ws://host?a=b&%74ok%65n=***";
    QTest::newRow("other names") << "ws://host?pwd=s&sessionId=s&jwt=s&signature=s&pass=s&ticket=s"
                                 << "ws://host?pwd=***&sessionId=***&jwt=***&signature=***"
                                    "&pass=***&ticket=***";
    QTest::newRow("password with a blank") << "ws://user:se cret@host"
                                           << "ws://user:***@host";
    QTest::newRow("token in the path") << "wss://host:80/t/secret"
                                       << "wss://host:80/t/***";
    QTest::newRow("token in the path, and more") << "wss://u:secret@host/t/se/cret?a=1&token=s#b"
                                                 << "wss://u:***@host/t/***?a=1&token=***";
    QTest::newRow("token in the path without a scheme") << "host:80/t/secret"
                                                        << "host:80/t/***";
    QTest::newRow("token in the path of an IPv6 address") << "ws://[::1]:80/t/secret"
                                                          << "ws://[::1]:80/t/***";
    QTest::newRow("password with //") << "user:se//cret@host"
                                      << "user:***@host";
}

void tst_Address::shownAddress()
{
    QFETCH(const QString, address);
    QFETCH(const QString, shown);

    QCOMPARE(programs::shownAddress(address), shown);
}

void tst_Address::withoutSecrets_masksEveryAddressOfAMessage()
{
    QCOMPARE(programs::withoutSecrets(QStringLiteral("connect QUrl(\"ws://a:secret@b/?x=1\") not "
                                                     "'wss://c?token=secret', time: 12:30@home")),
             QStringLiteral("connect QUrl(\"ws://a:***@b/?x=1\") not 'wss://c?token=***', "
                            "time: 12:30@home"));
    // Text after a secret that is already hidden is kept.
    QCOMPARE(programs::withoutSecrets(QStringLiteral("lost ws://c?token=***: closed")),
             QStringLiteral("lost ws://c?token=***: closed"));
    QCOMPARE(programs::withoutSecrets(QStringLiteral("lost ws://c/t/***: closed, 'ws://d/t/s'")),
             QStringLiteral("lost ws://c/t/***: closed, 'ws://d/t/***'"));
    QCOMPARE(programs::withoutSecrets(QStringLiteral("open QUrl(\"wss://b/t/se cret\") at /t/a")),
             QStringLiteral("open QUrl(\"wss://b/t/***\") at /t/a"));
    // The output of QDebug for a URL, with decoded spaces.
    QCOMPARE(programs::withoutSecrets(
                 QStringLiteral("connect QUrl(\"ws://b/?token=my 's%22ecret\") now")),
             QStringLiteral("connect QUrl(\"ws://b/?token=***\") now"));
    QCOMPARE(programs::withoutSecrets(QString()), QString());
}

QTEST_APPLESS_MAIN(tst_Address)

#include "tst_address.moc"
