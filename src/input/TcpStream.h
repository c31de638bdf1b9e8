#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace lido {

// A non-blocking TCP connection to a numeric address, driven by the event
// loop. Every signal comes from the event loop, never from inside a call.
// Reading takes at most the read buffer's size from the kernel at a time and
// waits while that much is unread; writes are queued and flushed as the
// kernel takes them.
//
// (Our own rather than Qt Network's socket: that library, with the Kerberos
// and proxy libraries it brings, costs more memory and start-up time than the
// one loopback connection the application makes is worth.)
class TcpStream : public QObject {
    Q_OBJECT
public:
    explicit TcpStream(QObject* parent = nullptr);
    ~TcpStream() override;

    // Starts connecting to a numeric IPv4 or IPv6 address; ends in
    // connected() or errorOccurred(). A host name is an error: nothing here
    // looks names up.
    void connectToHost(const QString& address, quint16 port);
    // Flushes what waits to be written, then closes; disconnected() follows.
    void disconnectFromHost();
    // Closes at once, dropping unwritten bytes, with no signal.
    void abort();

    bool isConnected() const { return state_ == State::connected; }
    qint64 write(QByteArrayView bytes);
    QByteArray read(qint64 maxBytes);
    qint64 bytesAvailable() const { return readBuffer_.size(); }
    qint64 bytesToWrite() const { return writeBuffer_.size(); }
    // 0 reads whatever the kernel has; otherwise at most this much waits unread.
    void setReadBufferSize(qint64 bytes) { readLimit_ = bytes; }
    qint64 readBufferSize() const { return readLimit_; }
    // The kernel's send buffer, in bytes; false where the socket is not open.
    bool setSendBufferSize(int bytes);
    QString errorString() const { return error_; }

signals:
    void connected();
    void readyRead();
    void bytesWritten(qint64 bytes);
    // The connection ended: the peer closed it, or it broke (after errorOccurred).
    void disconnected();
    // Connecting failed or the connection broke; the stream is closed by then.
    void errorOccurred();

private:
    enum class State { unconnected, connecting, connected, closing };

    void onReadable();
    void onWritable();
    void finishConnect();
    void flush();
    void fail(int error);
    void closeSocket();
    void watchWrites(bool on);
    void later(void (TcpStream::*signal)());

    int fd_ = -1;
    State state_ = State::unconnected;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray readBuffer_;
    QByteArray writeBuffer_;
    qint64 readLimit_ = 0;
    QString error_;
    // Counts connections and aborts, so a queued signal of an earlier one is dropped.
    quint64 attempt_ = 0;
};

}  // namespace lido
