/*
 * Carries method calls to accessible applications over D-Bus and decodes the replies into plain
 * optional values. Bus keeps a session bus connection, which serves to find the accessibility bus,
 * the accessibility bus connection itself, and a link per application with an optional private
 * peer connection. Messages built by method() or the propGet family go to Bus::run(), which sends
 * a batch, consumes the messages and fills in a status and a reply for the read functions. An
 * application that misses a deadline is marked stalled, and later batches skip it until a Ping
 * over the bus is answered. connect() has to succeed before applications can be reached.
 */
#include "platform/linux/atspi_dbus.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace db::atspi {

namespace {

// The bus name that registryAnswers() pings and whose root object lists the applications.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
// How long an application may take to answer the peer address asked
// between requests (a browser's first client costs it seconds).
constexpr int kPeerAskMs = 30000;

// A reply to a call that must not take long (bus daemon, registry).
Reply blockingCall(DBusConnection* c, DBusMessage* msg, double timeout) {
  // The message is consumed on this path too, so callers hand it over and forget it whether or not
  // there is a connection.
  if (!c || !msg) {
    if (msg) dbus_message_unref(msg);
    return nullptr;
  }
  // libdbus turns an error reply into a null return plus this error. The error is discarded, so
  // callers see null for a refusal and for a time-out alike. The timeout is in seconds: 1.5
  // becomes 1500 ms.
  DBusError err;
  dbus_error_init(&err);
  Reply r{dbus_connection_send_with_reply_and_block(c, msg, static_cast<int>(timeout * 1000), &err)};
  dbus_message_unref(msg);
  dbus_error_free(&err);
  return r;
}

// The connection is private because libdbus forbids closing a shared one, and closePrivate()
// closes it. Registering is the handshake with a bus daemon that yields a unique name; a peer
// connection leads straight to an application, with no daemon to register with. Returns null on
// failure, with nothing left to release.
DBusConnection* openPrivate(const std::string& address, bool registerOnBus) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  if (!c) {
    dbus_error_free(&err);
    return nullptr;
  }
  // With this flag on, libdbus would end the whole process when the connection drops; off, a lost
  // peer shows up as failed calls.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (registerOnBus && !dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    // A private connection has to be closed before its last reference goes.
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
  }
  return c;
}

