// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "gateway/mqtt/mqttsourcetype.h"

#include "gateway/configurationobject.h"
#include "gateway/mqtt/mqttsource.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace pellix::gateway;
using namespace std::chrono_literals;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

using Settings = std::shared_ptr<const MqttSourceSettings>;

struct Reading
{
    explicit Reading(const QByteArray &json, const QString &folder = {})
    {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
        if (error.error != QJsonParseError::NoError)
            qFatal("%s: %s", json.constData(), qPrintable(error.errorString()));
        ConfigurationObject source(object, q("/sources/0"), &problems, folder);
        source.value(q("name"));
        source.value(q("mount"));
        settings =
            std::static_pointer_cast<const MqttSourceSettings>(MqttSourceType().read(source));
        source.finish();
    }
    QString text() const
    {
        QStringList lines;
        for (const ConfigurationProblem &problem : problems)
            lines.append(problem.pointer + q(": ") + problem.text);
        return lines.join(q("; "));
    }

    ConfigurationProblems problems;
    Settings settings;
};

QByteArray withMqtt(const QByteArray &members)
{
    return "{\"mqtt\":{\"url\":\"mqtt://broker\"}" + (members.isEmpty() ? "" : ',' + members) + '}';
}

} // namespace

class tst_MqttSourceType : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void link_isRead();
    void link_hasDefaults();
    void example_isRead();
    void problems_areSaid_data();
    void problems_areSaid();
    void anything_isReadWithoutHarm();
    void settings_areCompared();
    void settings_areApplied();
    void tests_areRun_data();
    void tests_areRun();
    void json_isWhatWasRead();
};

