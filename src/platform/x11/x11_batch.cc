/*
 * Turns lists of windows into lists of replies, using one pattern throughout. connectionOf hands
 * over the XCB side of the Xlib connection, a first loop collects cookies in input order, and a
 * second loop redeems them in that order through take. The position of a cookie is therefore the
 * only link between a reply and its window. A failed request gives a null reply and leaves a
 * default entry in the per-window results, so they stay aligned with the input. topLevelsOf
 * repeats the pattern once per level of the tree.
 */
#include "platform/x11/x11_batch.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/x11/x11_props.h"
#include "platform/x11/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace db::x11 {

namespace {

// An XCB reply, freed with free() as XCB asks.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The reply of a cookie; null when the request failed (its error is dropped).
template <class T, class Cookie, class Fn>
Reply<T> take(xcb_connection_t* c, Fn replyFn, Cookie cookie) {
  // The cookies passed in come from checked requests, so a failure arrives here and not in the
  // event queue. On success error stays null, which free accepts.
  xcb_generic_error_t* error = nullptr;
  T* r = replyFn(c, cookie, &error);
  std::free(error);
  return Reply<T>(r, &std::free);
}

// The XCB connection under dpy, with Xlib's queued requests sent first so
// that they are answered before what follows.
xcb_connection_t* connectionOf(Display* dpy) {
  XFlush(dpy);
  return XGetXCBConnection(dpy);
}

// Asks for the process of the client that created w; the server answers
// with values of the asked kind only, so every value is a pid. The query's
// type comes from the request function.
template <class Query>
xcb_res_query_client_ids_cookie_t askClientPid(xcb_connection_t* c, Window w,
                                               xcb_res_query_client_ids_cookie_t (*ask)(xcb_connection_t*, uint32_t,
                                                                                        const Query*)) {
  Query query{xcb_window_t(w), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return ask(c, 1, &query);
}

}  // namespace

// A wrong type or format gives an empty list, the same as an absent property. Leftover bytes are
// dropped: 10 bytes give 2 values.
std::vector<uint32_t> Property::values(Atom wanted) const {
  std::vector<uint32_t> out;
  if (type != wanted || format != 32) return out;
  out.resize(bytes.size() / 4);
  // XCB packs format 32 into four bytes per value, unlike Xlib, which hands out longs. Copying
  // with memcpy avoids relying on the alignment of the string's buffer.
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + i * 4, 4);
  return out;
}

std::optional<std::string> Property::text() const {
  // A property that is present but empty passes this test and gives an empty string, which callers
  // can tell from nullopt.
  if (type == None || format != 8) return std::nullopt;
  return type == XA_STRING ? latin1ToUtf8(bytes) : bytes;
}

std::vector<Window> childrenOf(Display* dpy, Window w) {
  xcb_connection_t* c = connectionOf(dpy);
  auto r = take<xcb_query_tree_reply_t>(c, xcb_query_tree_reply, xcb_query_tree(c, xcb_window_t(w)));
  std::vector<Window> out;
  if (!r) return out;
  // The array lies inside the reply, so it is valid only while r lives; the ids are copied out
  // below.
  const xcb_window_t* kids = xcb_query_tree_children(r.get());
  for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i) out.push_back(kids[i]);
  return out;
}