// Accepts null, so callers can pass a link's peer connection without checking that there is one.
void closePrivate(DBusConnection* c) {
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// Sorts a reply by what the caller can conclude: TimedOut makes run() mark the application as
// stalled, NoObject and NoMethod concern one object or interface, and Gone means that nobody owns
// the name any more. An error name not listed, like a missing reply, is plain Failed.
CallStatus statusOf(DBusMessage* reply) {
  if (!reply) return CallStatus::Failed;
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return CallStatus::Ok;
  const char* name = dbus_message_get_error_name(reply);
  if (!name) return CallStatus::Failed;
  // D-Bus has three error names for a call that went unanswered; they count as one.
  if (!std::strcmp(name, DBUS_ERROR_NO_REPLY) || !std::strcmp(name, DBUS_ERROR_TIMEOUT) ||
      !std::strcmp(name, DBUS_ERROR_TIMED_OUT))
    return CallStatus::TimedOut;
  if (!std::strcmp(name, DBUS_ERROR_UNKNOWN_OBJECT)) return CallStatus::NoObject;
  if (!std::strcmp(name, DBUS_ERROR_UNKNOWN_METHOD) || !std::strcmp(name, DBUS_ERROR_UNKNOWN_INTERFACE) ||
      !std::strcmp(name, DBUS_ERROR_UNKNOWN_PROPERTY) || !std::strcmp(name, DBUS_ERROR_NOT_SUPPORTED))
    return CallStatus::NoMethod;
  if (!std::strcmp(name, DBUS_ERROR_DISCONNECTED) || !std::strcmp(name, DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      !std::strcmp(name, DBUS_ERROR_SERVICE_UNKNOWN))
    return CallStatus::Gone;
  return CallStatus::Failed;
}

// Steps into variants until a plain value.
void unwrap(DBusMessageIter* it, DBusMessageIter* out) {
  *out = *it;
  // Properties.Get wraps its result in a variant and a plain method does not; stepping inside lets
  // the same readers serve both. The loop also copes with a variant within a variant.
  while (dbus_message_iter_get_arg_type(out) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(out, &inner);
    *out = inner;
  }
}

// The common entrance of the read functions: false for a null reply, an error reply and a reply
// without arguments. The iterator points into the message, so the Reply must outlive it.
bool firstArg(const Reply& r, DBusMessageIter* it) {
  if (!r || dbus_message_get_type(r.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
  DBusMessageIter raw;
  if (!dbus_message_iter_init(r.get(), &raw)) return false;
  unwrap(&raw, it);
  return true;
}

// Object paths are accepted as well as strings, since the second half of an object reference is a
// path. An empty string is a value; nullopt means another type or the end of the container. The
// iterator is not advanced.
std::optional<std::string> iterString(DBusMessageIter* it) {
  int t = dbus_message_iter_get_arg_type(it);
  if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  return std::string(s ? s : "");
}

// Reads a struct of bus name and path, in that order: (":1.42", "/a/b") becomes ObjRef{":1.42",
// "/a/b"}. A struct with one field gives nullopt.
std::optional<ObjRef> iterRef(DBusMessageIter* it) {
  DBusMessageIter v;
  unwrap(it, &v);
  if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRUCT) return std::nullopt;
  DBusMessageIter s;
  dbus_message_iter_recurse(&v, &s);
  auto bus = iterString(&s);
  if (!bus || !dbus_message_iter_next(&s)) return std::nullopt;
  auto path = iterString(&s);
  if (!path) return std::nullopt;
  return ObjRef{*bus, *path};
}

// All or nothing: one element that is not a reference rejects the list, so a caller does not
// mistake a partial list for the full one. An empty array is a success with an empty vector.
std::optional<std::vector<ObjRef>> iterRefs(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::vector<ObjRef> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(it, &a);
  while (dbus_message_iter_get_arg_type(&a) != DBUS_TYPE_INVALID) {
    auto r = iterRef(&a);
    if (!r) return std::nullopt;
    out.push_back(*r);
    dbus_message_iter_next(&a);
  }
  return out;
}

// More lenient than iterRefs(): an entry whose key or value is not a string is left out and the
// rest is kept. Where a key comes twice, the later value wins.
std::optional<std::map<std::string, std::string>> iterStringMap(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::map<std::string, std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    auto k = iterString(&e);
    dbus_message_iter_next(&e);
    DBusMessageIter v;
    unwrap(&e, &v);
    auto val = iterString(&v);
    if (k && val) out[*k] = *val;
    dbus_message_iter_next(&a);
  }
  return out;
}

// libdbus copies exactly as many bytes as the wire type has, hence a variable of matching width in
// each case. The result is widened to 64 bits so that an unsigned 4294967295 stays positive
// instead of turning into -1.
std::optional<int64_t> iterInt(DBusMessageIter* it) {
  switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_INT32: {
      int32_t v;
      dbus_message_iter_get_basic(it, &v);
      return v;
    }
    case DBUS_TYPE_UINT32: {
      uint32_t v;
      dbus_message_iter_get_basic(it, &v);
      return v;
    }
    case DBUS_TYPE_INT64: {
      int64_t v;
      dbus_message_iter_get_basic(it, &v);
      return v;
    }
    case DBUS_TYPE_INT16: {
      int16_t v;
      dbus_message_iter_get_basic(it, &v);
      return v;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// The pending probes and peer questions were sent on conn_, so they are released before it is
// closed.
Bus::~Bus() {
  for (auto& [name, l] : links_) {
    if (l->ping) dbus_pending_call_unref(l->ping);
    if (l->peerAsk) dbus_pending_call_unref(l->peerAsk);
    closePrivate(l->direct);
  }
  closePrivate(conn_);
  closePrivate(session_);
}

// A given address is used directly and the session bus is left alone; otherwise the session bus is
// asked where the accessibility bus is. If a later step fails, session_ is kept, and the next
// attempt reuses it. Once conn_ is set, further calls return true without doing anything.
bool Bus::connect(const std::string& rootPropertyAddress) {
  if (conn_) return true;
  std::string address = rootPropertyAddress;
  if (address.empty()) {
    // Only a session bus that is really there: never let libdbus autolaunch one.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return false;
    if (!session_) {
      session_ = openPrivate(session, true);
      if (!session_) return false;
    }
    DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    auto a = readString(blockingCall(session_, m, 1.5));
    if (!a || a->empty()) return false;
    address = *a;
  }
  conn_ = openPrivate(address, true);
  return conn_ != nullptr;
}

// An error reply arrives here as null, so true means that the registry really returned from Ping
// within the timeout, given in seconds.
bool Bus::registryAnswers(double timeout) {
  if (!conn_ || !dbus_connection_get_is_connected(conn_)) return false;
  DBusMessage* m = dbus_message_new_method_call(kRegistry, kRootPath, "org.freedesktop.DBus.Peer", "Ping");
  Reply r = blockingCall(conn_, m, timeout);
  return r && dbus_message_get_type(r.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

// The registry's children are the root objects of the applications; their bus names are what
// link() takes. A failed call gives an empty list, the same as no applications.
std::vector<std::string> Bus::registryApps() {
  std::vector<std::string> out;
  Reply r = callService(method({kRegistry, kRootPath}, "org.a11y.atspi.Accessible", "GetChildren"), 1.5);
  if (auto refs = readRefs(r))
    for (auto& ref : *refs) out.push_back(ref.bus);
  return out;
}

// Asks the bus daemon once per name and remembers the answer. Failures are not remembered, so the
// next call asks again. A daemon does not reuse unique names, so drop() can leave the entry in
// place.
std::optional<int32_t> Bus::pidOf(const std::string& busName) {
  if (auto it = pids_.find(busName); it != pids_.end()) return it->second;
  DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                "GetConnectionUnixProcessID");
  appendString(m, busName);
  auto pid = readInt(callService(m, 1.5));
  if (!pid) return std::nullopt;
  pids_[busName] = static_cast<int32_t>(*pid);
  return static_cast<int32_t>(*pid);
}

// Creates the link on first use. It is allocated on its own, so the reference stays valid while
// links_ grows, until drop() removes that name. The pid is 0 where the daemon did not tell it, and
// stays so for the life of the link.
AppLink& Bus::link(const std::string& busName) {
  auto& slot = links_[busName];
  if (!slot) {
    slot = std::make_unique<AppLink>();
    slot->bus = busName;
    slot->pid = pidOf(busName).value_or(0);
  }
  return *slot;
}

// Asks for the peer address and waits for the answer; askPeersLater() and takePeer() do the same
// without holding up the request.
void Bus::openPeer(AppLink& app) {
  if (app.directTried || app.stalled) return;
  // Toolkits that offer a private peer connection answer faster over it.
  Call c = call1(app, method({app.bus, kRootPath}, "org.a11y.atspi.Application", "GetApplicationBusAddress"));
  // Any answer, even a refusal, settles the question for this link. After a time-out it stays
  // open, but run() has marked the application stalled, so it is not asked again until
  // stillStalled() clears that. If no connection can be opened, direct stays null and calls use
  // the bus.
  if (c.status != CallStatus::TimedOut) app.directTried = true;
  if (auto address = readString(c.reply); address && !address->empty()) app.direct = openPrivate(*address, false);
}

// Ends the life of the AppLink: references obtained from link() for this name dangle afterwards.
// An unknown name is ignored.
void Bus::drop(const std::string& busName) {
  auto it = links_.find(busName);
  if (it == links_.end()) return;
  if (it->second->ping) dbus_pending_call_unref(it->second->ping);
  if (it->second->peerAsk) dbus_pending_call_unref(it->second->peerAsk);
  closePrivate(it->second->direct);
  links_.erase(it);
}

// Sets the IsEnabled property of org.a11y.Status to true. The session bus is opened here if need
// be, because connect() skips it when it was given an address. Best effort: without a session bus
// it returns quietly, and the reply is not looked at.
void Bus::enableToolkitAccessibility() {
  if (!session_) {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return;
    session_ = openPrivate(session, true);
    if (!session_) return;
  }
  DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", DBUS_INTERFACE_PROPERTIES, "Set");
  const char* iface = "org.a11y.Status";
  const char* prop = "IsEnabled";
  dbus_bool_t on = TRUE;
  DBusMessageIter it, var;
  dbus_message_iter_init_append(m, &it);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &prop);
  // Properties.Set takes its value as a variant, here a boolean; the container has to be closed
  // before the message is sent.
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "b", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &on);
  dbus_message_iter_close_container(&it, &var);
  blockingCall(session_, m, 1.5);
}

// Works on what has already been read from the socket; it reads nothing itself, so callers read
// first.
void Bus::drain(DBusConnection* c) {
  // Nothing listens for signals here: dispatching just completes pending
  // calls and drops whatever else arrived.
  while (dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) dbus_connection_dispatch(c);
}

namespace {

// How long a request spends writing out what a stalled application has not
// read yet (calls queued while its socket was full).
constexpr int kStalledWriteMs = 50;
// How long a request waits for a stalled application's answer to the probe.
constexpr int kPingWaitMs = 300;

// Writes queued messages for at most ms: a flush would block for good once a
// stopped application's socket is full.
void writeWithin(DBusConnection* c, int ms) {
  // The remaining time is worked out anew on each round: with ms at 50 and 20 ms gone, the next
  // wait is at most 30. What arrives meanwhile is queued, not dispatched. The loop also ends when
  // the connection is lost.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (dbus_connection_has_messages_to_send(c)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !dbus_connection_read_write(c, static_cast<int>(left.count()))) break;
  }
}

}  // namespace

// Sends the peer address question to the links that want it and leaves the answers to takePeer(),
// so a slow application does not delay a request.
void Bus::askPeersLater() {
  if (!conn_) return;
  bool sent = false;
  for (auto& [name, l] : links_) {
    // Passes over links that did not ask for this, already have a question under way, are settled,
    // or belong to a stalled application.
    if (!l->peerLater || l->peerAsk || l->directTried || l->stalled) continue;
    DBusMessage* m = method({name, kRootPath}, "org.a11y.atspi.Application", "GetApplicationBusAddress");
    // The call can succeed and still leave the pending call null when the connection is down; the
    // link then simply qualifies again next time.
    if (!dbus_connection_send_with_reply(conn_, m, &l->peerAsk, kPeerAskMs)) l->peerAsk = nullptr;
    dbus_message_unref(m);
    sent = true;
  }
  // Nothing else may use the connection for a while, so the questions are pushed out now. What
  // does not fit in the time stays queued for later writes.
  if (sent) writeWithin(conn_, kStalledWriteMs);
}

// Collects the answer to askPeersLater() if it has arrived, without waiting; otherwise the
// question stays pending and calls go on over the bus.
void Bus::takePeer(AppLink& app) {
  if (!app.peerAsk) return;
  if (!dbus_pending_call_get_completed(app.peerAsk)) {
    // A zero timeout picks up what is already in the socket; the pending call completes when
    // drain() dispatches it.
    dbus_connection_read_write(conn_, 0);
    drain(conn_);
    if (!dbus_pending_call_get_completed(app.peerAsk)) return;
  }
  Reply r{dbus_pending_call_steal_reply(app.peerAsk)};
  dbus_pending_call_unref(app.peerAsk);
  app.peerAsk = nullptr;
  if (statusOf(r.get()) == CallStatus::TimedOut) return;  // asked again between later requests
  // As in openPeer(), an answer without a usable address also settles the matter, and the link
  // stays on the bus.
  app.directTried = true;
  if (auto address = readString(r); address && !address->empty()) app.direct = openPrivate(*address, false);
}

// Tells whether a stalled application still does not answer, and clears the mark once it does. The
// cost per request is bounded at about 350 ms: 50 for writing and 300 for the probe, instead of a
// full call timeout.
bool Bus::stillStalled(AppLink& app) {
  if (!app.stalled) return false;
  writeWithin(app.direct ? app.direct : conn_, kStalledWriteMs);
  // The probe goes over the bus: a peer link can stay blocked while the
  // application is well (GTK answers nothing more on it while one of its
  // handlers runs a nested main loop, such as a dialog's run()).
  if (!app.ping) {
    DBusMessage* m = dbus_message_new_method_call(app.bus.c_str(), kRootPath, "org.freedesktop.DBus.Peer", "Ping");
    // No timeout: one probe stays pending across requests, so an answer that comes between two of
    // them is found by the next, and probes do not pile up in the application's queue.
    if (!dbus_connection_send_with_reply(conn_, m, &app.ping, DBUS_TIMEOUT_INFINITE)) app.ping = nullptr;
    dbus_message_unref(m);
  }
  // Without a probe there is no sign of life, so the application stays stalled.
  if (!app.ping) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPingWaitMs);
  while (!dbus_pending_call_get_completed(app.ping)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !dbus_connection_read_write_dispatch(conn_, static_cast<int>(left.count()))) break;
  }
  drain(conn_);
  // The probe is kept, and the next request waits for this same one.
  if (!dbus_pending_call_get_completed(app.ping)) return true;
  CallStatus s = statusOf(Reply{dbus_pending_call_steal_reply(app.ping)}.get());
  dbus_pending_call_unref(app.ping);
  app.ping = nullptr;
  // Any other outcome ends the stall, errors included: a refused Ping still shows an application
  // that answers, and if it is gone, the next call reports that with its own status.
  if (s == CallStatus::TimedOut) return true;
  app.stalled = false;
  if (app.direct) {
    // The application answers, but the peer link did not: a fresh one is
    // opened on the next use.
    closePrivate(app.direct);
    app.direct = nullptr;
    // Lets openPeer() or askPeersLater() ask for an address again.
    app.directTried = false;
  }
  return false;
}

