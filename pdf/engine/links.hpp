#pragma once
// Objects of several documents joined into one written file without copying them, and
// without making new objects in the documents read.
//
// libqpdf keeps each document's objects to themselves: a dictionary or an array of one
// document may not hold an object of another. A dictionary or an array of no document may
// hold objects of any. So the engine changes an object by writing another in its place: its
// replacement, a copy that belongs to no document (made on the first change; its items stay
// shared with the original), which the serialiser (through substitute()) and the engine's
// own walks (through resolve()) take instead of the original. New objects are numbered in a
// small document of the links' own and written with contents of no document as well: making
// an object in a document read from a file would make libqpdf parse and walk every object
// of that file first.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <string>
#include <unordered_map>

#include "pdf/engine/serialise.hpp"

namespace kest::pdf::engine {

class Links {
 public:
  Links();
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // A new indirect object whose contents are `contents` (a dictionary or an array of no
  // document): the reference to it, which resolve() and edit() turn into `contents`.
  QPDFObjectHandle make(QPDFObjectHandle contents);

  // `object` in a form that may be changed and may hold objects of any document. For an
  // indirect object: its replacement, made on the first call and the same on every later
  // one; after that the original must not be changed any more. For a direct object of no
  // document: itself. For a direct object of a document: a new copy, which the caller puts
  // where `object` was held.
  QPDFObjectHandle edit(QPDFObjectHandle object);

  // edit(holder)[key] = value. Returns what a container holds for the changed holder:
  // `holder` itself when it is indirect or of no document, else its changed copy.
  QPDFObjectHandle put(QPDFObjectHandle holder, const std::string& key, QPDFObjectHandle value);

  // The changeable form of holder[key] (see edit()), put into `holder` (which must be of no
  // document) in place of a direct value.
  QPDFObjectHandle editIn(QPDFObjectHandle holder, const std::string& key);

  // Every reference to the indirect object `from` leads to `to` (an object with the same
  // contents) instead.
  void alias(QPDFObjectHandle from, QPDFObjectHandle to);

  // What is written for `object`: its replacement or the object it leads to, followed to the
  // end; `object` itself when neither.
  QPDFObjectHandle resolve(QPDFObjectHandle object) const;

  // For the serialiser: one step of resolve().
  Substitute substitute() const;

 private:
  QPDFObjectHandle step(const QPDFObjectHandle& object) const;

  std::unique_ptr<QPDF> own_;  // numbers new objects; made when the first one is
  // object -> its replacement (direct) or the object it leads to (indirect)
  std::unordered_map<ObjectKey, QPDFObjectHandle, ObjectKeyHash> written_;
};

}  // namespace kest::pdf::engine
