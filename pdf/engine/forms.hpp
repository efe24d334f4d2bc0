#pragma once
// What merge and split do with interactive form (AcroForm) fields.
//
// Merge: an appended input's form is joined to the merged document's. When both have fields,
// the input's top-level fields become the kids of one new field named after the number of
// top-level fields before it; NeedAppearances becomes true when the input's is, the input's
// calculation order is appended, its default resources are taken only when the merged form
// has none, its /DA and /Q go to the merged form when that has none and else onto each of
// the input's top-level text fields that lacks its own, and /XFA is removed. When the merged
// document has no field yet, the input's form becomes its form.
//
// Split: a span file takes along the fields with a widget on its pages, under a copy of the
// input's form whose /Fields and calculation order are reduced to them.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <set>

#include "base/error.hpp"
#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

// True when `form` is a form dictionary with at least one field.
bool hasFields(QPDFObjectHandle form);

// True when `annotation` is a widget, or a field that is its own widget.
bool isWidget(QPDFObjectHandle annotation);

// The top-level field that `annotation` (a widget, or a field with its own widget) belongs
// to: the last of its /Parent chain, which ends where it would come back on itself.
QPDFObjectHandle topLevelField(QPDFObjectHandle annotation);

// Joins `form` (an appended input's form, left as read) to the form of the merged document
// whose catalog is `catalog` (of no document), as described above; objects of the documents
// read are changed through `links`.
void appendForm(QPDFObjectHandle catalog, QPDFObjectHandle form, Links& links);

// An input's form, reduced to some of its top-level fields, for span files.
class FormReducer {
 public:
  explicit FormReducer(QPDF& source);

  // True when the input has a form with at least one field.
  bool hasForm() const { return hasForm_; }

  // A new direct form dictionary: the input's, with /Fields and the calculation order
  // reduced to `fields` (top-level fields of the input). A null handle when none is left.
  QPDFObjectHandle reducedTo(const std::set<QPDFObjGen>& fields) const;

 private:
  QPDF& source_;
  bool hasForm_ = false;
};

}  // namespace kest::pdf::engine