// Sends the calls together and waits for them together. Each message is released and its pointer
// cleared whatever happens, so a Call cannot be sent twice; a Call without a message is left
// untouched. On return no pending call remains.
void Bus::run(AppLink& app, std::vector<Call>& calls) {
  bool skip = stillStalled(app);  // may close the peer link
  // Chosen after stillStalled(), which may have closed the peer link; a pointer taken earlier
  // could dangle.
  DBusConnection* c = app.direct ? app.direct : conn_;
  skip = skip || !c;
  int timeoutMs = static_cast<int>(app.timeout * 1000);
  for (auto& call : calls) {
    if (!call.msg) continue;
    if (skip) {
      // The calls of a stalled application fail as timed out without being sent, yet still pass
      // through this loop so that their messages are released.
      call.status = c ? CallStatus::TimedOut : CallStatus::Gone;
    } else if (!dbus_connection_send_with_reply(c, call.msg, &call.pending, timeoutMs) || !call.pending) {
      // libdbus reports success with a null pending call on a closed connection, hence the two
      // conditions.
      call.status = CallStatus::Gone;
      call.pending = nullptr;
    }
    dbus_message_unref(call.msg);
    call.msg = nullptr;
  }
  if (skip) return;
  // Wait for all replies until one deadline for the whole batch: an
  // application that stops answering costs one time-out, not one per call.
  // The calls are written out by the same loop, as the socket takes them: a
  // flush would block for good once a stopped application's socket is full.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Index of the first call still unanswered. Replies may come in any order: if those for calls 2,
  // 0 and 1 of three arrive in that sequence, next stays at 0, moves to 1, then passes both 1 and
  // 2 to reach 3 and ends the wait.
  size_t next = 0;
  while (true) {
    while (next < calls.size() && (!calls[next].pending || dbus_pending_call_get_completed(calls[next].pending)))
      ++next;
    if (next == calls.size()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !dbus_connection_read_write_dispatch(c, static_cast<int>(left.count()))) break;
  }
  // Replies that made the deadline are kept even when others in the batch did not.
  for (auto& call : calls) {
    if (!call.pending) continue;
    if (dbus_pending_call_get_completed(call.pending)) {
      call.reply.reset(dbus_pending_call_steal_reply(call.pending));
      call.status = statusOf(call.reply.get());
    } else {
      // Detaches the call, so a reply that comes later is dropped as ordinary traffic.
      dbus_pending_call_cancel(call.pending);
      call.status = dbus_connection_get_is_connected(c) ? CallStatus::TimedOut : CallStatus::Gone;
    }
    dbus_pending_call_unref(call.pending);
    call.pending = nullptr;
    // One call without an answer is enough to make the next batch start with the probe.
    if (call.status == CallStatus::TimedOut) app.stalled = true;
  }
  drain(c);
  if (!dbus_connection_get_is_connected(c)) {
    // Only the peer link is replaced here; conn_ is shared by the links and stays as it is.
    // directTried remains set, so this application keeps to the bus, unlike after a stall.
    if (c == app.direct) {
      // The application went away (or dropped its peer link): fall back to the bus.
      closePrivate(app.direct);
      app.direct = nullptr;
    }
  }
}

