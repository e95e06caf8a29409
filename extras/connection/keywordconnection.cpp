// SPDX-FileCopyrightText: 2026 The pellixclient-keyword authors
// SPDX-License-Identifier: MIT

#include "extras/connection/keywordconnection.h"

#include "client/websocket_p.h"
#include "extras/connection/connectiontarget_p.h"
#include "extras/connection/lossreason_p.h"
#include "extras/connection/pemfiles.h"
#include "extras/connection/shownaddress.h"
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
constexpr qsizetype shortestSecret = 4; // what is shorter would take words apart

// In QML a file is often a URL, as dialogs give it.
QString localFile(const QString &fileName)
{
    const bool isUrl =
        fileName.startsWith(QLatin1String("file:")) || fileName.startsWith(QLatin1String("qrc:"));
    return isUrl ? QQmlFile::urlToLocalFileOrQrc(QUrl(fileName)) : fileName;
}

// Servers may repeat what they were sent.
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

class PKeywordConnection::Private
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
    bool complete = true; // all settings are there, as QML sets one after the other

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

// Nothing that the socket still says reaches the connection.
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
    ++rounds;
    const auto shortest = longest / 2;
    return int(shortest + QRandomGenerator::global()->bounded(longest - shortest + 1));
}

/*!
    \class pellix::extras::PKeywordConnection
    \inmodule PellixClientKeyword
    \inheaderfile extras/connection/keywordconnection.h
    \ingroup PellixClientKeywordClasses
    \brief The PKeywordConnection class is a connection to a keyword server that people can operate.

    It is a client over a WebSocket like PWebSocketKeywordClient, and can stand wherever that one
    does. It adds what operators need: it tries several addresses, waits longer from one vain
    attempt to the next, brings credentials and certificates of its own, and says in words what
    goes on.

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

    The connection is opened when all its settings are there: in QML when the object is complete, in
    C++ when control returns to the event loop. Changing urls, credentials or files later drops the
    connection at once and opens it anew.

    The addresses are tried in turn. One that refuses is followed by the next at once; one that does
    not answer is given up after handshakeTimeout. When all have been tried in vain there is a
    pause, in state Waiting. It takes between half of a limit and the limit, by chance, so that the
    clients of a server do not all return at the same moment. The limit is minRetryDelay at first
    and doubles with each pause, up to maxRetryDelay.

    A connection that is lost is opened anew after such a pause, beginning with the same address. If
    it had lasted for maxRetryDelay or longer, the limit begins with minRetryDelay again.

    \section1 Keep-alive

    As with PWebSocketKeywordClient there is a ping every 5 seconds, and a server that has sent
    neither a pong nor a message until the next is due is taken for dead.

    \section1 Secrets

    Credentials are the token, the headers, and user and password in an address
    (\c {wss://user:password@host}, sent as Basic authentication). They are sent over \c wss://
    only, unless allowPlainCredentials says otherwise. They appear neither in address nor in reason
    nor in the log, and as little do tokens in the path or the query of an address. Certificate
    errors are never ignored.

    Commands sent while there is no connection are dropped, although the sending function returns
    \c true, as with every transport. Bound keywords are asked for again as soon as the server is
    reached.

    The log category is "pellixclient.keyword.connection". It shows connections (info), and why
    there is none (warning); at debug level also each command.

    \sa PKeywordLink
*/

/*!
    \enum pellix::extras::PKeywordConnection::State

    What the connection does.

    \value Disconnected Nothing: it has no addresses, is not enabled, or has been lost or refused
           and does not reconnect.
    \value Connecting It tries an address.
    \value Connected It is open.
    \value Waiting It pauses, and tries again in retryIn.
    \value Unusable Nothing, as its settings allow no attempt; reason says why.
*/

/*!
    \property pellix::extras::PKeywordConnection::urls
    \brief the addresses of the server, as ws:// or wss:// URLs, in the order in which they are
    tried.

    An address that cannot be used is logged and left out; with no other one the state is Unusable.
    The list is empty by default.
*/

/*!
    \property pellix::extras::PKeywordConnection::enabled
    \brief whether there is to be a connection. The default is \c true. Setting it to \c false
    closes the connection. \sa open(), close()
*/

