#pragma once
// Objects of several documents joined into one written file without copying them.
//
// libqpdf keeps each document's objects to themselves: a dictionary or an array of one
// document may not hold an object of another. Where the engine needs such a reference, it
// stores a stand-in instead: a placeholder object of the holding document that the
// serialiser (through substitute()) and the engine's own walks (through resolve()) follow
// to the object it stands for. Each document gets one stand-in per object it refers to.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "pdf/engine/serialise.hpp"

namespace kest::pdf::engine {

class Links {
 public:
  // `value` in a form that objects of `holder`'s document may hold: `value` itself when it
  // belongs to that document or to none; for an indirect object of another document, its
  // stand-in there; for a direct value of another document, a copy of it that belongs to
  // no document (its items stay as they are: a container of no document may hold anything).
  QPDFObjectHandle fit(QPDFObjectHandle holder, QPDFObjectHandle value);

  // holder[key] = value, and appending `value` to the array `holder`, through fit().
  void put(QPDFObjectHandle holder, const std::string& key, QPDFObjectHandle value);
  void append(QPDFObjectHandle holder, QPDFObjectHandle value);

  // The object that `object` stands for, or `object` itself.
  QPDFObjectHandle resolve(QPDFObjectHandle object) const;

  // For the serialiser: every stand-in leads to its object.
  Substitute substitute() const;

 private:
  // stand-in -> the object it stands for
  std::unordered_map<ObjectKey, QPDFObjectHandle, ObjectKeyHash> targets_;
  // (holding document, object) -> stand-in
  std::map<std::tuple<const QPDF*, const QPDF*, int, int>, QPDFObjectHandle> standIns_;
};

}  // namespace kest::pdf::engine
