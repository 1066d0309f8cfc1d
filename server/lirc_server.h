// LircServer: serves the programs that take remote-control buttons from the Linux infrared
// daemon's socket or its Windows counterpart's TCP port. It listens where [Server] says (a TCP port
// on 127.0.0.1, a local socket on Linux), sends every button and repeat line to every connected
// client and answers their commands (server/lirc_protocol.h).
//
// Everything runs on the window thread: the backend hands socket events to it from the message
// pump, and nothing here ever waits. A client that does not read costs a bounded amount of memory:
// what its connection does not take waits in its queue, further broadcast lines are dropped (a line
// is never cut) once kLineQueueLimit bytes wait for it, and once those it has missed and those
// still queued pass kQueueLimit it is disconnected. At most kMaxClients clients; a further one is
// closed at once, as is one of another user. An idle client costs nothing: no timer, no polling.
//
// A reply goes out whole however long it is. The one reply whose length has no bound of its own,
// the list of the buttons (up to 32 767 lines, near 1 MiB with names of a dozen letters), is not
// made at once: its lines are made a few KiB at a time as the connection takes them, from the table
// the reply began with (a reload meanwhile does not change a reply half sent). So the list waits in
// the queue as a few KiB and counts against the limits as such: a client that reads gets all of it,
// one that does not holds as much memory as with any other reply and is dropped as before once
// lines pile up behind it. Holding the whole reply instead would cost up to 64 such copies, and
// exempting replies from the limit would let a client that asks and never reads make the program
// hold any amount.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_sockets.h"
#include "platform/text_codec.h"
#include "recognition/button_event.h"
#include "recognition/recognition_state.h"
#include "server/lirc_protocol.h"
#include "server/server_settings.h"

namespace irdesk {

class LircServer {
 public:
  static constexpr size_t kMaxClients = 64;
  static constexpr size_t kQueueLimit = 64 * 1024;
  static constexpr size_t kLineQueueLimit = 16 * 1024;  // lines wait up to this, then are dropped
  static constexpr uint32_t kReadChunk = 4096;
  static constexpr int kReadsPerEvent = 16;      // a client that sends without pause cannot hold the thread
  static constexpr size_t kListingPiece = 4096;  // the list of the buttons is made this much at a time

  // Appends a line to the program's log.
  using LogLine = std::function<void(const Text& line)>;

  // Serves through sockets; text converts the local socket's path; log takes what the server has
  // to tell (a listener that cannot be opened).
  LircServer(ServerSettings settings, LocalSockets& sockets, TextCodec& text, LogLine log);
  ~LircServer();
  LircServer(const LircServer&) = delete;
  LircServer& operator=(const LircServer&) = delete;

  // Opens the listeners the settings ask for and takes the buttons to list from state's table.
  // Each listener that cannot be opened (or a Tcp= that is no port) is told in the log, and the
  // others serve all the same.
  void Start(const RecognitionState& state);
  // Closes every client and listener. Safe to call again.
  void Stop();

  // Sends the line of the button (its code, its count: 0 for the press, then the repeats, and its
  // name) to every client. A button without a name sends nothing.
  void BroadcastButton(const ButtonEvent& button);
  // The settings have been read again: takes the buttons anew from state and tells every client
  // to read its configuration again (the SIGHUP packet).
  void SettingsReloaded(const RecognitionState& state);

  size_t ClientCount() const { return clients_.size(); }
  size_t ListenerCount() const { return listeners_.size(); }

 private:
  using Buttons = ButtonList;
  // What waits for a client's connection, in order: bytes, and after them, when listing is set,
  // the data lines of listing's buttons from next on and the reply's end, made as they go out.
  struct Waiting {
    std::string bytes;
    std::shared_ptr<const Buttons> listing;
    size_t next = 0;
  };
  struct Client {
    CommandInput input;
    std::deque<Waiting> queue;  // given to the client, not yet taken by its connection
    size_t queued = 0;          // bytes in queue (the lines of a listing once they are made)
    size_t missed = 0;          // bytes of lines dropped since it last took anything
  };

  void TakeButtons(const RecognitionState& state);
  void OnSocket(Handle socket, uint32_t events);
  void AcceptAll(Handle listener);
  // Each returns false when the client has been closed.
  bool ReadCommands(Handle socket, Client& client);
  bool Flush(Handle socket, Client& client);
  bool Queue(Handle socket, Client& client, std::string_view bytes, bool droppable);
  // Queues a reply: its text, and after it the list of the buttons when it is one.
  bool QueueReply(Handle socket, Client& client, Answer reply);
  // Makes the next piece of the listing at the head of queue (the lines, then the reply's end).
  static void MakeListing(Client& client);
  void Close(Handle socket);
  void Report(const Text& what);

  ServerSettings settings_;
  LocalSockets& sockets_;
  TextCodec& text_;
  LogLine log_;
  std::string remote_;
  std::shared_ptr<const Buttons> buttons_ = std::make_shared<const Buttons>();
  std::vector<Handle> listeners_;
  std::map<Handle, Client> clients_;
};

}  // namespace irdesk
