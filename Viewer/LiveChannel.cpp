/*
 * Feeds packets from TCP clients to the handler without threads of its own. Socket signals do no
 * reading themselves: they lead to scheduleTurn, which queues one serveTurn on the event loop, and
 * that calls serve for each client in the list. Bytes go from the socket into the client's
 * LivePacketStream, come out as whole packets, are parsed and handed on. A false from serve is
 * what removes a client.
 */
#include "LiveChannel.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include <variant>

namespace {

// Qt stops reading a client's socket when this much waits in its buffer, so that a client that sends
// faster than the viewer takes is held back by TCP rather than by the viewer's memory.
constexpr qint64 socketBufferBytes = qint64(4) << 20;
// Problems said per client; a client that sends nothing but garbage fills no log.
constexpr int noticesPerClient = 5;

} // namespace

// The channel's list owns each Client, and the Client owns its socket, so erasing the entry
// deletes the connection.
struct LiveChannel::Client {
    std::unique_ptr<QTcpSocket> socket;
    QString name;
    LivePacketStream stream;
    int notices = 0;
};

bool splitListenAddress(const QString& address, QString& host, quint16& port) {
    // The last colon separates the port, so "[::1]:7000" gives host "::1" and port 7000. An empty
    // host, an empty port or one above 65535 is refused.
    const int colon = address.lastIndexOf(':');
    if (colon <= 0) return false;
    bool number = false;
    const uint value = address.mid(colon + 1).toUInt(&number);
    if (!number || value > 65535) return false;
    host = address.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    port = static_cast<quint16>(value);
    return !host.isEmpty();
}

LiveChannel::LiveChannel(PacketHandler packetHandler, NoticeHandler noticeHandler, QObject* parent)
    : QObject(parent), handlePacket(std::move(packetHandler)), say(std::move(noticeHandler)) {
    connect(&server, &QTcpServer::newConnection, this, &LiveChannel::accept);
}

LiveChannel::~LiveChannel() {
    // Closing a socket can emit disconnected, which must not reach scheduleTurn while the
    // channel's members are being destroyed.
    for (const auto& client : clients)
        client->socket->disconnect(this);
}

bool LiveChannel::listen(const QString& address) {
    QString host;
    quint16 wanted = 0;
    if (!splitListenAddress(address, host, wanted)) {
        say(QStringLiteral("Live channel: '%1' is not HOST:PORT; not listening").arg(address));
        return false;
    }
    QHostAddress hostAddress(host);
    if (hostAddress.isNull()) {
        // Only a host that is no literal address is looked up; fromName blocks until the answer is
        // there, and the first address is used.
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.addresses().isEmpty()) {
            say(QStringLiteral("Live channel: cannot find the address of '%1'; not listening").arg(host));
            return false;
        }
        hostAddress = info.addresses().front();
    }
    if (!server.listen(hostAddress, wanted)) {
        say(QStringLiteral("Live channel: cannot listen on %1 (%2); not listening").arg(address, server.errorString()));
        return false;
    }
    // The server's own port is reported, since a wanted port of 0 is replaced by the one the
    // system chose.
    const QString where = QStringLiteral("%1:%2").arg(host).arg(server.serverPort());
    say(hostAddress.isLoopback()
            ? QStringLiteral("Live channel: listening on %1").arg(where)
            : QStringLiteral("Live channel: listening on %1, open to other machines").arg(where));
    return true;
}

void LiveChannel::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->socket.reset(socket);
        // The server is the parent of its pending sockets; clearing that leaves the unique_ptr as
        // sole owner.
        socket->setParent(nullptr);
        client->name = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (static_cast<int>(clients.size()) >= maxClients) {
            say(QStringLiteral("Live channel: %1 turned away, %2 clients are connected")
                    .arg(client->name)
                    .arg(maxClients));
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(socketBufferBytes);
        connect(socket, &QTcpSocket::readyRead, this, &LiveChannel::scheduleTurn);
        connect(socket, &QTcpSocket::disconnected, this, &LiveChannel::scheduleTurn);
        clients.push_back(std::move(client));
        // Bytes may have arrived before readyRead was connected, so a first turn is asked for
        // without waiting for a signal.
        scheduleTurn();
    }
}

void LiveChannel::scheduleTurn() {
    // Many signals before the next turn collapse into one queued call.
    if (turnScheduled) return;
    turnScheduled = true;
    QTimer::singleShot(0, this, &LiveChannel::serveTurn);
}

void LiveChannel::notice(Client& client, const QString& text) {
    if (client.notices < noticesPerClient) say(QStringLiteral("Live channel: %1: %2").arg(client.name, text));
    // The counter passes the limit's value once, so the closing line is said once, right after the
    // fifth problem.
    if (++client.notices == noticesPerClient) say(QStringLiteral("Live channel: %1: further problems are not said").arg(client.name));
}

bool LiveChannel::serve(Client& client) {
    QTcpSocket& socket = *client.socket;
    // With 1 MiB a turn, a full 4 MiB socket buffer takes four turns to empty.
    qint64 budget = bytesPerTurn;
    char chunk[64 * 1024];
    while (budget > 0) {
        const qint64 read = socket.read(chunk, std::min<qint64>(budget, sizeof chunk));
        if (read <= 0) break;
        client.stream.append(reinterpret_cast<const std::uint8_t*>(chunk), static_cast<std::size_t>(read));
        budget -= read;
    }
    // Two levels of errors: one thrown while parsing costs that packet and the loop goes on, but
    // one from takePacket means the packet boundaries are lost, so the client goes.
    try {
        for (std::vector<std::uint8_t> bytes = client.stream.takePacket(); !bytes.empty();
             bytes = client.stream.takePacket()) {
            try {
                LivePacket packet = parseLivePacket(bytes.data(), bytes.size());
                // Frees the raw bytes before the handler runs, so that a large packet is not held
                // twice; the parsed packet must not point into them.
                bytes.clear();
                bytes.shrink_to_fit();
                // Counted before the move below, which may empty the packet.
                if (const auto* update = std::get_if<LiveUpdateImage>(&packet))
                    bytesTaken += static_cast<qint64>(update->values.size() * sizeof(float));
                handlePacket(std::move(packet));
            } catch (const LivePacketError& error) {
                notice(client, QString::fromStdString(error.what()));
            } catch (const std::bad_alloc&) {
                notice(client, QStringLiteral("not enough memory for its packet"));
            }
        }
    } catch (const LivePacketError& error) {
        notice(client, QString::fromStdString(error.what()) + QStringLiteral("; disconnected"));
        return false;
    }
    // A closed socket can still hold unread bytes, so the client stays until later turns have read
    // them all.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
        if (client.stream.pendingBytes() > 0)
            notice(client, QStringLiteral("disconnected inside a packet; its %1 bytes are dropped")
                               .arg(client.stream.pendingBytes()));
        return false;
    }
    return true;
}

void LiveChannel::serveTurn() {
    // Cleared first, so that a signal during this turn can queue the next one.
    turnScheduled = false;
    // One turn for every client, each bounded; a client removed from the list is closed at once.
    for (std::size_t i = 0; i < clients.size();) {
        if (serve(*clients[i])) {
            ++i;
            continue;
        }
        // Disconnected before abort, whose own disconnected signal would queue a needless turn.
        // The index stays, as erase moves the next client into it.
        clients[i]->socket->disconnect(this);
        clients[i]->socket->abort();
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // No new readyRead comes for bytes already waiting, so what the budget left over needs another
    // turn.
    for (const auto& client : clients)
        if (client->socket->bytesAvailable() > 0) scheduleTurn();
}
