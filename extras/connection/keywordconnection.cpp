// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "extras/connection/keywordconnection.h"

#include "client/websocket_p.h"
#include "extras/connection/connectiontarget_p.h"
#include "extras/connection/lossreason_p.h"
#include "extras/connection/shownaddress.h"
#include "extras/connection/tlsfilesreader_p.h"
#include "pubsub/deletionwatch_p.h"
#include "pubsub/publisher.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQml/QQmlFile>
#include <QtQml/qqmlinfo.h>

#include <algorithm>
#include <chrono>

using namespace pellix::client;
using namespace std::chrono_literals;

namespace pellix::extras {

namespace {

Q_LOGGING_CATEGORY(lcConnection, "pellixclient.keyword.connection", QtInfoMsg)

constexpr auto keepAliveInterval = 5s;
constexpr int second = 1000; // milliseconds
constexpr qsizetype longestReason = 500;
constexpr qsizetype shortestSecret = 4; // a shorter limit would split words

// In QML, a file is often a URL, such as that of a file dialog.
QString localFile(const QString &fileName)
{
    const bool isUrl =
        fileName.startsWith(QLatin1String("file:")) || fileName.startsWith(QLatin1String("qrc:"));
    return isUrl ? QQmlFile::urlToLocalFileOrQrc(QUrl(fileName)) : fileName;
}

// Servers may repeat data that they received.
QString withoutThese(QString text, const QStringList &secrets)
{
    text = withoutSecrets(text).left(longestReason);
    for (const QString &secret : secrets) {
        if (secret.size() >= shortestSecret)
            text.replace(secret, QLatin1String("***"));
    }
    return text;
}

struct Status
{
    PKeywordConnection::State state = PKeywordConnection::Disconnected;
    QString address;
    QString reason;
    int retryIn = 0;
};

} // namespace

class Q_DECL_HIDDEN PKeywordConnection::Private
{
public:
    explicit Private(PKeywordConnection *q) : q(q) { }

    void drop();
    int nextDelay();

    PKeywordConnection *const q;

    QStringList urls;
    bool enabled = true;
    bool autoReconnect = true;
    int minRetryDelay = 1000;
    int maxRetryDelay = 30000;
    int handshakeTimeout = 10000;
    Credentials credentials;
    PTlsFiles files;
    TlsFilesReader tlsFiles;
    bool complete = true; // all properties are set; QML sets them one by one

    QList<ConnectionTarget> targets;
    qsizetype current = 0; // of the targets
    qsizetype tried = 0; // of the targets, in vain, since the last pause
    int rounds = 0; // pauses since the last stable connection
    std::unique_ptr<WebSocket, WebSocket::Disposal> socket;
    int drops = 0;
    QString error; // of the socket while it is connected
    bool awaitsPong = false;
    QElapsedTimer sinceConnected;
    QTimer retry;
    QTimer handshake;
    QTimer pings;
    QTimer seconds;