// A batch of one, with the same stall handling and the same hand-over of the message as run().
Call Bus::call1(AppLink& app, DBusMessage* msg) {
  std::vector<Call> calls(1);
  calls[0].msg = msg;
  run(app, calls);
  return std::move(calls[0]);
}

// For the bus daemon and the registry, which have no AppLink: no peer link and no stall mark come
// into play. The message is consumed.
Reply Bus::callService(DBusMessage* msg, double timeout) { return blockingCall(conn_, msg, timeout); }

// The caller owns the message until it passes it to run(), call1() or callService().
DBusMessage* method(const ObjRef& o, const char* iface, const char* name) {
  return dbus_message_new_method_call(o.bus.c_str(), o.path.c_str(), iface, name);
}

void appendInt(DBusMessage* m, int32_t v) { dbus_message_append_args(m, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID); }
void appendUint(DBusMessage* m, uint32_t v) { dbus_message_append_args(m, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID); }
void appendBool(DBusMessage* m, bool v) {
  // libdbus reads a 32-bit dbus_bool_t through the pointer, wider than a C++ bool.
  dbus_bool_t b = v;
  dbus_message_append_args(m, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID);
}
void appendString(DBusMessage* m, const std::string& v) {
  // libdbus refuses invalid UTF-8; such text cannot be sent at all.
  if (!dbus_validate_utf8(v.c_str(), nullptr) || v.find('\0') != std::string::npos) {
    // An empty string keeps the argument in place, so the call still has the signature its
    // receiver expects. A NUL needs its own check because C strings end there: "ab", NUL, "cd"
    // would pass validation and go out as "ab".
    const char* empty = "";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &empty, DBUS_TYPE_INVALID);
    return;
  }
  const char* s = v.c_str();
  dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
}