/*!
    \property pellix::extras::PKeywordConnection::autoReconnect
    \brief whether a lost connection, or one that no address gave, is tried again. The default is
    \c true. Without it each address is tried once, and then the state is Disconnected.
*/

/*!
    \property pellix::extras::PKeywordConnection::minRetryDelay
    \brief the longest first pause before addresses are tried again, in milliseconds. The default is
    1000; less than 1 is refused with a warning.
*/

/*!
    \property pellix::extras::PKeywordConnection::maxRetryDelay
    \brief what the pauses grow to, in milliseconds. The default is 30000; less than 1 is refused
    with a warning, and less than minRetryDelay counts as that. A connection that lasts as long is
    stable.
*/

/*!
    \property pellix::extras::PKeywordConnection::handshakeTimeout
    \brief how long one attempt may take in milliseconds, from the first packet to the end of the
    opening handshake, TLS included. The default is 10000; less than 1 is refused with a warning.
*/

/*!
    \property pellix::extras::PKeywordConnection::token
    \brief a bearer token, which is sent as header \c Authorization. Empty by default. An address
    with a user or a password has those sent instead.
*/

/*!
    \property pellix::extras::PKeywordConnection::headers
    \brief more headers of the opening handshake, by their names. They count as credentials. Those
    of the handshake itself, such as \c Host, cannot be set.
*/

/*!
    \property pellix::extras::PKeywordConnection::allowPlainCredentials
    \brief whether credentials are sent over ws:// as well, where anybody on the way can read them.
    The default is \c false: such an address cannot be used.
*/

/*!
    \property pellix::extras::PKeywordConnection::caFile
    \brief a PEM file with the authorities to trust, and nobody else: a path, or a file: or qrc:
    URL. Empty by default, for the authorities of the system.

    It holds for this connection alone. The files are read at each attempt, so that they can be
    replaced at any time; what is wrong with them is in reason. Addresses without TLS do not use
    them.
*/

/*!
    \property pellix::extras::PKeywordConnection::certificateFile
    \brief a PEM file with the certificate by which the client says who it is, followed by those of
    its authorities, if they are needed. It goes with keyFile.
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
    \brief what the connection does.
*/

/*!
    \property pellix::extras::PKeywordConnection::address
    \brief the address that is connected, or was tried last, with \c *** for each secret in it.
    Empty before the first attempt.
*/

/*!
    \property pellix::extras::PKeywordConnection::reason
    \brief why there is no connection to address, in words: the last error, or code and reason by
    which the server closed. Empty while connected, before the first failure, and while another
    address is tried.

    It may quote the server, so show it as plain text.
*/

/*!
    \property pellix::extras::PKeywordConnection::retryIn
    \brief the time until the next attempt in milliseconds, while the state is Waiting, and 0
    otherwise. It counts down to whole seconds.
*/

/*!
    Constructs a connection without addresses. \a parent owns it, if given.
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
    Destroys the connection, after telling the server. Its subscribers are detached.
*/
PKeywordConnection::~PKeywordConnection()
{
    // Closing must not call back into an object that is half gone.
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
    Opens the connection now: enables it, or ends the pause between two attempts. One that is open,
    or about to be, stays as it is.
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
    Closes the connection, and does not open it again: disables it.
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

    Sends \a data as one text message. Always returns \c true, also when there is no connection and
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
        qmlWarning(this) << name << " has to be 1 ms or more, and is not changed to "
                         << milliseconds;
        return;
    }
    if (*setting == milliseconds)
        return;
    *setting = milliseconds;
    Q_EMIT(this->*changed)();
}

// Begins anew with the present settings.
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
            tlsConfiguration({localFile(d->files.authorities), localFile(d->files.certificate),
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
        d->awaitsPong = false; // it lives, however much is on its way before the pong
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

// After a refused handshake QWebSocket may keep the connection below for as long as the server.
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
        d->socket->abort(); // nobody is there to close in order with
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

// The last step of each change: handlers may begin the next one, or delete the connection. What an
// inner call has told, the outer one does not tell again.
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
