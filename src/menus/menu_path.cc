// Walking an application's menus by title, and opening a menu-bar menu by position.
#include "menus/menu_path.h"

#include "ax/readers.h"
#include "core/failure.h"
#include "core/text.h"
#include "menus/menu_discovery.h"

namespace db {

namespace {

// An item with its normalised title.
struct Titled {
  Element item;
  std::string norm;
};

std::vector<Titled> titledItems(Bridge& b, const std::vector<Element>& items) {
  std::vector<Titled> out;
  for (const Element& item : items)
    if (auto t = str(b, item, "AXTitle"); t && !t->empty()) out.push_back({item, normTitle(*t)});
  return out;
}

std::vector<Element> elementsOf(const std::vector<Titled>& list) {
  std::vector<Element> out;
  for (const Titled& t : list) out.push_back(t.item);
  return out;
}

// The menu bar items, the system menu left out.
std::vector<Element> menuBarItems(Bridge& b, const Element& bar) {
  std::vector<Element> out;
  for (const Element& item : menuItems(b, bar))
    if (str(b, item, "AXTitle") != "Apple") out.push_back(item);
  return out;
}

// True when at least one item has a non-empty title.
bool anyTitled(Bridge& b, const std::vector<Element>& items) {
  for (const Element& item : items)
    if (auto t = str(b, item, "AXTitle"); t && !t->empty()) return true;
  return false;
}

// One walk through the menus: what it matched and the first item it pressed open.
struct Walk {
  json walked = json::array();
  std::optional<Element> opened;
};

// Cancels the menu of the item the walk pressed open, which closes every menu below it.
void closeOpened(Bridge& b, const Walk& w) {
  if (!w.opened) return;
  if (auto menu = menuOf(b, w.opened)) b.platform.ax.performAction(*menu, "AXCancel");
}

// The reply of a walk that stops here; the walk's menus are closed first.
json stop(Bridge& b, const Walk& w, json reply) {
  closeOpened(b, w);
  reply["ok"] = true;
  reply["walked"] = w.walked;
  return reply;
}

// The items of the item's menu; a menu that fills only when open is pressed
// open first and remembered for closing.
std::vector<Element> openedItems(Bridge& b, Walk& w, const Element& item, const Element& menu) {
  std::vector<Element> items = menuItems(b, menu);
  if (anyTitled(b, items)) return items;
  b.platform.ax.performAction(item, "AXPress");
  if (!w.opened) w.opened = item;
  b.platform.clock.sleep(kMenuFillPause);
  auto again = menuOf(b, item);
  return again ? menuItems(b, *again) : std::vector<Element>{};
}

// The last item of the path, without a menu, pressed unless it is disabled.
json pressLast(Bridge& b, Walk& w, const Element& item) {
  std::string keys = shortcut(b, item);
  if (boolAttr(b, item, "AXEnabled") == false) return stop(b, w, {{"found", true}, {"disabled", true}, {"keys", keys}});
  try {
    perform(b, item, "AXPress");
  } catch (const Failure&) {
    closeOpened(b, w);
    throw;
  }
  return {{"ok", true}, {"found", true}, {"walked", w.walked}, {"pressed", true}, {"keys", keys}};
}

}  // namespace

Picked pickTitled(Bridge& b, const std::vector<Element>& items, const std::string& wanted) {
  std::string want = normTitle(wanted);
  std::vector<Titled> titled = titledItems(b, items);
  for (const Titled& t : titled)
    if (canonicallyEqual(t.norm, want)) return {t.item, {}};
  // A title that normalises to nothing (blanks, an ellipsis) only matches exactly:
  // it would be a prefix of every item.
  if (want.empty()) return {};
  std::vector<Titled> prefix, contains;
  for (const Titled& t : titled) {
    if (t.norm.compare(0, want.size(), want) == 0) prefix.push_back(t);
    if (t.norm.find(want) != std::string::npos) contains.push_back(t);
  }
  if (prefix.size() == 1) return {prefix[0].item, {}};
  if (contains.size() == 1) return {contains[0].item, {}};
  return {std::nullopt, elementsOf(prefix.size() >= 2 ? prefix : contains)};
}

json menuPath(Bridge& b, int32_t pid, const std::vector<std::string>& path, bool press) {
  Element app = appElement(b, pid);
  auto bar = elementAttr(b, app, "AXMenuBar");
  if (!bar) throw Failure("That app has no menu bar.");
  std::vector<Element> level = menuBarItems(b, *bar);
  Walk w;
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string& title = path[i];
    bool last = i + 1 == path.size();
    Picked p = pickTitled(b, level, title);
    if (!p.item) {
      bool ambiguous = !p.candidates.empty();
      return stop(b, w,
                  {{"found", false},
                   {"missing", title},
                   {"ambiguous", ambiguous},
                   {"items", describeMenuItems(b, ambiguous ? p.candidates : level)}});
    }
    const Element& item = *p.item;
    w.walked.push_back(str(b, item, "AXTitle").value_or(title));
    auto menu = menuOf(b, item);
    if (last && press && !menu) return pressLast(b, w, item);
    if (!menu)
      return stop(b, w, {{"found", true}, {"items", json::array()}, {"leaf", true}, {"keys", shortcut(b, item)}});
    level = openedItems(b, w, item, *menu);
    if (last) return stop(b, w, {{"found", true}, {"items", describeMenuItems(b, level)}});
  }
  return stop(b, w, {{"found", true}, {"items", describeMenuItems(b, level)}});  // not reached: path is not empty
}

json openMenu(Bridge& b, int32_t pid, int64_t index) {
  Element app = appElement(b, pid);
  auto bar = elementAttr(b, app, "AXMenuBar");
  if (!bar) throw Failure("No menu bar.");
  std::vector<Element> items = children(b, *bar).list;
  if (index < 0 || static_cast<uint64_t>(index) >= items.size()) throw Failure("No such menu.");
  perform(b, items[static_cast<size_t>(index)], "AXPress");
  return {{"ok", true}};
}

}  // namespace db