DBusMessage* propGet(const ObjRef& o, const char* iface, const char* prop) {
  DBusMessage* m = method(o, DBUS_INTERFACE_PROPERTIES, "Get");
  dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
  return m;
}

// Fetches the properties of an interface in one round trip; readAccessibleProps() decodes such a
// reply for Accessible.
DBusMessage* propGetAll(const ObjRef& o, const char* iface) {
  DBusMessage* m = method(o, DBUS_INTERFACE_PROPERTIES, "GetAll");
  dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID);
  return m;
}

DBusMessage* propSetDouble(const ObjRef& o, const char* iface, const char* prop, double v) {
  DBusMessage* m = method(o, DBUS_INTERFACE_PROPERTIES, "Set");
  DBusMessageIter it, var;
  dbus_message_iter_init_append(m, &it);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &prop);
  // The value goes in as a double even when it is whole, since the variant carries its type to the
  // receiver.
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "d", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_DOUBLE, &v);
  dbus_message_iter_close_container(&it, &var);
  return m;
}

// Like the other readers, gives nullopt for a failed call or an unexpected type, so "" means that
// the application really sent an empty string.
std::optional<std::string> readString(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  return iterString(&it);
}

std::optional<int64_t> readInt(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  return iterInt(&it);
}

std::optional<bool> readBool(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t b;
  dbus_message_iter_get_basic(&it, &b);
  return b != 0;
}

