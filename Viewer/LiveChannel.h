#pragma once

#include "LivePacket.h"

#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

// The TCP side of the live image channel: accepts renderers' connections, cuts what they send into
// packets and hands each to the handler, on the GUI thread. Clients are served in turns, each turn
// reading a bounded number of bytes from every client, so that no client holds up the others or the
// frames. A client that breaks the framing is disconnected; one bad packet is said and skipped; a client
// that disconnects loses only its unfinished packet.
class LiveChannel : public QObject {
    Q_OBJECT

public:
    using PacketHandler = std::function<void(LivePacket&&)>;
    using NoticeHandler = std::function<void(const QString&)>;
    // Bytes read from one client in one turn of the event loop.
    static constexpr qint64 bytesPerTurn = qint64(1) << 20;
    static constexpr int maxClients = 64;

    LiveChannel(PacketHandler packetHandler, NoticeHandler noticeHandler, QObject* parent = nullptr);
    ~LiveChannel() override;

    // Listens at "HOST:PORT" (an address or a name such as localhost; port 0: any free port). Says where
    // through the notice handler, or why not (the port in use by another program...); returns whether
    // it listens.
    bool listen(const QString& address);
    quint16 port() const { return server.serverPort(); }
    int clientCount() const { return static_cast<int>(clients.size()); }
    // Float values of updates accepted, in bytes, since the start.
    qint64 acceptedBytes() const { return bytesTaken; }

private:
    struct Client;
    void accept();
    void scheduleTurn();
    void serveTurn();
    // Reads a turn's bytes of one client and handles the packets they complete; false when the client
    // is to be dropped.
    bool serve(Client& client);
    void notice(Client& client, const QString& text);

    QTcpServer server;
    PacketHandler handlePacket;
    NoticeHandler say;
    std::vector<std::unique_ptr<Client>> clients;
    bool turnScheduled = false;
    qint64 bytesTaken = 0;
};

// Splits "HOST:PORT" (the host in brackets for an IPv6 address); false when it is not of that form.
bool splitListenAddress(const QString& address, QString& host, quint16& port);
