#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

namespace {

// Objects leading to further objects, at most, before resolve() gives up (a circle).
constexpr int kMaxSteps = 64;

}  // namespace

Links::Links() = default;
Links::~Links() = default;

QPDFObjectHandle Links::make(QPDFObjectHandle contents) {
  if (!own_) {
    own_ = std::make_unique<QPDF>();
    // Its warnings (memory running out while it starts, say) would reach standard error;
    // what fails is thrown and reported as any failure of the engine.
    own_->setSuppressWarnings(true);
    own_->emptyPDF();
  }
  QPDFObjectHandle reference = QPDFObjectHandle::newReserved(own_.get());
  written_.emplace(keyOf(reference), contents);
  return reference;
}

QPDFObjectHandle Links::edit(QPDFObjectHandle object) {
  object = resolve(object);
  if (!object.isIndirect()) return object.getOwningQPDF() ? object.shallowCopy() : object;
  QPDFObjectHandle copy = object.shallowCopy();
  written_.emplace(keyOf(object), copy);
  return copy;
}

QPDFObjectHandle Links::put(QPDFObjectHandle holder, const std::string& key, QPDFObjectHandle value) {
  QPDFObjectHandle edited = edit(holder);
  edited.replaceKey(key, value);
  return holder.isIndirect() ? holder : edited;
}

QPDFObjectHandle Links::editIn(QPDFObjectHandle holder, const std::string& key) {
  QPDFObjectHandle value = holder.getKey(key);
  QPDFObjectHandle edited = edit(value);
  if (!value.isIndirect()) holder.replaceKey(key, edited);
  return edited;
}

void Links::alias(QPDFObjectHandle from, QPDFObjectHandle to) {
  if (keyOf(from) != keyOf(to)) written_.emplace(keyOf(from), to);
}

QPDFObjectHandle Links::step(const QPDFObjectHandle& object) const {
  if (!object.isIndirect() || written_.empty()) return object;
  auto found = written_.find(keyOf(object));
  return found == written_.end() ? object : found->second;
}

QPDFObjectHandle Links::resolve(QPDFObjectHandle object) const {
  for (int i = 0; i < kMaxSteps && object.isIndirect(); ++i) {
    QPDFObjectHandle next = step(object);
    if (next.isIndirect() && keyOf(next) == keyOf(object)) break;
    object = next;
  }
  return object;
}

Substitute Links::substitute() const {
  return [this](QPDFObjectHandle object) { return step(object); };
}

}  // namespace kest::pdf::engine
