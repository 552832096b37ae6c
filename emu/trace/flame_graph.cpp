/*
 * Turns the profiler's call paths into an SVG picture in three passes. The first merges the paths
 * into a tree of named boxes, the second adds each path's own cycles to its box and the boxes of
 * its callers up to the root, and the last walks the tree and writes a rectangle, a tooltip and,
 * where it fits, a label. The passes share `boxes` and `box_of`, which leads from an index into
 * profile.stacks() to a box.
 */
#include "emu/trace/flame_graph.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "emu/trace/profile_output.h"
#include "sim/files/xml_text.h"

namespace corvane::emu::trace {

namespace {

constexpr double kWidth = 1200, kRow = 17, kMargin = 10, kTop = 34;
constexpr double kCharWidth = 6.6;  // of the 11 px monospace text, for what fits

struct Box {
  std::string name;
  std::uint64_t cycles = 0;                     // inclusive
  std::map<std::string, std::size_t> children;  // by name, as flame graphs order them
};

// A warm colour of its own for each name, the same in every picture.
std::string Colour(const std::string &name) {
  // An FNV-1a hash: the product wraps, which is well defined for unsigned, and the cast keeps
  // bytes above 127 from being sign-extended.
  unsigned hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char text[32];
  // Other bits of the hash pick each part, within red 205 to 254, green 80 to 209 and blue 40 to
  // 79.
  std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", 205 + hash % 50, 80 + (hash >> 8) % 130,
                40 + (hash >> 16) % 40);
  return text;
}

}  // namespace

void WriteFlameGraph(std::ostream &out, const CycleProfiler &profile, const std::string &title) {
  // The call paths as a tree of boxes under one root, the window.
  std::vector<Box> boxes(1);
  boxes[0].name = "all";
  std::vector<std::size_t> box_of(profile.stacks().size());
  std::size_t depth_most = 0;
  std::vector<std::size_t> depth(profile.stacks().size());
  for (std::size_t i = 0; i < profile.stacks().size(); ++i) {
    const ProfiledStack &s = profile.stacks()[i];  // parents come before their children
    // A path without a parent hangs under the root box, at depth 1. Paths that shorten to the same
    // name under one box share a box.
    const std::size_t parent = s.parent < 0 ? 0 : box_of[static_cast<std::size_t>(s.parent)];
    depth[i] = s.parent < 0 ? 1 : depth[static_cast<std::size_t>(s.parent)] + 1;
    depth_most = std::max(depth_most, depth[i]);
    const std::string name = ShortName(profile.functions()[s.function].name);
    // boxes.size() is the index the new box gets, so it must be appended right after the name is
    // entered.
    auto [place, added] = boxes[parent].children.try_emplace(name, boxes.size());
    if (added) {
      boxes.push_back({});
      boxes.back().name = name;
    }
    box_of[i] = place->second;
  }
  for (std::size_t i = 0; i < profile.stacks().size(); ++i) {
    // Each path's own cycles count for it and every box below it.
    std::size_t at = i;
    const std::uint64_t cycles = profile.stacks()[i].cycles;
    boxes[0].cycles += cycles;
    for (;;) {
      boxes[box_of[at]].cycles += cycles;
      const std::int32_t parent = profile.stacks()[at].parent;
      if (parent < 0) break;
      at = static_cast<std::size_t>(parent);
    }
  }

  // The root takes a row of its own: a deepest path of 3 gives 34 + 4 * 17 + 10 = 112 px.
  const double height = kTop + (static_cast<double>(depth_most) + 1) * kRow + kMargin;
  char text[512];
  std::snprintf(text, sizeof text,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\" font-family=\"monospace\" font-size=\"11\">\n",
                kWidth, height, kWidth, height);
  out << text << "<rect width=\"100%\" height=\"100%\" fill=\"#f8f8f0\"/>\n";
  out << "<text x=\"" << kWidth / 2 << "\" y=\"20\" text-anchor=\"middle\" font-size=\"14\">"
      << sim::XmlEscaped(title) << "</text>\n";
  // At least 1, so that an empty window does not divide by zero.
  const double total = static_cast<double>(std::max<std::uint64_t>(boxes[0].cycles, 1));
  const double scale = (kWidth - 2 * kMargin) / total;
  // Depth first, each box at its left edge and row, the root at the bottom.
  struct Place {
    std::size_t box;
    double x;
    std::size_t row;
  };
  std::vector<Place> todo = {{0, kMargin, 0}};
  while (!todo.empty()) {
    const Place p = todo.back();
    todo.pop_back();
    const Box &box = boxes[p.box];
    const double w = static_cast<double>(box.cycles) * scale;
    // Drops the box with all above it: a callee's box is never wider than its caller's.
    if (w < 0.3) continue;
    // SVG's y grows downwards, so rows are counted up from the bottom edge.
    const double y = height - kMargin - (static_cast<double>(p.row) + 1) * kRow;
    std::snprintf(text, sizeof text, "%.1f %% of %llu cycles",
                  100.0 * static_cast<double>(box.cycles) / total,
                  static_cast<unsigned long long>(boxes[0].cycles));
    out << "<g><title>" << sim::XmlEscaped(box.name) << ": " << box.cycles << " cycles ("
        << sim::XmlEscaped(text) << ")</title>";
    std::snprintf(text, sizeof text,
                  "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\" "
                  "rx=\"2\"/>",
                  p.x, y, std::max(w - 0.5, 0.1), kRow - 1,
                  p.box == 0 ? "rgb(200,200,200)" : Colour(box.name).c_str());
    out << text;
    // The narrowest box left, 0.3 px, gives -0.86, which the cast cuts to 0, so no negative number
    // is converted.
    const std::size_t fits = static_cast<std::size_t>((w - 6) / kCharWidth);
    if (fits >= 3) {
      std::string label = box.name.size() <= fits ? box.name : box.name.substr(0, fits - 2) + "..";
      std::snprintf(text, sizeof text, "<text x=\"%.2f\" y=\"%.1f\">", p.x + 3, y + kRow - 5);
      out << text << sim::XmlEscaped(label) << "</text>";
    }
    out << "</g>\n";
    double x = p.x;
    std::vector<Place> children;
    for (const auto &[name, child] : box.children) {
      // Callees stand side by side from the caller's left edge; the caller's own cycles are the
      // width left over at the right.
      children.push_back({child, x, p.row + 1});
      x += static_cast<double>(boxes[child].cycles) * scale;
    }
    // Pushed in reverse, so that the leftmost child is taken from the stack first.
    todo.insert(todo.end(), children.rbegin(), children.rend());
  }
  out << "</svg>\n";
}

}  // namespace corvane::emu::trace
