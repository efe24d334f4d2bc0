/*
 * Joins one form dictionary to another and cuts a form down to chosen top-level fields. Joining
 * changes objects only through Links, so the input's form and fields stay as read and their
 * replacements carry the new keys. Reducing works on a shallow copy of the source's form instead.
 * It selects fields by object number, and climbs /Parent chains to decide which calculation order
 * items stay.
 */
#include "pdf/engine/forms.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// Links replacements are not looked up here, so a form that may have been edited has to be
// resolved by the caller first.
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
  // Direct objects share the object number 0 0, so they are left out of the circle check. If A has
  // parent B and B has parent A, starting at A visits B, returns to A and stops there.
  while (field.getKey("/Parent").isDictionary() && (!field.isIndirect() || seen.insert(field.getObjGen()).second)) {
    field = field.getKey("/Parent");
  }
  return field;
}

void appendForm(Handle catalog, Handle form, Links& links) {
  if (!form.isDictionary()) return;
  if (!hasFields(links.resolve(catalog.getKey("/AcroForm")))) {
    // Put in as read; the next input with fields makes its replacement through editIn.
    catalog.replaceKey("/AcroForm", form);
    return;
  }
  if (!hasFields(form)) return;
  // The form comes first: editIn needs a holder of no document before it can edit /Fields inside
  // it.
  Handle mergedForm = links.editIn(catalog, "/AcroForm");
  Handle mergedFields = links.editIn(mergedForm, "/Fields");

  // /DA and /Q go to the merged form, or else onto the input's text fields that lack them.
  std::vector<std::pair<const char*, Handle>> fieldDefaults;
  for (const char* key : {"/DA", "/Q"}) {
    Handle value = form.getKey(key);
    if (value.isNull()) continue;
    if (mergedForm.getKey(key).isNull()) {
      mergedForm.replaceKey(key, value);
    } else {
      fieldDefaults.emplace_back(key, value);
    }
  }

  // Made before its contents are complete, because each kid needs the reference for its /Parent.
  Handle parent = links.make(Handle::newDictionary());
  Handle kids = Handle::newArray();
  for (Handle field : form.getKey("/Fields").getArrayAsVector()) {
    if (!field.isDictionary()) {
      kids.appendItem(field);
      continue;
    }
    Handle held = links.put(field, "/Parent", parent);
    // For a direct field, put returns a changed copy, so that copy must go into /Kids, not the
    // field itself.
    Handle edited = links.resolve(held);
    for (auto& [key, value] : fieldDefaults) {
      if (edited.getKey("/FT").isNameAndEquals("/Tx") && edited.getKey(key).isNull()) edited.replaceKey(key, value);
    }
    kids.appendItem(held);
  }
  Handle contents = links.resolve(parent);
  // Counted before the append below: with two fields there the name is "2", and the next input's
  // is "3".
  contents.replaceKey("/T", Handle::newString(std::to_string(mergedFields.getArrayNItems())));
  contents.replaceKey("/Kids", kids);
  mergedFields.appendItem(parent);

  if (form.getKey("/NeedAppearances").isBool() && form.getKey("/NeedAppearances").getBoolValue())
    mergedForm.replaceKey("/NeedAppearances", Handle::newBool(true));
  Handle inOrder = form.getKey("/CO");
  if (inOrder.isArray()) {
    // editIn needs an array here to append to.
    if (!links.resolve(mergedForm.getKey("/CO")).isArray()) mergedForm.replaceKey("/CO", Handle::newArray());
    Handle order = links.editIn(mergedForm, "/CO");
    for (Handle item : inOrder.getArrayAsVector()) order.appendItem(item);
  }
  if (!mergedForm.getKey("/DR").isDictionary() && form.getKey("/DR").isDictionary())
    mergedForm.replaceKey("/DR", form.getKey("/DR"));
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
    // A direct field has no object number to match, so it is dropped.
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
      // The order may list nested fields, while the set holds only top-level ones.
      Handle top = topLevelField(order.getArrayItem(i));
      if (top.isIndirect() && fields.contains(top.getObjGen())) keptOrder.appendItem(order.getArrayItem(i));
    }
    reduced.replaceKey("/CO", keptOrder);
  }
  return reduced;
}

}  // namespace kest::pdf::engine
