/*
 * Runs one non-blocking TCP socket on the Qt event loop with two socket notifiers: the write
 * notifier first reports how connect() ended and later drains the write buffer, and the read
 * notifier fills the read buffer up to its limit. State moves from unconnected to connecting to
 * connected, then to closing while a graceful close waits for queued bytes to drain. closeSocket()
 * returns to unconnected from any state and empties both buffers. Signals raised from inside a
 * public call go through later(), so they arrive from the event loop and are dropped if abort() or
 * a new connection came in between.
 */
#include "input/TcpStream.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lido {

namespace {

// Common errno values get fixed English texts; any other falls back to the C library's message.
QString errorText(int error) {
    switch (error) {
    case ECONNREFUSED: return QStringLiteral("Connection refused");
    case ECONNRESET:
    case EPIPE: return QStringLiteral("The remote host closed the connection");
    case ETIMEDOUT: return QStringLiteral("Connection timed out");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Stops watching now and deletes from the event loop: the notifier may be
// the one whose signal is being delivered.
void drop(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

}  // namespace

TcpStream::TcpStream(QObject* parent) : QObject(parent) {}

TcpStream::~TcpStream() { closeSocket(); }

void TcpStream::connectToHost(const QString& address, quint16 port) {
    // abort() comes first, so an earlier socket closes and any signal it queued becomes stale.
    abort();
    addrinfo hints{};
    // The numeric flags keep getaddrinfo from doing any name lookup, so a host name fails here as
    // "Host not found".
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.toLatin1().constData(), QByteArray::number(port).constData(), &hints, &found) != 0 || !found) {
        error_ = QStringLiteral("Host not found");
        later(&TcpStream::errorOccurred);
        return;
    }
    // Only the first address getaddrinfo returns is tried.
    fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int connectResult = fd_ < 0 ? -1 : ::connect(fd_, found->ai_addr, found->ai_addrlen);
    // errno is saved at once, before freeaddrinfo or closeSocket can change it; when socket()
    // itself failed, it holds that failure.
    const int error = errno;
    freeaddrinfo(found);
    // A non-blocking connect normally returns EINPROGRESS; any other failure ends the attempt here
    // and is reported through the event loop.
    if (connectResult != 0 && error != EINPROGRESS) {
        closeSocket();
        error_ = errorText(error);
        later(&TcpStream::errorOccurred);
        return;
    }
    // Connected or not, the socket turns writable when the outcome is known.
    state_ = State::connecting;
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &TcpStream::onWritable);
}

void TcpStream::disconnectFromHost() {
    if (state_ == State::unconnected || state_ == State::closing) return;
    // With bytes still queued the close is deferred: flush() closes and emits disconnected() once
    // the buffer drains, and reading stops meanwhile. Otherwise, including while still connecting,
    // the socket closes at once.
    if (state_ == State::connected && !writeBuffer_.isEmpty()) {
        state_ = State::closing;
        if (readNotifier_) readNotifier_->setEnabled(false);
        return;
    }
    closeSocket();
    later(&TcpStream::disconnected);
}

void TcpStream::abort() {
    // Bumping the counter drops every signal later() has queued but not yet delivered.
    ++attempt_;
    closeSocket();
}

qint64 TcpStream::write(QByteArrayView bytes) {
    // Bytes written while connecting wait in the buffer until finishConnect() starts flushing; a
    // closing or unconnected stream refuses them with -1.
    if (state_ != State::connecting && state_ != State::connected) return -1;
    writeBuffer_.append(bytes);
    if (state_ == State::connected) watchWrites(true);
    return bytes.size();
}

QByteArray TcpStream::read(qint64 maxBytes) {
    const qint64 n = std::min<qint64>(maxBytes, readBuffer_.size());
    QByteArray taken = readBuffer_.first(n);
    readBuffer_.remove(0, n);
    // onReadable() turns reading off when the buffer is full, so taking bytes turns it back on.
    if (readNotifier_ && state_ == State::connected) readNotifier_->setEnabled(true);
    return taken;
}

