#include "pdf/engine/forms.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

int fieldCount(Handle form) {
  Handle fields = form.isDictionary() ? form.getKey("/Fields") : Handle::newNull();
  return fields.isArray() ? fields.getArrayNItems() : 0;
}

}  // namespace

bool hasFields(Handle form) { return fieldCount(form) > 0; }

bool isWidget(Handle annotation) {
  return annotation.getKey("/Subtype").isNameAndEquals("/Widget") || annotation.hasKey("/FT");
}

Handle topLevelField(Handle annotation) {
  std::set<QPDFObjGen> seen;
  Handle field = annotation;
  while (field.getKey("/Parent").isDictionary() && (!field.isIndirect() || seen.insert(field.getObjGen()).second)) {
    field = field.getKey("/Parent");
  }
  return field;
}

void appendForm(QPDF& merged, Handle form, Links& links) {
  if (!form.isDictionary()) return;
  Handle catalog = merged.getRoot();
  Handle mergedForm = links.resolve(catalog.getKey("/AcroForm"));
  if (!hasFields(mergedForm)) {
    links.put(catalog, "/AcroForm", form);
    return;
  }
  if (!hasFields(form)) return;
  Handle mergedFields = mergedForm.getKey("/Fields");
  Handle inFields = form.getKey("/Fields");
  Handle parent = merged.makeIndirectObject(Handle::newDictionary());
  parent.replaceKey("/T", Handle::newString(std::to_string(mergedFields.getArrayNItems())));
  parent.replaceKey("/Kids", inFields.shallowCopy());
  std::vector<Handle> fields = inFields.getArrayAsVector();
  for (Handle field : fields) {
    if (field.isDictionary()) links.put(field, "/Parent", parent);
  }
  links.append(mergedFields, parent);

  if (form.getKey("/NeedAppearances").isBool() && form.getKey("/NeedAppearances").getBoolValue())
    mergedForm.replaceKey("/NeedAppearances", Handle::newBool(true));
  Handle inOrder = form.getKey("/CO");
  if (inOrder.isArray()) {
    Handle order = mergedForm.getKey("/CO");
    if (!order.isArray()) {
      order = Handle::newArray();
      mergedForm.replaceKey("/CO", order);
    }
    for (Handle item : inOrder.getArrayAsVector()) links.append(order, item);
  }
  if (!mergedForm.getKey("/DR").isDictionary() && form.getKey("/DR").isDictionary())
    links.put(mergedForm, "/DR", form.getKey("/DR"));
  for (const char* key : {"/DA", "/Q"}) {
    Handle value = form.getKey(key);
    if (value.isNull()) continue;
    if (mergedForm.getKey(key).isNull()) {
      links.put(mergedForm, key, value);
      continue;
    }
    for (Handle field : fields) {
      if (field.isDictionary() && field.getKey("/FT").isNameAndEquals("/Tx") && field.getKey(key).isNull())
        field.replaceKey(key, value);
    }
  }
  mergedForm.removeKey("/XFA");
}

FormReducer::FormReducer(QPDF& source) : source_(source) {
  hasForm_ = hasFields(source_.getRoot().getKey("/AcroForm"));
}

Handle FormReducer::reducedTo(const std::set<QPDFObjGen>& fields) const {
  if (!hasForm_ || fields.empty()) return Handle::newNull();
  Handle form = source_.getRoot().getKey("/AcroForm");
  Handle all = form.getKey("/Fields");
  Handle kept = Handle::newArray();
  for (int i = 0; i < all.getArrayNItems(); ++i) {
    Handle field = all.getArrayItem(i);
    if (field.isIndirect() && fields.contains(field.getObjGen())) kept.appendItem(field);
  }
  if (kept.getArrayNItems() == 0) return Handle::newNull();
  Handle reduced = form.shallowCopy();
  reduced.replaceKey("/Fields", kept);
  // Everything the form refers to is written along, so its calculation order would bring
  // fields of other pages: it is reduced too.
  Handle order = form.getKey("/CO");
  if (order.isArray()) {
    Handle keptOrder = Handle::newArray();
    for (int i = 0; i < order.getArrayNItems(); ++i) {
      Handle top = topLevelField(order.getArrayItem(i));
      if (top.isIndirect() && fields.contains(top.getObjGen())) keptOrder.appendItem(order.getArrayItem(i));
    }
    reduced.replaceKey("/CO", keptOrder);
  }
  return reduced;
}

}  // namespace kest::pdf::engine
