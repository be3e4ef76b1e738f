// Recording one application's accessibility elements as scene nodes: the
// attributes the bridge's reads use, the actions each element lists, and its
// children, within the budgets of a tree snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/bridge.h"

namespace db {

// Budgets of one recorded tree (a window, the menu bar, a context menu).
struct WalkBudget {
  int64_t maxNodes = 400;     // elements worth a record, as in a tree snapshot
  int64_t maxDepth = 40;      // levels entered, anonymous wrappers not counted
  bool offscreenToo = false;  // enter elements outside every display (closed menus)
};

// What an application's walk gives besides the nodes: the scene id of every
// recorded element by its element key, to name focus targets.
struct RecordedIds {
  std::map<std::string, std::string> byKey;
  // Nodes labelled by another element: node id -> that element's key.
  std::map<std::string, std::string> titleElements;
};

// The scene node of an element and of its subtree under the budget; id is
// the node's scene id, and children get id + "." + their index.
json recordElement(Bridge& b, const Element& e, const std::string& id, const WalkBudget& budget, RecordedIds& ids);

// In a node or list of nodes: points each node labelled by another element at that element's node, or,
// when it was not recorded, keeps the label as the node's description.
void linkTitleElements(json& node, const RecordedIds& ids);

// An attribute value in scene syntax, or null for kinds a scene does not
// hold by value (elements, other values).
json sceneValue(const Value& v);

// A number in scene syntax: whole numbers as integers, null when not finite.
json sceneNumber(double d);

// A rectangle as the scene's [x, y, w, h].
json sceneRect(const Rect& r);

}  // namespace db
