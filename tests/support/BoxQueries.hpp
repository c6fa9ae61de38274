// Questions the widget's tests ask of a laid-out tree.
#pragma once

#include <string>
#include <vector>

#include "ui/Layout.hpp"

namespace tidemark::widget::testing {

// The boxes that are the root of `component`, in tree order.
inline std::vector<const ui::Box*> withComponent(const ui::Box& root,
                                                 const std::string& component) {
  std::vector<const ui::Box*> found;
  for (const ui::Box* b : ui::allBoxes(root))
    if (b->component == component) found.push_back(b);
  return found;
}

inline std::vector<std::string> componentNames(const ui::Box& root) {
  std::vector<std::string> names;
  for (const ui::Box* b : ui::allBoxes(root))
    if (!b->component.empty()) names.push_back(b->component);
  return names;
}

inline bool hasComponent(const ui::Box& root, const std::string& component) {
  return !withComponent(root, component).empty();
}

inline std::vector<std::string> texts(const ui::Box& root) {
  std::vector<std::string> out;
  for (const ui::Box* b : ui::allBoxes(root))
    if (b->kind == ui::Kind::text) out.push_back(b->text);
  return out;
}

inline const ui::Box* textBox(const ui::Box& root, const std::string& text) {
  for (const ui::Box* b : ui::allBoxes(root))
    if (b->kind == ui::Kind::text && b->text == text) return b;
  return nullptr;
}

inline std::vector<std::string> ids(const ui::Box& root, const std::string& component) {
  std::vector<std::string> out;
  for (const ui::Box* b : withComponent(root, component)) out.push_back(b->id);
  return out;
}

// The colours of a tick bar's segments, in order.
inline std::vector<std::string> segmentColours(const ui::Box& ticks) {
  std::vector<std::string> out;
  for (const ui::Box* b : ui::allBoxes(ticks))
    if (b->kind == ui::Kind::shape) out.push_back(b->color->hex());
  return out;
}

inline int lit(const ui::Box& ticks, const std::string& tint) {
  int n = 0;
  for (const std::string& c : segmentColours(ticks)) n += c == tint;
  return n;
}

}  // namespace tidemark::widget::testing