std::optional<double> readDouble(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_DOUBLE) {
    double d;
    dbus_message_iter_get_basic(&it, &d);
    return d;
  }
  // Integers are accepted too: a 3 sent as an int32 reads as 3.0.
  if (auto i = iterInt(&it)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<ObjRef> readRef(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  return iterRef(&it);
}

std::optional<std::vector<ObjRef>> readRefs(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  return iterRefs(&it);
}

std::optional<std::vector<uint32_t>> readUints(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::vector<uint32_t> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_UINT32 ||
         dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_INT32) {
    // Signed and unsigned elements are both four bytes, so one variable takes either; a signed -1
    // comes out as 4294967295. An element of another type ends the list.
    uint32_t v;
    dbus_message_iter_get_basic(&a, &v);
    out.push_back(v);
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<std::vector<std::string>> readStrings(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::vector<std::string> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  // At the end of the array, or at once in an empty one, iterString() finds no string and the loop
  // stops; an empty array gives an empty vector, not nullopt.
  while (auto s = iterString(&a)) {
    out.push_back(*s);
    if (!dbus_message_iter_next(&a)) break;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> readStringMap(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it)) return std::nullopt;
  return iterStringMap(&it);
}

std::optional<std::vector<int32_t>> readExtents(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) return std::nullopt;
  std::vector<int32_t> out;
  DBusMessageIter s;
  dbus_message_iter_recurse(&it, &s);
  while (auto v = iterInt(&s)) {
    out.push_back(static_cast<int32_t>(*v));
    if (!dbus_message_iter_next(&s)) break;
  }
  // Exactly four integers or nothing, so callers can index the result without checking: (10, 20,
  // 300, 200) passes, three numbers do not.
  if (out.size() != 4) return std::nullopt;
  return out;
}

// True where either of the first two numbers is -2147483648. The vector is indexed unchecked, so
// pass what readExtents() returned.
bool hiddenExtents(const std::vector<int32_t>& e) { return e[0] == INT_MIN || e[1] == INT_MIN; }

std::optional<std::vector<ActionInfo>> readActions(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::vector<ActionInfo> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    DBusMessageIter s;
    dbus_message_iter_recurse(&a, &s);
    // Each struct yields an entry, even one with empty fields, so positions in the vector match
    // those in the reply. Fields are read in wire order: name, description, key bindings.
    ActionInfo info;
    info.name = iterString(&s).value_or("");
    if (dbus_message_iter_next(&s)) info.description = iterString(&s).value_or("");
    if (dbus_message_iter_next(&s)) info.keys = iterString(&s).value_or("");
    out.push_back(info);
    dbus_message_iter_next(&a);
  }
  return out;
}

