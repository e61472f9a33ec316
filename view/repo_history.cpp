#include "view/repo_history.h"

#include <functional>

#include "view/repo_panel.h"

namespace quibra::view::repo {

namespace {

size_t mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

size_t OwnerHash::operator()(const Owner& owner) const noexcept {
  const size_t kind = owner.value.index();
  if (auto* n = std::get_if<Owner::Name>(&owner.value)) return mix(kind, std::hash<std::string>{}(n->name));
  if (auto* c = std::get_if<Owner::Commit>(&owner.value)) return mix(kind, IdHash{}(c->id));
  return kind;
}

size_t RowIdHash::operator()(const RowId& id) const noexcept {
  const size_t kind = id.value.index();
  if (auto* c = std::get_if<RowId::Commit>(&id.value)) return mix(kind, IdHash{}(c->id));
  return std::visit(
      [&](const auto& t) -> size_t {
        if constexpr (requires { t.index; })
          return mix(kind, t.index);
        else
          return kind;
      },
      id.value);
}

// The history has no working-copy rows yet, so a status changes none.
void RepositoryPanel::update_working_copy(size_t) {}

}  // namespace quibra::view::repo
