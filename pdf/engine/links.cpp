#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

QPDFObjectHandle Links::fit(QPDFObjectHandle holder, QPDFObjectHandle value) {
  value = resolve(value);
  QPDF* home = holder.getOwningQPDF();
  QPDF* owner = value.getOwningQPDF();
  if (!home || !owner || home == owner) return value;
  if (!value.isIndirect()) return value.shallowCopy();
  const ObjectKey target = keyOf(value);
  auto [at, inserted] =
      standIns_.try_emplace({home, target.document, target.number, target.generation}, QPDFObjectHandle());
  if (inserted) {
    at->second = QPDFObjectHandle::newReserved(home);
    targets_.emplace(keyOf(at->second), value);
  }
  return at->second;
}

void Links::put(QPDFObjectHandle holder, const std::string& key, QPDFObjectHandle value) {
  holder.replaceKey(key, fit(holder, value));
}

void Links::append(QPDFObjectHandle holder, QPDFObjectHandle value) { holder.appendItem(fit(holder, value)); }

QPDFObjectHandle Links::resolve(QPDFObjectHandle object) const {
  if (!object.isIndirect() || targets_.empty()) return object;
  auto found = targets_.find(keyOf(object));
  return found == targets_.end() ? object : found->second;
}

Substitute Links::substitute() const {
  return [this](QPDFObjectHandle object) { return resolve(object); };
}

}  // namespace kest::pdf::engine
