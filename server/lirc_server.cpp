#include "server/lirc_server.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "settings/number_scan.h"

namespace irdesk {
namespace {
constexpr int32_t kHighestPort = 65535;
constexpr int kAcceptsPerEvent = 64;
}  // namespace

LircServer::LircServer(ServerSettings settings, LocalSockets& sockets, TextCodec& text, LogLine log)
    : settings_(std::move(settings)),
      sockets_(sockets),
      text_(text),
      log_(std::move(log)),
      remote_(ProtocolName(settings_.remote)) {}

LircServer::~LircServer() { Stop(); }

void LircServer::Report(const Text& what) {
  if (log_) log_(u" Server: " + what + u"\r\n");
}

void LircServer::Start(const RecognitionState& state) {
  TakeButtons(state);
  SocketHandler handler = [this](Handle socket, uint32_t events) { OnSocket(socket, events); };
  if (!settings_.tcpNoPort.empty()) {
    Report(u"Tcp=" + settings_.tcpNoPort + u" is no port (1 to 65535).");
  } else if (settings_.tcpPort != 0) {
    if (settings_.tcpPort < 1 || settings_.tcpPort > kHighestPort) {
      Report(u"Tcp=" + DecimalText(settings_.tcpPort) + u" is no port (1 to 65535).");
    } else if (Handle listener = sockets_.ListenOnLoopbackPort(static_cast<uint16_t>(settings_.tcpPort), handler)) {
      listeners_.push_back(listener);
    } else {
      Report(u"cannot listen on 127.0.0.1:" + DecimalText(settings_.tcpPort) + u".");
    }
  }
  if (settings_.localSocket) {
    std::string path;
    std::string where;
    if (!text_.ToAnsi(settings_.path, path)) {
      Report(u"cannot listen on the socket " + settings_.path + u".");
    } else if (Handle listener = sockets_.ListenOnLocalSocket(path, handler, &where)) {
      listeners_.push_back(listener);
    } else {
      Report(u"cannot listen on the socket " + text_.FromAnsi(where) + u".");
    }
  }
}

void LircServer::Stop() {
  while (!clients_.empty()) Close(clients_.begin()->first);
  for (Handle listener : std::exchange(listeners_, {})) sockets_.CloseSocket(listener);
}

void LircServer::TakeButtons(const RecognitionState& state) {
  // A new table, not a change of the old one: a listing half sent goes on with the one it began with.
  buttons_ = std::make_shared<const Buttons>(state.CodeTable, state.IndexByBits);
}

void LircServer::BroadcastButton(const ButtonEvent& button) {
  if (clients_.empty()) return;
  if (button.Name().empty()) return;  // a line without a name would shift every field behind it
  const std::string line = ButtonLine(ButtonCode(button.Bits()), button.count, ProtocolName(button.Name()), remote_);
  // One line for all, no list of the clients: Queue closes at most the client it is given, so the
  // next one is taken before it runs.
  for (auto client = clients_.begin(); client != clients_.end();) {
    const auto next = std::next(client);
    Queue(client->first, client->second, line, true);
    client = next;
  }
}

void LircServer::SettingsReloaded(const RecognitionState& state) {
  TakeButtons(state);
  const std::string packet = SighupPacket();
  std::vector<Handle> sockets;
  for (const auto& entryOfClient : clients_) sockets.push_back(entryOfClient.first);
  for (Handle socket : sockets) {
    auto client = clients_.find(socket);
    // Not droppable: the packet is queued even beyond kLineQueueLimit, and only kQueueLimit can
    // stop it, by closing the client.
    if (client != clients_.end()) Queue(socket, client->second, packet, false);
  }
}

void LircServer::OnSocket(Handle socket, uint32_t events) {
  // A listener is not in clients_, so this must be handled before the lookup below.
  if ((events & kSocketAcceptable) != 0) {
    AcceptAll(socket);
    return;
  }
  auto client = clients_.find(socket);
  // An event for a socket that is no longer a client is ignored.
  if (client == clients_.end()) return;
  // Flushing first makes room before new replies are queued. If it closed the client,
  // client->second is gone and reading must not follow.
  if ((events & kSocketWritable) != 0 && !Flush(socket, client->second)) return;
  if ((events & kSocketReadable) != 0) ReadCommands(socket, client->second);
}

void LircServer::AcceptAll(Handle listener) {
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    PeerUser peer = PeerUser::kOther;
    const Handle socket = sockets_.AcceptConnection(listener, &peer);
    if (socket == 0) return;
    if (peer == PeerUser::kOther || clients_.size() >= kMaxClients) {
      sockets_.CloseSocket(socket);  // refused: another user's, or one too many
      continue;
    }
    clients_[socket];
  }
}