    Status status;
    Status told;
    DeletionWatch watch;
};

// No further signal of the socket reaches the connection.
void PKeywordConnection::Private::drop()
{
    ++drops;
    retry.stop();
    handshake.stop();
    pings.stop();
    seconds.stop();
    if (!socket)
        return;
    QObject::disconnect(socket.get(), nullptr, q, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    else if (socket->state() != QAbstractSocket::ClosingState)
        socket->abort();
    socket.reset();
}

int PKeywordConnection::Private::nextDelay()
{
    qint64 longest = minRetryDelay;
    for (int round = 0; round < rounds && longest < maxRetryDelay; ++round)
        longest *= 2;
    longest = std::max(std::min(longest, qint64(maxRetryDelay)), qint64(minRetryDelay));
    // The first pause distributes the clients of a lost server over all of its time.
    const qint64 shortest = rounds == 0 ? 1 : longest / 2;
    ++rounds;
    return int(shortest + QRandomGenerator::global()->bounded(longest - shortest + 1));
}

/*!
    \class pellix::extras::PKeywordConnection
    \inmodule PellixClientKeywordExtras
    \inheaderfile extras/connection/keywordconnection.h
    \ingroup PellixClientKeywordExtrasClasses
    \brief The PKeywordConnection class is the client of a keyword server over a WebSocket, with
    fallback addresses, credentials, and diagnostics.

    You can use it in place of a PWebSocketKeywordClient. In addition, it tries several addresses,
    increases the pause after each failed attempt, has its own credentials and certificates, and
    describes its state in words.

    \code
    PKeywordConnection {
        id: connection

        urls: ["wss://plant-a:8765", "wss://plant-b:8765"]
        caFile: "/etc/plant/ca.crt"
        token: settings.token
    }
    Text {
        textFormat: Text.PlainText
        text: connection.connected ? connection.address
              : qsTr("not connected to %1: %2").arg(connection.address).arg(connection.reason)
    }
    \endcode

    \section1 Attempts

    The connection is opened when all properties are set: in QML when the object is complete, in C++
    when control returns to the event loop. If you change urls, credentials, or files later, the
    connection is closed at once and opened again.

    The addresses are tried in turn. If a server refuses the connection, the next address follows
    immediately; if it does not reply, the attempt ends after handshakeTimeout. When all attempts
    have failed, there is a pause, in the state Waiting. Its length is random, so that the clients
   of a server do not all reconnect at the same time: up to minRetryDelay for the first pause, and
    between half of a limit and the limit for the following ones. The limit doubles with each pause,
    up to maxRetryDelay.

    A lost connection is opened again after such a pause, beginning with the same address. If it had
    lasted for maxRetryDelay or longer, this is a first pause again.

    \section1 Keep-alive

    Like PWebSocketKeywordClient, it sends a ping every 5 seconds. A server that has sent neither a
    pong nor a message when the next ping is due is considered unresponsive.

    \section1 Secrets

    Credentials are the token, the headers, and user and password in an address
    (\c {wss://user:password@host}, sent as Basic authentication). They are sent over \c wss://
    only, unless allowPlainCredentials is set. They never appear in address, in reason, or in the
    log; neither do tokens in the path or the query of an address. Certificate errors are never
    ignored.

    Commands sent without a connection are discarded, although the sending function returns \c true,
    as with every transport. Proxies subscribe again as soon as the connection is established.

    The log category is "pellixclient.keyword.connection". It contains connections (info), the
    reasons for lost and failed connections (warning), and each command (debug).

    \sa PKeywordLink
*/

/*!
    \enum pellix::extras::PKeywordConnection::State

    This enum describes the state of the connection.

    \value Disconnected It has no addresses, is not enabled, or has been lost or refused and does
           not reconnect.
    \value Connecting It is trying an address.
    \value Connected It is open.
    \value Waiting It is pausing, and retries in retryIn.
    \value Unusable Its settings do not allow an attempt; reason contains the cause.
*/

/*!
    \property pellix::extras::PKeywordConnection::urls
    \brief the addresses of the server, as ws:// or wss:// URLs, in the order in which they are
    tried.

    An unusable address is logged and skipped; if there is no other one, the state is Unusable. The
    default is an empty list.
*/

/*!
    \property pellix::extras::PKeywordConnection::enabled
    \brief whether the connection is enabled. The default is \c true. Setting the property to
    \c false closes the connection. \sa open(), close()
*/

/*!
    \property pellix::extras::PKeywordConnection::autoReconnect
    \brief whether a lost or failed connection is retried. The default is \c true. If it is
    \c false, each address is tried once, and then the state is Disconnected.
*/

/*!
    \property pellix::extras::PKeywordConnection::minRetryDelay
    \brief the maximum of the first pause before the addresses are retried, in milliseconds. The
    default is 1000. Values below 1 are refused with a warning.
*/

/*!
    \property pellix::extras::PKeywordConnection::maxRetryDelay
    \brief the maximum of all pauses, in milliseconds. The default is 30000. Values below 1 are
    refused with a warning, and values below minRetryDelay count as minRetryDelay. A connection that
    lasts this long is stable.
*/

/*!
    \property pellix::extras::PKeywordConnection::handshakeTimeout
    \brief the time limit of one attempt in milliseconds, from the first packet to the end of the
    opening handshake, including TLS. The default is 10000. Values below 1 are refused with a
    warning.
*/

/*!
    \property pellix::extras::PKeywordConnection::token
    \brief a bearer token, which is sent in the header \c Authorization. The default is an empty
    string. If an address contains a user or a password, these are sent instead.
*/

/*!
    \property pellix::extras::PKeywordConnection::headers
    \brief additional headers of the opening handshake, by their names. They count as credentials.
    Headers of the handshake itself, such as \c Host, cannot be set.
*/

/*!
    \property pellix::extras::PKeywordConnection::allowPlainCredentials
    \brief whether credentials are also sent over ws://, which is not encrypted. The default is
    \c false: such an address cannot be used.
*/

/*!
    \property pellix::extras::PKeywordConnection::caFile
    \brief a PEM file with the only certificate authorities to trust: a path, or a file: or qrc:
    URL. The default is an empty string, for the authorities of the system.

    The property applies to this connection only. The files are read at each attempt, so they can be
    replaced at any time; reason contains their errors. Addresses without TLS do not use them.
*/

/*!
    \property pellix::extras::PKeywordConnection::certificateFile
    \brief a PEM file with the certificate of the client, followed by those of its authorities, if
    they are required. It must be used together with keyFile.
*/

/*!
    \property pellix::extras::PKeywordConnection::keyFile
    \brief a PEM file with the private key (RSA or EC) of the certificate. An encrypted key cannot
    be used.
*/

/*!
    \property pellix::extras::PKeywordConnection::connected
    \brief whether the connection is open.
*/

/*!
    \property pellix::extras::PKeywordConnection::state
    \brief the state of the connection.
*/

/*!
    \property pellix::extras::PKeywordConnection::address
    \brief the connected address, or the last one that was tried, with \c *** in place of each
    secret. It is empty before the first attempt.
*/

/*!
    \property pellix::extras::PKeywordConnection::reason
    \brief the reason why there is no connection to address, as text: the last error, or the code
    and reason with which the server closed the connection. It is empty while connected, before the
    first failure, and while another address is being tried.

    It may quote the server: display it as plain text.
*/

/*!
    \property pellix::extras::PKeywordConnection::retryIn
    \brief the time until the next attempt in milliseconds while the state is Waiting, and 0
    otherwise. It counts down in steps of one second.
*/

/*!
    Constructs a connection without addresses. If \a parent is given, it owns the connection.
*/
PKeywordConnection::PKeywordConnection(QObject *parent)
    : PKeywordClient(parent), d(std::make_unique<Private>(this))
{
    connect(publisher(), &PPublisher::activeChanged, this, &PKeywordConnection::connectedChanged);
    for (QTimer *const timer : {&d->retry, &d->handshake, &d->seconds})
        timer->setSingleShot(true);
    d->pings.setInterval(keepAliveInterval);
    connect(&d->retry, &QTimer::timeout, this, &PKeywordConnection::attempt);
    connect(&d->handshake, &QTimer::timeout, this,
            [this] { end(timeoutReason(d->socket.get(), d->handshakeTimeout)); });
    connect(&d->seconds, &QTimer::timeout, this, &PKeywordConnection::countDown);
    connect(&d->pings, &QTimer::timeout, this, &PKeywordConnection::keepAlive);
}

/*!
    Closes and destroys the connection, and detaches its subscribers.
*/
PKeywordConnection::~PKeywordConnection()
{
    // Closing must not call back into an object that is being destroyed.
    if (d->socket)
        QObject::disconnect(d->socket.get(), nullptr, this, nullptr);
}

QStringList PKeywordConnection::urls() const
{
    return d->urls;
}

void PKeywordConnection::setUrls(const QStringList &urls)
{
    set(&d->urls, urls, &PKeywordConnection::urlsChanged);
}

bool PKeywordConnection::enabled() const
{
    return d->enabled;
}

void PKeywordConnection::setEnabled(bool enabled)
{
    set(&d->enabled, enabled, &PKeywordConnection::enabledChanged);
}

bool PKeywordConnection::autoReconnect() const
{
    return d->autoReconnect;
}

void PKeywordConnection::setAutoReconnect(bool autoReconnect)
{
    if (autoReconnect == d->autoReconnect)
        return;
    d->autoReconnect = autoReconnect;
    const DeletionWatch::Scope self(d->watch);
    Q_EMIT autoReconnectChanged();
    if (self.deleted() || d->autoReconnect != autoReconnect)
        return;
    const bool idle = d->status.state == (autoReconnect ? Disconnected : Waiting);
    if (!idle || !d->enabled || d->targets.isEmpty())
        return;
    d->drop();
    wait();
}

int PKeywordConnection::minRetryDelay() const
{
    return d->minRetryDelay;
}

void PKeywordConnection::setMinRetryDelay(int milliseconds)
{
    setDelay(&d->minRetryDelay, milliseconds, "minRetryDelay",
             &PKeywordConnection::minRetryDelayChanged);
}

int PKeywordConnection::maxRetryDelay() const
{
    return d->maxRetryDelay;
}

void PKeywordConnection::setMaxRetryDelay(int milliseconds)
{
    setDelay(&d->maxRetryDelay, milliseconds, "maxRetryDelay",
             &PKeywordConnection::maxRetryDelayChanged);
}

int PKeywordConnection::handshakeTimeout() const
{
    return d->handshakeTimeout;
}

void PKeywordConnection::setHandshakeTimeout(int milliseconds)
{
    setDelay(&d->handshakeTimeout, milliseconds, "handshakeTimeout",
             &PKeywordConnection::handshakeTimeoutChanged);
}

QString PKeywordConnection::token() const
{
    return d->credentials.token;
}

void PKeywordConnection::setToken(const QString &token)
{
    set(&d->credentials.token, token, &PKeywordConnection::tokenChanged);
}

QVariantMap PKeywordConnection::headers() const
{
    return d->credentials.headers;
}

void PKeywordConnection::setHeaders(const QVariantMap &headers)
{
    set(&d->credentials.headers, headers, &PKeywordConnection::headersChanged);
}

bool PKeywordConnection::allowPlainCredentials() const
{
    return d->credentials.allowedPlain;
}

void PKeywordConnection::setAllowPlainCredentials(bool allow)
{
    set(&d->credentials.allowedPlain, allow, &PKeywordConnection::allowPlainCredentialsChanged);
}

QString PKeywordConnection::caFile() const
{
    return d->files.authorities;
}

void PKeywordConnection::setCaFile(const QString &fileName)
{
    set(&d->files.authorities, fileName, &PKeywordConnection::caFileChanged);
}

QString PKeywordConnection::certificateFile() const
{
    return d->files.certificate;
}

void PKeywordConnection::setCertificateFile(const QString &fileName)
{
    set(&d->files.certificate, fileName, &PKeywordConnection::certificateFileChanged);
}

QString PKeywordConnection::keyFile() const
{
    return d->files.key;
}

void PKeywordConnection::setKeyFile(const QString &fileName)
{
    set(&d->files.key, fileName, &PKeywordConnection::keyFileChanged);
}

bool PKeywordConnection::connected() const
{
    return publisher()->active();
}

PKeywordConnection::State PKeywordConnection::state() const
{
    return d->status.state;
}

QString PKeywordConnection::address() const
{
    return d->status.address;
}

QString PKeywordConnection::reason() const
{
    return d->status.reason;
}

int PKeywordConnection::retryIn() const
{
    return d->status.retryIn;
}

/*!
    Opens the connection now: enables it, or ends the pause between two attempts. If the connection
    is open or being opened, the function has no effect.
*/
void PKeywordConnection::open()
{
    if (!d->enabled) {
        setEnabled(true);
    } else if (d->targets.isEmpty()) {
        restart();
    } else if (!d->socket && d->status.state != Connecting) {
        d->drop();
        d->status.state = Connecting;
        d->status.retryIn = 0;
        d->retry.start(0);
        tell();
    }
}

/*!
    Closes the connection and disables it, so that it is not opened again.
    \sa open(), enabled
*/
void PKeywordConnection::close()
{
    setEnabled(false);
}

/*!
    \reimp
*/
void PKeywordConnection::classBegin()
{
    d->complete = false;
}

/*!
    \reimp
*/
void PKeywordConnection::componentComplete()
{
    d->complete = true;
    restart();
}

/*!
    \reimp

    Sends \a data as one text message. Always returns \c true, even if there is no connection and
    the command is lost.
*/
bool PKeywordConnection::sendCommand(const QByteArray &data)
{
    qCDebug(lcConnection) << "send" << data;
    qint64 sent = 0;
    if (WebSocket *const socket = d->socket.get()) {
        const WebSocket::InUse inUse(socket);
        sent = socket->sendTextMessage(QString::fromUtf8(data));
    }
    if (sent != data.size())
        qCDebug(lcConnection) << "send issue" << sent << data.size();
    return true;
}

template <typename Value>
void PKeywordConnection::set(Value *setting, const Value &value, Signal changed)
{
    if (*setting == value)
        return;
    *setting = value;
    const DeletionWatch::Scope self(d->watch);
    Q_EMIT(this->*changed)();
    if (!self.deleted())
        restart();
}

void PKeywordConnection::setDelay(int *setting, int milliseconds, const char *name, Signal changed)
{
    if (milliseconds < 1) {
        qmlWarning(this) << name << " must be at least 1 ms, and is not changed to "
                         << milliseconds;
        return;
    }
    if (*setting == milliseconds)
        return;
    *setting = milliseconds;
    Q_EMIT(this->*changed)();
}

// Starts again with the current settings.
void PKeywordConnection::restart()
{
    if (!d->complete)
        return;
    d->drop();
    d->targets.clear();
    d->current = 0;
    d->tried = 0;
    d->rounds = 0;
    d->status = Status();
    if (d->enabled)
        chooseTargets();
    tell();
}

void PKeywordConnection::chooseTargets()
{
    for (const QString &url : std::as_const(d->urls)) {
        QString problem;
        if (auto target = connectionTarget(url, d->credentials, &problem)) {
            d->targets.append(*target);
            continue;
        }
        qCWarning(lcConnection) << "cannot use" << shownAddress(url) << problem;
        if (d->status.state == Unusable)
            continue;
        d->status.state = Unusable;
        d->status.address = shownAddress(url);
        d->status.reason = problem;
    }
    if (d->targets.isEmpty())
        return;
    d->status.state = Connecting;
    d->status.address = d->targets.constFirst().shown;
    d->status.reason.clear();
    d->retry.start(0);
}

void PKeywordConnection::attempt()
{
    const ConnectionTarget target = d->targets.at(d->current);
    d->drop();
    d->status.state = Connecting;
    d->status.retryIn = 0;
    if (d->status.address != target.shown)
        d->status.reason.clear(); // was about another one
    d->status.address = target.shown;
    auto socket = std::unique_ptr<WebSocket, WebSocket::Disposal>(new WebSocket);
    if (target.encrypted) {
        QString problem;
        const auto configuration =
            d->tlsFiles.read({localFile(d->files.authorities), localFile(d->files.certificate),
                              localFile(d->files.key)},
                             &problem);
        if (!configuration) {
            end(problem);
            return;
        }
        socket->setSslConfiguration(*configuration);
    }
    d->socket = std::move(socket);
    d->handshake.start(d->handshakeTimeout);
    follow(d->socket.get());

    const int drops = d->drops;
    const DeletionWatch::Scope self(d->watch);
    tell();
    if (self.deleted() || d->drops != drops)
        return;
    qCDebug(lcConnection) << "connect" << QUrl(shownAddress(target.request.url().toString()));
    WebSocket *const opened = d->socket.get();
    const WebSocket::InUse inUse(opened);
    opened->open(target.request);
}

void PKeywordConnection::follow(WebSocket *socket)
{
    const auto onError = [this, socket] {
        const WebSocket::InUse inUse(socket);
        onSocketError();
    };
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(socket, &QWebSocket::errorOccurred, this, onError);
#else
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, onError);
#endif
    connect(socket, &QWebSocket::stateChanged, this, [this, socket] {
        const WebSocket::InUse inUse(socket);
        onSocketState();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        const WebSocket::InUse inUse(socket);
        d->awaitsPong = false; // the server is responsive, however much data precedes the pong
        receiveCommand(text.toUtf8());
    });
    connect(socket, &QWebSocket::pong, this, [this] { d->awaitsPong = false; });
}

void PKeywordConnection::onSocketState()
{
    const QAbstractSocket::SocketState state = d->socket->state();
    qCDebug(lcConnection) << "state:" << state;
    if (state == QAbstractSocket::ConnectedState)
        onConnected();
    else if (d->status.state == Connected)
        end(d->error.isEmpty() ? closeReason(d->socket.get()) : d->error);
    else if (state == QAbstractSocket::UnconnectedState)
        end(d->socket->error() == QAbstractSocket::UnknownSocketError
                ? tr("closed before the handshake was complete")
                : errorReason(d->socket.get()));
}

// After a refused handshake, QWebSocket may keep the underlying connection as long as the server
// does.
void PKeywordConnection::onSocketError()
{
    if (d->status.state == Connected)
        d->error = errorReason(d->socket.get());
    else
        end(errorReason(d->socket.get()));
}

void PKeywordConnection::onConnected()
{
    limitReceiveBuffer(d->socket.get());
    d->handshake.stop();
    d->error.clear();
    d->awaitsPong = false;
    d->pings.start();
    d->sinceConnected.start();
    d->tried = 0;
    d->status.state = Connected;
    d->status.reason.clear();
    qCInfo(lcConnection) << "connected to" << d->status.address;
    tell();
}

void PKeywordConnection::keepAlive()
{
    const WebSocket::InUse inUse(d->socket.get());
    if (d->awaitsPong) {
        d->error = tr("no answer to a ping within %1 s").arg(keepAliveInterval.count());
        d->socket->abort(); // there is no peer to complete a closing handshake
        return;
    }
    d->awaitsPong = true;
    d->socket->ping();
}

// An attempt, or the connection.
void PKeywordConnection::end(const QString &reason)
{
    d->drop();
    d->status.reason = withoutThese(reason, d->targets.at(d->current).secrets);
    if (d->status.state == Connected) {
        qCWarning(lcConnection) << "lost" << d->status.address << d->status.reason;
        if (d->sinceConnected.elapsed() >= std::max(d->minRetryDelay, d->maxRetryDelay))
            d->rounds = 0;
        wait();
        return;
    }
    qCWarning(lcConnection) << "not connected to" << d->status.address << d->status.reason;
    d->current = (d->current + 1) % d->targets.size();
    if (++d->tried == d->targets.size()) {
        wait();
        return;
    }
    d->retry.start(0);
    tell();
}

// Until all addresses are tried again.
void PKeywordConnection::wait()
{
    d->tried = 0;
    d->status.state = d->autoReconnect ? Waiting : Disconnected;
    d->status.retryIn = d->autoReconnect ? d->nextDelay() : 0;
    if (d->autoReconnect) {
        d->retry.start(d->status.retryIn);
        d->seconds.start((d->status.retryIn - 1) % second + 1);
    }
    tell();
}

void PKeywordConnection::countDown()
{
    d->status.retryIn = (d->status.retryIn - 1) / second * second;
    if (d->status.retryIn > 0)
        d->seconds.start(second);
    tell();
}

// The last step of each change: handlers may start the next one, or delete the connection. Signals
// emitted by an inner call are not emitted again by the outer one.
void PKeywordConnection::tell()
{
    const DeletionWatch::Scope self(d->watch);
    publisher()->setActive(d->status.state == Connected);
    const auto tellOne = [&](auto Status::*member, Signal changed) {
        if (self.deleted() || d->told.*member == d->status.*member)
            return;
        d->told.*member = d->status.*member;
        Q_EMIT(this->*changed)();
    };
    tellOne(&Status::state, &PKeywordConnection::stateChanged);
    tellOne(&Status::address, &PKeywordConnection::addressChanged);
    tellOne(&Status::reason, &PKeywordConnection::reasonChanged);
    tellOne(&Status::retryIn, &PKeywordConnection::retryInChanged);
}

} // namespace pellix::extras
