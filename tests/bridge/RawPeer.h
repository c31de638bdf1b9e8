#pragma once

// A hostile peer of the bridge on loopback, written with plain sockets so it
// can do what no well-behaved WebSocket client does: never read, flood,
// send odd handshakes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RawPeer {
public:
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }

    // receiveBuffer > 0 shrinks the kernel's receive buffer, so a peer that
    // never reads stops taking data at once.
    bool connectTo(quint16 port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    static QByteArray handshake(const QByteArray& extraHeaders = {}) {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               extraHeaders + "\r\n";
    }

    bool sendAll(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    // Reads until the end of the HTTP response head or the time is up.
    QByteArray readResponseHead(int timeoutMs = 5000) {
        QByteArray head;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!head.contains("\r\n\r\n") && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char byte;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n <= 0) break;
            head += byte;
        }
        return head;
    }

    // A client's ping: masked, with a full 125-byte payload.
    static QByteArray pingFrame() {
        QByteArray frame;
        frame += char(0x89);
        frame += char(0x80 | 125);
        frame += QByteArray("\x01\x02\x03\x04", 4);
        frame += QByteArray(125, 'p');
        return frame;
    }

    // Writes without blocking; false once the bridge has closed the connection.
    bool trySend(const QByteArray& bytes, qsizetype* written = nullptr) {
        const ssize_t n = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (written && n > 0) *written += n;
        return n >= 0;
    }

    // True when the bridge has closed its side (a close frame may come first;
    // what is read is thrown away). Reading lets a reset be seen.
    bool closedByPeer() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Resident memory of a process in MiB, from /proc.
inline double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}