std::optional<std::vector<std::pair<uint32_t, std::vector<ObjRef>>>> readRelations(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
  std::vector<std::pair<uint32_t, std::vector<ObjRef>>> out;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
    DBusMessageIter s;
    dbus_message_iter_recurse(&a, &s);
    auto type = iterInt(&s);
    dbus_message_iter_next(&s);
    auto targets = iterRefs(&s);
    // A relation whose type or targets cannot be read is left out whole; the others are kept.
    if (type && targets) out.emplace_back(static_cast<uint32_t>(*type), *targets);
    dbus_message_iter_next(&a);
  }
  return out;
}

// Decodes a GetAll reply in whatever order the properties come. Keys not handled here are skipped,
// and a property missing from the reply keeps its initial value.
std::optional<AccessibleProps> readAccessibleProps(const Reply& r) {
  DBusMessageIter it;
  if (!firstArg(r, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
  AccessibleProps p;
  DBusMessageIter a;
  dbus_message_iter_recurse(&it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    dbus_message_iter_recurse(&a, &e);
    std::string key = iterString(&e).value_or("");
    dbus_message_iter_next(&e);
    DBusMessageIter v;
    // Values of the wrong type fall back to "", an empty reference or 0, while Attributes becomes
    // nullopt, which keeps unreadable attributes apart from an empty set.
    unwrap(&e, &v);
    if (key == "Name")
      p.name = iterString(&v).value_or("");
    else if (key == "Description")
      p.description = iterString(&v).value_or("");
    else if (key == "Parent")
      p.parent = iterRef(&v).value_or(ObjRef{});
    else if (key == "ChildCount")
      p.childCount = static_cast<int32_t>(iterInt(&v).value_or(0));
    else if (key == "Attributes")
      p.attributes = iterStringMap(&v);
    dbus_message_iter_next(&a);
  }
  return p;
}

}  // namespace db::atspi