bool LircServer::ReadCommands(Handle socket, Client& client) {
  uint8_t buffer[kReadChunk];
  std::vector<std::string> lines;
  for (int i = 0; i < kReadsPerEvent; ++i) {
    const int32_t got = sockets_.ReceiveFromSocket(socket, buffer, kReadChunk);
    if (got == 0) break;
    // Ended: a line begun and never finished goes with the client.
    if (got < 0 ||
        !client.input.Feed(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got)), lines)) {
      Close(socket);
      return false;
    }
    for (const std::string& line : lines) {
      Answer reply = AnswerInParts(line, remote_, *buttons_);
      if (!reply.text.empty() && !QueueReply(socket, client, std::move(reply))) return false;
    }
    lines.clear();
  }
  return true;
}

bool LircServer::Queue(Handle socket, Client& client, std::string_view bytes, bool droppable) {
  if (droppable && client.queued + bytes.size() > kLineQueueLimit) {
    // The client is that far behind: this line is dropped for it.
    client.missed += bytes.size();
    if (client.missed + client.queued > kQueueLimit) {
      Close(socket);
      return false;
    }
    return true;
  }
  if (client.queue.empty()) {
    // Nothing waits before it: straight to the connection, and only what it does not take is kept
    // (a line costs no copy of its own for a client that reads).
    const int32_t sent = sockets_.SendToSocket(socket, reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<uint32_t>(bytes.size()));
    if (sent < 0) {
      Close(socket);
      return false;
    }
    if (sent > 0) client.missed = 0;  // it reads
    bytes.remove_prefix(static_cast<size_t>(sent));
    if (bytes.empty()) return true;
    // The connection is full: the rest waits for the backend to tell of room.
    client.queue.emplace_back();
    client.queue.back().bytes.assign(bytes);
    client.queued += bytes.size();
    if (client.queued > kQueueLimit) {
      Close(socket);
      return false;
    }
    return true;
  }
  if (client.queue.back().listing) client.queue.emplace_back();
  client.queue.back().bytes += bytes;
  client.queued += bytes.size();
  if (client.queued > kQueueLimit) {
    Close(socket);  // it asks and asks but never reads
    return false;
  }
  return Flush(socket, client);
}

bool LircServer::QueueReply(Handle socket, Client& client, Answer reply) {
  if (!reply.listsButtons) return Queue(socket, client, reply.text, false);
  // The packet's head now, its lines as they go out: counted as they are made.
  client.queued += reply.text.size();
  client.queue.push_back({std::move(reply.text), buttons_, 0});
  if (client.queued > kQueueLimit) {
    Close(socket);
    return false;
  }
  return Flush(socket, client);
}

void LircServer::MakeListing(Client& client) {
  Waiting& head = client.queue.front();
  const size_t before = head.bytes.size();
  while (head.next < head.listing->size() && head.bytes.size() < kListingPiece) {
    head.bytes += ListedLine((*head.listing)[head.next++]);
  }
  if (head.next == head.listing->size() && head.bytes.size() < kListingPiece) {
    head.bytes += kReplyEnd;
    head.listing.reset();
  }
  client.queued += head.bytes.size() - before;
}

bool LircServer::Flush(Handle socket, Client& client) {
  bool took = false;
  while (!client.queue.empty()) {
    Waiting& head = client.queue.front();
    if (head.bytes.empty()) {
      if (!head.listing) {
        client.queue.pop_front();
        continue;
      }
      MakeListing(client);
    }
    const int32_t sent = sockets_.SendToSocket(socket, reinterpret_cast<const uint8_t*>(head.bytes.data()),
                                               static_cast<uint32_t>(head.bytes.size()));
    if (sent < 0) {
      Close(socket);
      return false;
    }
    if (sent == 0) break;  // full: the rest goes once the backend tells of room
    head.bytes.erase(0, static_cast<size_t>(sent));
    client.queued -= static_cast<size_t>(sent);
    took = true;
  }
  if (took) client.missed = 0;  // it reads
  return true;
}

void LircServer::Close(Handle socket) {
  sockets_.CloseSocket(socket);
  clients_.erase(socket);
}

}  // namespace irdesk