bool TcpStream::setSendBufferSize(int bytes) {
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

void TcpStream::onReadable() {
    if (state_ != State::connected) return;
    // Room is what the limit leaves free, e.g. a limit of 4096 with 1000 unread gives 3096; with
    // no limit each read asks for up to 65536 bytes.
    const qint64 room = readLimit_ > 0 ? readLimit_ - readBuffer_.size() : 65536;
    if (room <= 0) {
        // Full: the kernel holds the rest until some is read.
        readNotifier_->setEnabled(false);
        return;
    }
    const qsizetype had = readBuffer_.size();
    // The buffer grows by the room, recv writes in place, and the resize after it keeps only what
    // arrived.
    readBuffer_.resize(had + room);
    const ssize_t n = ::recv(fd_, readBuffer_.data() + had, static_cast<size_t>(room), 0);
    const int error = errno;
    readBuffer_.resize(had + std::max<ssize_t>(n, 0));
    if (n > 0) {
        emit readyRead();
    } else if (n == 0) {
        // A zero-byte read is the peer's orderly close: errorString() gets a text, but only
        // disconnected() is emitted.
        error_ = QStringLiteral("The remote host closed the connection");
        closeSocket();
        emit disconnected();
    } else if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        // EAGAIN, EWOULDBLOCK and EINTR just wait for the next notification; any other error
        // closes the stream.
        fail(error);
    }
}

void TcpStream::onWritable() {
    if (state_ == State::connecting) finishConnect();
    else flush();
}

void TcpStream::finishConnect() {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect; if reading it fails, that failure
    // counts as the outcome.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // Still pending: the next writable notification tries again.
    if (error == EINPROGRESS || error == EALREADY) return;
    if (error != 0) {
        fail(error);
        return;
    }
    state_ = State::connected;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &TcpStream::onReadable);
    // The write notifier stays, enabled only if bytes were queued while connecting.
    watchWrites(!writeBuffer_.isEmpty());
    emit connected();
}

void TcpStream::flush() {
    qint64 written = 0;
    while (!writeBuffer_.isEmpty()) {
        // MSG_NOSIGNAL makes a vanished peer show up as EPIPE instead of a signal to the process.
        const ssize_t n = ::send(fd_, writeBuffer_.constData(), static_cast<size_t>(writeBuffer_.size()), MSG_NOSIGNAL);
        if (n > 0) {
            writeBuffer_.remove(0, n);
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A send() returning 0 with bytes left is treated as a broken pipe.
        fail(n < 0 ? errno : EPIPE);
        return;
    }
    watchWrites(!writeBuffer_.isEmpty());
    const bool drained = writeBuffer_.isEmpty();
    if (written > 0) {
        // A slot for bytesWritten() may delete the stream, so the pointer is checked before
        // members are touched again.
        QPointer<TcpStream> self(this);
        emit bytesWritten(written);
        if (!self) return;
    }
    // A graceful disconnectFromHost() finishes here once the last byte has gone.
    if (drained && state_ == State::closing) {
        closeSocket();
        emit disconnected();
    }
}

void TcpStream::fail(int error) {
    // Taken before closeSocket() resets the state: disconnected() is owed only to a connection
    // that had been established.
    const bool wasConnected = state_ == State::connected || state_ == State::closing;
    error_ = errorText(error);
    closeSocket();
    QPointer<TcpStream> self(this);
    emit errorOccurred();
    // Skipped when a slot for errorOccurred() deleted the stream or left it in another state, e.g.
    // by connecting again.
    if (self && wasConnected && state_ == State::unconnected) emit disconnected();
}

void TcpStream::watchWrites(bool on) {
    if (writeNotifier_) {
        writeNotifier_->setEnabled(on);
    } else if (on && fd_ >= 0) {
        // A stream without a write notifier gets one created here.
        writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &TcpStream::onWritable);
    }
}

void TcpStream::later(void (TcpStream::*signal)()) {
    // The attempt number at queuing time; if abort() or a reconnect changed it before delivery,
    // the signal is dropped.
    const quint64 attempt = attempt_;
    QMetaObject::invokeMethod(this, [this, attempt, signal] {
        if (attempt == attempt_) emit(this->*signal)();
    }, Qt::QueuedConnection);
}

void TcpStream::closeSocket() {
    // Notifiers go through deleteLater and both buffers are cleared, so unread and unwritten bytes
    // are lost.
    drop(readNotifier_);
    drop(writeNotifier_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::unconnected;
    readBuffer_.clear();
    writeBuffer_.clear();
}

}  // namespace lido