void tst_MqttSourceType::link_isRead()
{
    QTemporaryDir folder;
    for (const char *const name : {"pw", "ca.pem", "c.pem", "k.pem"}) {
        QFile file(folder.filePath(q(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const Reading reading(
        "{\"name\":\"line1\",\"mqtt\":{\"url\":\"mqtts://broker:8884\",\"user\":\"hmi\","
        "\"passwordFile\":\"pw\",\"ca\":\"ca.pem\",\"certificate\":\"c.pem\",\"key\":\"k.pem\","
        "\"clientId\":\"gw\",\"keepAlive\":7,\"version\":\"3.1.1\",\"announce\":\"gw/state\","
        "\"qos\":1,\"resync\":2.5}}",
        folder.path());
    QCOMPARE(reading.text(), QString());
    const MqttOptions &link = reading.settings->link;
    QCOMPARE(link.name, q("line1"));
    QCOMPARE(link.host, q("broker"));
    QCOMPARE(link.port, quint16(8884));
    QVERIFY(link.tls);
    QCOMPARE(link.user, q("hmi"));
    QCOMPARE(link.passwordFile, folder.filePath(q("pw")));
    QCOMPARE(link.authorityFile, folder.filePath(q("ca.pem")));
    QCOMPARE(link.certificateFile, folder.filePath(q("c.pem")));
    QCOMPARE(link.keyFile, folder.filePath(q("k.pem")));
    QCOMPARE(link.clientId, q("gw"));
    QCOMPARE(link.keepAlive, 7s);
    QCOMPARE(link.version, 3);
    QCOMPARE(link.announceTopic, q("gw/state"));
    QCOMPARE(link.resync, 2500ms);
    QCOMPARE(reading.settings->qos, 1);
}

void tst_MqttSourceType::link_hasDefaults()
{
    const Reading reading("{\"mqtt\":{\"url\":\"mqtt://user@[::1]\"}}");
    QCOMPARE(reading.text(), QString());
    const MqttOptions &link = reading.settings->link;
    QCOMPARE(link.host, q("::1"));
    QCOMPARE(link.port, quint16(1883));
    QVERIFY(!link.tls);
    QCOMPARE(link.user, q("user"));
    QCOMPARE(link.keepAlive, 10s);
    QCOMPARE(link.version, 0);
    QCOMPARE(link.resync, 0ms);
    QCOMPARE(reading.settings->qos, 0);
    QCOMPARE(reading.settings->mapping.topics, QStringList {q("#")});
    QCOMPARE(Reading("{\"mqtt\":{\"url\":\"mqtts://b\"}}").settings->link.port, quint16(8883));
}

void tst_MqttSourceType::example_isRead()
{
    const Reading reading(R"({
        "name": "line1", "mqtt": { "url": "mqtts://broker:8883", "user": "hmi" },
        "mount": "/plant", "topics": ["factory/#"],
        "available": { "topic": "factory/{1}/status", "online": "online", "offline": "offline" },
        "keywords": [
          { "topic": "factory/{1}/level", "value": "/value", "type": "double", "staleAfter": 10,
            "label": "Level of {1}" },
          { "topic": "factory/{1}/setpoint", "type": "double", "range": [0, 100],
            "write": { "topic": "factory/{1}/setpoint/set", "payload": "{\"value\": $value}",
                       "confirmWithin": 5 } },
          { "topic": "factory/{1}/pump", "type": "bool", "map": { "ON": true, "OFF": false },
            "write": { "topic": "factory/{1}/pump/set" } } ],
        "tests": [ { "topic": "factory/tank1/level", "payload": "{\"value\":12.5}",
                     "expect": { "/plant/tank1/level": 12.5 } } ] })");
    QCOMPARE(reading.text(), QString());
    QCOMPARE(reading.settings->mapping.keywords.size(), 3);
    const MappingTests tests = reading.settings->runTests(q("/plant"));
    QCOMPARE(tests.run, 1);
    QCOMPARE(tests.failed.size(), 0);
}

void tst_MqttSourceType::problems_areSaid_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problems");
    const auto row = [](const char *name, const QByteArray &json, const char *problems) {
        QTest::newRow(name) << json << q(problems);
    };
    const auto mqtt = [&row](const char *name, const char *members, const char *problems) {
        row(name, QByteArray("{\"mqtt\":{") + members + "}}", problems);
    };
    mqtt("resync too often", "\"url\":\"mqtt://b\",\"resync\":0.5",
         "/sources/0/mqtt/resync: must be at least 1 second");
    mqtt("no URL", "", "/sources/0/mqtt: must have a \"url\"");
    mqtt("password in the URL", "\"url\":\"mqtt://hmi:secret@broker\"",
         "/sources/0/mqtt/url: a URL must not contain a password: set \"passwordFile\"");
    mqtt("another scheme", "\"url\":\"http://broker\"",
         "/sources/0/mqtt/url: must be an address such as \"mqtt://broker:1883\" or "
         "\"mqtts://broker:8883\", not \"http://broker\"");
    mqtt("no host", "\"url\":\"mqtt://\"",
         "/sources/0/mqtt/url: must be an address such as \"mqtt://broker:1883\" or "
         "\"mqtts://broker:8883\", not \"mqtt://\"");
    mqtt("path", "\"url\":\"mqtt://b/topic\"", "/sources/0/mqtt/url: must end after the port");
    mqtt("password", "\"url\":\"mqtt://b\",\"user\":\"u\",\"password\":\"secret\"",
         "/sources/0/mqtt/password: a configuration must not contain passwords: set "
         "\"passwordFile\"");
    mqtt("certificate alone", "\"url\":\"mqtts://b\",\"certificate\":\"/dev/null\"",
         "/sources/0/mqtt: a \"certificate\" needs a \"key\", and a \"key\" a \"certificate\"");
    mqtt("authority without TLS", "\"url\":\"mqtt://b\",\"ca\":\"/dev/null\"",
         "/sources/0/mqtt/ca: is for TLS: the URL must begin with \"mqtts://\"");
    mqtt("announcement", "\"url\":\"mqtt://b\",\"announce\":\"a/#\"",
         "/sources/0/mqtt/announce: must be a topic without wildcards");
    const auto entry = [&row](const char *name, const QByteArray &members, const char *problems) {
        row(name, withMqtt("\"keywords\":[{" + members + "}]"), problems);
    };
    row("filter", withMqtt("\"topics\":[\"a/#/b\"]"),
        "/sources/0/topics/0: \"a/#/b\" is not a topic filter");
    row("one filter", withMqtt("\"topics\":\"a/#/b\""),
        "/sources/0/topics: \"a/#/b\" is not a topic filter");
    row("convention", withMqtt("\"conventions\":[\"homi\"]"),
        "/sources/0/conventions/0: \"homi\" is not a convention; did you mean homie?");
    row("no convention like it", withMqtt("\"conventions\":[\"homie\",\"x\"]"),
        "/sources/0/conventions/1: \"x\" is not a convention; available conventions: ");
    row("one convention", withMqtt("\"conventions\":\"zigbe2mqtt\""),
        "/sources/0/conventions: \"zigbe2mqtt\" is not a convention; did you mean zigbee2mqtt?");
    row("name of a convention", withMqtt("\"conventions\":[{\"name\":\"hommie\"}]"),
        "/sources/0/conventions/0/name: \"hommie\" is not a convention; did you mean homie?");
    row("convention without a name", withMqtt("\"conventions\":[{\"base\":\"a\"}]"),
        "/sources/0/conventions/0: must have a \"name\"");
    row("no text for a convention", withMqtt("\"conventions\":[1]"),
        "/sources/0/conventions/0: must be the name of a convention, or an object");
    row("convention's member", withMqtt("\"conventions\":{\"name\":\"homie\",\"bas\":\"x\"}"),
        "/sources/0/conventions/bas: unknown member \"bas\"; did you mean base?");
    row("convention's member, in a list",
        withMqtt("\"conventions\":[\"homie\",{\"name\":\"homie\",\"bas\":\"x\"}]"),
        "/sources/0/conventions/1/bas: unknown member \"bas\"; did you mean base?");
    row("convention's member of another kind",
        withMqtt("\"conventions\":[{\"name\":\"homie\",\"base\":1}]"),
        "/sources/0/conventions/0/base: must be a text, not a number");
    row("availability without a topic", withMqtt("\"available\":{\"online\":\"x\"}"),
        "/sources/0/available: must have a \"topic\"");
    row("availability with one word",
        withMqtt("\"available\":{\"topic\":\"s\",\"online\":\"x\","
                 "\"offline\":\"x\"}"),
        "/sources/0/available/offline: \"x\" means online already");
    entry("no topic", "\"type\":\"int\"",
          "/sources/0/keywords/0: must have a \"topic\", or a \"path\" and \"write\" if there is "
          "none");
    entry("bad topic", "\"topic\":\"a#\"",
          "/sources/0/keywords/0/topic: a wildcard stands for a whole level");
    entry("bad pointer", "\"topic\":\"a\",\"value\":\"value\"",
          "/sources/0/keywords/0/value: must be a JSON pointer such as \"/value\", not \"value\"");
    entry("bad path", "\"topic\":\"a\",\"path\":\"x/\"",
          "/sources/0/keywords/0/path: must be a path such as \"/tank1/level\", not \"x/\"");
    entry("unknown level in a label", "\"topic\":\"a/{n}\",\"label\":\"{m}\"",
          "/sources/0/keywords/0/label: {m} is not a level of the topic");
    entry(
        "scale of three", "\"topic\":\"a\",\"scale\":[0,1,2]",
        "/sources/0/keywords/0/scale: must be [a, b, c, d], where payloads from a to b are values "
        "from c to d");
    entry(
        "scale of nothing", "\"topic\":\"a\",\"scale\":[1,1,0,2]",
        "/sources/0/keywords/0/scale: must be [a, b, c, d], where payloads from a to b are values "
        "from c to d");
    entry("scale of a text", "\"topic\":\"a\",\"type\":\"string\",\"scale\":[0,1,0,2]",
          "/sources/0/keywords/0/scale: is for numbers, not for the type \"string\"");
    entry("map of another type", "\"topic\":\"a\",\"type\":\"bool\",\"map\":{\"ON\":1}",
          "/sources/0/keywords/0/map/ON: 1 is not of the type \"bool\"");
    entry("list of pairs of another type",
          "\"topic\":\"a\",\"type\":\"bool\",\"map\":[[\"ON\",true],[\"OFF\",0]]",
          "/sources/0/keywords/0/map/1: 0 is not of the type \"bool\"");
    entry("no pair", "\"topic\":\"a\",\"type\":\"bool\",\"map\":[[\"ON\",true],1]",
          "/sources/0/keywords/0/map/1: must contain a payload and a value");
    entry("map of several types", "\"topic\":\"a\",\"map\":{\"ON\":1,\"OFF\":\"x\"}",
          "/sources/0/keywords/0/map: has values of several types: set the \"type\"");
    entry(
        "true of a number", "\"topic\":\"a\",\"type\":\"int\",\"true\":\"ON\"",
        "/sources/0/keywords/0/true: is for the type \"bool\"; /sources/0/keywords/0/true: true is "
        "not of the type \"int\"");
    entry("range", "\"topic\":\"a\",\"range\":[2,1]",
          "/sources/0/keywords/0/range: must be [minimum, maximum], of which one may be null");
    entry("choices", "\"topic\":\"a\",\"type\":\"string\",\"choices\":[1]",
          "/sources/0/keywords/0/choices/0: 1 is not of the type \"string\"");
    entry("time", "\"topic\":\"a\",\"staleAfter\":0",
          "/sources/0/keywords/0/staleAfter: must be a number of seconds, above 0 and at most a "
          "year");
    entry("write without a topic", "\"topic\":\"a\",\"type\":\"int\",\"write\":{}",
          "/sources/0/keywords/0/write: must have a \"topic\"");
    entry("write without a type", "\"topic\":\"a\",\"write\":{\"topic\":\"b\"}",
          "/sources/0/keywords/0/write: a writable keyword requires a \"type\"");
    entry("write to a wildcard", "\"topic\":\"a\",\"type\":\"int\",\"write\":{\"topic\":\"b/+\"}",
          "/sources/0/keywords/0/write/topic: may have \"+\" in front only, which stands for the "
          "topic of the value, and levels that it names, such as \"{1}\"");
    entry("write to an unknown level",
          "\"topic\":\"a/+\",\"type\":\"int\",\"write\":{\"topic\":\"b/{2}\"}",
          "/sources/0/keywords/0/write/topic: {2} is not a level of the topic");
    entry("two values in a payload",
          "\"topic\":\"a\",\"type\":\"int\",\"write\":{\"topic\":\"b\",\"payload\":\"$value "
          "$value\"}",
          "/sources/0/keywords/0/write/payload: may contain $value only once");
    entry("difference of a text",
          "\"topic\":\"a\",\"type\":\"string\",\"write\":{\"topic\":\"b\",\"relative\":\"device\"}",
          "/sources/0/keywords/0/write/relative: \"device\" is for the types \"int\" and "
          "\"double\"");
    row("test without a payload", withMqtt("\"tests\":[{\"topic\":\"a\",\"expect\":{\"/a\":1}}]"),
        "/sources/0/tests/0: must have a \"payload\"");
    row("test with a wildcard",
        withMqtt("\"tests\":[{\"topic\":\"#\",\"payload\":1,\"expect\":{\"/a\":1}}]"),
        "/sources/0/tests/0/topic: must be a topic without wildcards");
    row("test of nothing", withMqtt("\"tests\":[{\"topic\":\"a\",\"payload\":1}]"),
        "/sources/0/tests/0/expect: must be an object of paths and their values");
}

void tst_MqttSourceType::problems_areSaid()
{
    QFETCH(const QByteArray, json);
    QFETCH(const QString, problems);
    const Reading reading(json);
    QVERIFY2(reading.text().startsWith(problems), qPrintable(reading.text()));
    QVERIFY(!reading.settings);
    QVERIFY(!reading.text().contains(q("secret")));
}

// Replaces random parts of a valid source, at any depth.
void tst_MqttSourceType::anything_isReadWithoutHarm()
{
    QFile file(q(CORPUS "/members"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject whole = QJsonDocument::fromJson(file.readAll()).object();
    const QByteArray good =
        QJsonDocument(whole[q("sources")][0].toObject()).toJson(QJsonDocument::Compact);
    QCOMPARE(Reading(good).text(), QString());
    const QByteArrayList parts {"null",   "[]",   "{}",    "-1",        "1e300",
                                "\"\"",   "true", "\"+\"", "\"a/#\"",   "\"{1}\"",
                                "\"{{\"", "[[]]", "[{}]",  "{\"\": 1}", "\"\\u0000\""};
    QRandomGenerator random(21);
    int valid = 0;
    for (int run = 0; run < 5000; ++run) {
        QByteArray json = good;
        for (int i = random.bounded(2); i >= 0; --i) {
            // Replaces a value, so that the result is often a document.
            const qsizetype from = json.indexOf(':', random.bounded(int(json.size())));
            const qsizetype to = json.indexOf(QByteArrayLiteral(","), from);
            if (from > 0 && to > from)
                json.replace(from + 1, to - from - 1, parts.at(random.bounded(int(parts.size()))));
        }
        if (!QJsonDocument::fromJson(json).isObject())
            continue;
        const Reading reading(json);
        // Unknown members are found later than the settings.
        QVERIFY2(reading.settings || !reading.problems.isEmpty(), json);
        if (!reading.settings)
            continue;
        ++valid;
        reading.settings->runTests(q("/a"));
        QVERIFY2(*reading.settings == *reading.settings, json);
    }
    QVERIFY2(valid > 100, qPrintable(QString::number(valid)));
}

void tst_MqttSourceType::settings_areCompared()
{
    const Reading one(withMqtt("\"topics\":\"a/#\"")), same(withMqtt("\"topics\":\"a/#\""));
    const Reading other(withMqtt("\"topics\":\"b/#\""));
    QVERIFY(*one.settings == *same.settings);
    QVERIFY(!(*one.settings == *other.settings));
}

void tst_MqttSourceType::settings_areApplied()
{
    const Reading one(withMqtt("\"topics\":\"a/#\""));
    const Reading mapping(withMqtt("\"topics\":\"b/#\""));
    const Reading link("{\"mqtt\":{\"url\":\"mqtt://other\"},\"topics\":\"a/#\"}");
    const std::unique_ptr<Source> source = one.settings->create();
    QVERIFY(one.settings->apply(*mapping.settings, source.get()));
    QVERIFY(!one.settings->apply(*link.settings, source.get()));
}

void tst_MqttSourceType::tests_areRun_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("failed");
    const auto row = [](const char *name, const char *members, const char *failed) {
        QTest::newRow(name) << QByteArray(members) << q(failed);
    };
    row("number", R"("tests":[{"topic":"a","payload":21,"expect":{"/p/a":21}}])", "");
    row("text", R"("tests":[{"topic":"a","payload":"ON","expect":{"/p/a":"ON"}}])", "");
    row("members", R"("tests":[{"topic":"a","payload":{"x":1,"y":null},
                       "expect":{"/p/a/x":1,"/p/a/y":null}}])",
        "");
    row("wrong", R"("tests":[{"topic":"a","payload":21,"expect":{"/p/a":22}}])",
        "/sources/0/tests/0/expect/~1p~1a: is 21, not 22");
    row("not there", R"("tests":[{"topic":"a","payload":21,"expect":{"/p/b":22}}])",
        "/sources/0/tests/0/expect/~1p~1b: is not there, not 22");
    row("elsewhere", R"("tests":[{"topic":"a","payload":21,"expect":{"/x/a":21}}])",
        "/sources/0/tests/0/expect/~1x~1a: is not there, not 21");
    row("error", R"("tests":[{"messages":[{"topic":"a","payload":1},{"topic":"a","payload":"x"}],
                     "expect":{"/p/a":{"error":true}}}])",
        "");
    row("unexpected error",
        R"("tests":[{"messages":[{"topic":"a","payload":1},{"topic":"a","payload":"x"}],
                     "expect":{"/p/a":1}}])",
        "/sources/0/tests/0/expect/~1p~1a: is 1, with an error, not 1");
    row("no error", R"("tests":[{"topic":"a","payload":1,"expect":{"/p/a":{"error":true}}}])",
        "/sources/0/tests/0/expect/~1p~1a: is 1, not {\"error\":true}");
    row("scaled", R"("keywords":[{"topic":"a","scale":[0,3,0,1]}],
                     "tests":[{"topic":"a","payload":1,"expect":{"/p/a":0.33333333333333333}}])",
        "");
}

void tst_MqttSourceType::tests_areRun()
{
    QFETCH(const QByteArray, members);
    QFETCH(const QString, failed);
    const Reading reading(withMqtt(members));
    QCOMPARE(reading.text(), QString());
    const MappingTests tests = reading.settings->runTests(q("/p"));
    QCOMPARE(tests.run, 1);
    QStringList lines;
    for (const ConfigurationProblem &problem : tests.failed)
        lines.append(problem.pointer + q(": ") + problem.text);
    QCOMPARE(lines.join(q("; ")), failed);
}

void tst_MqttSourceType::json_isWhatWasRead()
{
    const QByteArray json = withMqtt("\"meta\":true");
    const Reading reading(json);
    QJsonObject expected = QJsonDocument::fromJson(json).object();
    expected.insert(q("topics"), QJsonArray {q("#")});
    QCOMPARE(reading.settings->toJson(nullptr), expected);
    const std::unique_ptr<Source> source = reading.settings->create();
    QCOMPARE(reading.settings->toJson(source.get()), expected);
}

QTEST_GUILESS_MAIN(tst_MqttSourceType)
#include "tst_mqttsourcetype.moc"
