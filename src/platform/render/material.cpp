/*
 * Interns property names as integer ids in one mutex-guarded, process-wide table, and stores
 * material values under those ids. The main colour has its own field, so the id-based colour
 * methods compare against its id first and fall back to the map for the rest. The table never
 * removes a name, so an id stays valid until the process ends.
 */
#include "platform/render/material.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace Runtime::Render {

namespace {

struct PropertyTable {
  std::mutex mutex;
  std::deque<std::string> names;  // id - 1 -> name; a deque keeps the keys' storage stable
  std::unordered_map<std::string_view, int> ids;
};

PropertyTable& Table() {
  static PropertyTable table;
  return table;
}

int MainColorId() {
  // Cached after the first call, so later colour accesses skip the lock and lookup.
  static const int id = PropertyToID(kMainColorProperty);
  return id;
}

}  // namespace

int PropertyToID(std::string_view name) {
  if (name.empty()) throw std::invalid_argument("PropertyToID: the property name is empty");
  PropertyTable& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  t.names.emplace_back(name);
  // Taken after the append, so the first name gets id 1 and PropertyName subtracts one to index.
  int id = static_cast<int>(t.names.size());
  // The key must view the stored string, because the caller's name may not outlive this call.
  t.ids.emplace(t.names.back(), id);
  return id;
}

std::string PropertyName(int id) {
  PropertyTable& t = Table();
  std::lock_guard lock(t.mutex);
  if (id < 1 || static_cast<std::size_t>(id) > t.names.size())
    throw std::out_of_range("PropertyName: unknown property id " + std::to_string(id));
  return t.names[static_cast<std::size_t>(id) - 1];
}

Material::Material(std::string name, std::string shader)
    : name_(std::move(name)), shader_(std::move(shader)) {}

std::shared_ptr<Material> Material::Create(std::string name, std::string shader) {
  return std::make_shared<Material>(std::move(name), std::move(shader));
}

std::shared_ptr<Material> Material::Clone() const { return std::make_shared<Material>(*this); }

void Material::SetColor(int id, Color c) {
  if (id == MainColorId())
    color_ = c;
  else
    colors_[id] = c;
}

Color Material::GetColor(int id) const {
  if (id == MainColorId()) return color_;
  auto it = colors_.find(id);
  return it == colors_.end() ? Color::White() : it->second;
}

bool Material::HasColor(int id) const { return id == MainColorId() || colors_.count(id) != 0; }

float Material::GetFloat(int id) const {
  auto it = floats_.find(id);
  return it == floats_.end() ? 0.0f : it->second;
}

}  // namespace Runtime::Render