std::vector<WindowState> windowStates(Display* dpy, const std::vector<Window>& ws) {
  xcb_connection_t* c = connectionOf(dpy);
  std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
  for (Window w : ws)
    cookies.push_back({xcb_get_window_attributes(c, xcb_window_t(w)), xcb_get_geometry(c, xcb_window_t(w))});
  std::vector<WindowState> out;
  for (const auto& [attrsCookie, geometryCookie] : cookies) {
    auto a = take<xcb_get_window_attributes_reply_t>(c, xcb_get_window_attributes_reply, attrsCookie);
    auto g = take<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, geometryCookie);
    WindowState s;
    // The window can vanish between its two requests, so both replies must be there. Otherwise the
    // default state, with exists false, is pushed to keep out[i] paired with ws[i].
    if (a && g) {
      s.exists = true;
      s.overrideRedirect = a->override_redirect;
      s.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
      s.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
      s.x = g->x;
      s.y = g->y;
      s.width = g->width;
      s.height = g->height;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::vector<Property>> properties(Display* dpy, const std::vector<Window>& ws,
                                              const std::vector<Atom>& props) {
  xcb_connection_t* c = connectionOf(dpy);
  std::vector<xcb_get_property_cookie_t> cookies;
  // Cookies run window by window: property j of window i is number i * props.size() + j. The
  // length limit counts 32-bit units, so at most 256 KiB of a property are read and the rest is
  // left out.
  for (Window w : ws)
    for (Atom p : props)
      cookies.push_back(xcb_get_property(c, 0, xcb_window_t(w), xcb_atom_t(p), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16));
  std::vector<std::vector<Property>> out(ws.size(), std::vector<Property>(props.size()));
  for (size_t k = 0; k < cookies.size(); ++k) {
    auto r = take<xcb_get_property_reply_t>(c, xcb_get_property_reply, cookies[k]);
    // An absent property is not an error: the server answers with type None, and the entry keeps
    // its defaults.
    if (!r || r->type == XCB_NONE) continue;
    // Undoes the numbering above: with 3 properties, cookie 7 belongs to out[2][1]. With no
    // properties there are no cookies, so the division by zero cannot happen.
    Property& p = out[k / props.size()][k % props.size()];
    p.type = r->type;
    p.format = r->format;
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                   size_t(xcb_get_property_value_length(r.get())));
  }
  return out;
}

// Translates each window's own (0, 0), so the result holds at any nesting depth, while the x and y
// of windowStates count from the parent.
std::vector<std::optional<std::pair<int, int>>> rootOrigins(Display* dpy, const std::vector<Window>& ws) {
  xcb_connection_t* c = connectionOf(dpy);
  xcb_window_t root = xcb_window_t(DefaultRootWindow(dpy));
  std::vector<xcb_translate_coordinates_cookie_t> cookies;
  for (Window w : ws) cookies.push_back(xcb_translate_coordinates(c, xcb_window_t(w), root, 0, 0));
  std::vector<std::optional<std::pair<int, int>>> out;
  for (auto cookie : cookies) {
    auto r = take<xcb_translate_coordinates_reply_t>(c, xcb_translate_coordinates_reply, cookie);
    out.push_back(r ? std::optional(std::pair<int, int>{r->dst_x, r->dst_y}) : std::nullopt);
  }
  return out;
}

std::vector<std::optional<int32_t>> resourcePids(Display* dpy, const std::vector<Window>& ws) {
  std::vector<std::optional<int32_t>> out(ws.size());
  // This check has to come before the requests: XCB shuts the whole connection down when a request
  // of an extension the server lacks is sent.
  if (!clientPidsAvailable(dpy)) return out;
  xcb_connection_t* c = connectionOf(dpy);
  std::vector<xcb_res_query_client_ids_cookie_t> cookies;
  for (Window w : ws) {
    cookies.push_back(askClientPid(c, w, xcb_res_query_client_ids));
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto r = take<xcb_res_query_client_ids_reply_t>(c, xcb_res_query_client_ids_reply, cookies[i]);
    if (!r) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
      // The length counts 32-bit values; an entry without one has no pid to read.
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      auto pid = static_cast<int32_t>(xcb_res_client_id_value_value(it.data)[0]);
      if (pid > 0) out[i] = pid;
    }
  }
  return out;
}

std::vector<Window> topLevelsOf(Display* dpy, const std::vector<Window>& ws) {
  xcb_connection_t* c = connectionOf(dpy);
  Window root = DefaultRootWindow(dpy);
  // current[i] climbs from ws[i] towards the root, and out[i] stays None until a window directly
  // below the root is found.
  std::vector<Window> current = ws, out(ws.size(), None);
  std::vector<size_t> open;  // windows whose top level is not known yet
  for (size_t i = 0; i < ws.size(); ++i)
    if (ws[i] != None) open.push_back(i);
  // All unfinished windows climb one level per pass. For a client inside one frame, the first pass
  // moves current to the frame and the second finds the root as its parent and stores the frame.
  // The limit of 64 levels bounds the walk if the tree changes meanwhile.
  for (int depth = 0; depth < 64 && !open.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (size_t i : open) cookies.push_back(xcb_query_tree(c, xcb_window_t(current[i])));
    std::vector<size_t> next;
    for (size_t k = 0; k < open.size(); ++k) {
      auto r = take<xcb_query_tree_reply_t>(c, xcb_query_tree_reply, cookies[k]);
      size_t i = open[k];
      // A vanished window and the root itself, which has no parent, drop out here with None as
      // their result.
      if (!r || r->parent == XCB_NONE) continue;
      if (r->parent == root) {
        out[i] = current[i];
      } else {
        current[i] = r->parent;
        next.push_back(i);
      }
    }
    open = std::move(next);
  }
  return out;
}

}  // namespace db::x11
