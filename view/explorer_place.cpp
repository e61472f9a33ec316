/*
 * Turns an explorer place into a JSON object and back. Writing puts down every key, with null for
 * an absent selection or anchor. Reading gets the index of each field and fills the member meant
 * by it, so the key tables and the branches that use the index have to agree. A field missing from
 * a place keeps its default, while an anchor is refused unless both of its values are there. The
 * first error ends the reading and is returned instead of a result.
 */
#include "view/explorer_place.h"

#include <array>
#include <string_view>

namespace quibra::view::explorer_place {
namespace json = base::json;
using base::IoResult;

namespace {

// The position in these tables is the field index the readers branch on, and also the element's
// place in the array form. Reordering a table changes both.
constexpr std::array<std::string_view, 2> kAnchorKeys{"path", "offset"};
constexpr std::array<std::string_view, 5> kPlaceKeys{"cwd", "expanded", "selection", "anchor", "scroll_x"};

IoResult<PlaceAnchor> read_anchor(const json::Value& value) {
  PlaceAnchor anchor;
  auto seen = json::read_record(value, {"struct PlaceAnchor", kAnchorKeys},
                                [&](std::size_t field, const json::Value& v) -> IoResult<void> {
                                  if (field == 0) return json::assign(anchor.path, v.as_string());
                                  return json::assign(anchor.offset, v.as_f64());
                                });
  if (!seen) return std::unexpected(std::move(seen.error()));
  // An offset without a path, or the reverse, would not name a scroll position. An array of one
  // element is reported by its length, an object by the first key it lacks.
  for (std::size_t field = 0; field < kAnchorKeys.size(); ++field) {
    if (seen->has(field)) continue;
    if (seen->from_array) return json::invalid_length(value, seen->length, "struct PlaceAnchor with 2 elements");
    return json::missing_field(value, kAnchorKeys[field]);
  }
  return anchor;
}

// Collects into a local list and moves it over at the end, so a wrong item leaves `out` as it was.
IoResult<void> read_texts(const json::Value& value, std::vector<std::string>& out) {
  auto items = value.as_array();
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<std::string> texts;
  texts.reserve(items->size());
  for (const json::Value& item : *items) {
    auto text = item.as_string();
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  out = std::move(texts);
  return {};
}

}  // namespace

json::Value to_json(const ExplorerPlace& place) {
  json::Value object = json::Value::object();
  object.add("cwd", place.cwd);
  // The reference is filled before the next key is added and not used afterwards.
  json::Value& expanded = object.add("expanded", json::Value::array());
  for (const std::string& folder : place.expanded) expanded.push(folder);
  object.add("selection", place.selection ? json::Value(*place.selection) : json::Value());
  if (place.anchor) {
    json::Value& anchor = object.add("anchor", json::Value::object());
    anchor.add("path", place.anchor->path);
    anchor.add("offset", json::Value::from_f64(place.anchor->offset));
  } else {
    object.add("anchor", json::Value());
  }
  // Width matches the member: a float here, a double for the anchor's offset.
  object.add("scroll_x", json::Value::from_f32(place.scroll_x));
  return object;
}

IoResult<ExplorerPlace> from_json(const json::Value& value) {
  ExplorerPlace place;
  auto seen = json::read_record(value, {"struct ExplorerPlace", kPlaceKeys},
                                [&](std::size_t field, const json::Value& v) -> IoResult<void> {
                                  switch (field) {
                                    case 0: return json::assign(place.cwd, v.as_string());
                                    case 1: return read_texts(v, place.expanded);
                                    case 2:
                                      // Null is a valid value meaning no selection, so it must not
                                      // reach as_string.
                                      place.selection.reset();
                                      if (v.is_null()) return {};
                                      return json::assign(place.selection, v.as_string());
                                    case 3:
                                      place.anchor.reset();
                                      if (v.is_null()) return {};
                                      return json::assign(place.anchor, read_anchor(v));
                                    default: return json::assign(place.scroll_x, v.as_f32());
                                  }
                                });
  // There is no check for missing fields here: an empty object gives the empty place.
  if (!seen) return std::unexpected(std::move(seen.error()));
  return place;
}

}  // namespace quibra::view::explorer_place
