#include "pdf/engine/optimise.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/engine/read.hpp"
#include "pdf/engine/write.hpp"

namespace kest::pdf::engine {

namespace {

// A text that is equal for two objects exactly when their contents are equal: sorted
// dictionary keys, references replaced by the digest of their target's text, streams
// by their dictionary (without /Length) plus a digest of the raw data. A reference back
// into an object still being described stands as its object number, which can only
// make equal objects look different, never the other way round.
class ContentKeys {
 public:
  std::string keyOf(QPDFObjectHandle object) {
    std::string text;
    append(text, object);
    return text;
  }

 private:
  void append(std::string& out, QPDFObjectHandle object) {
    if (!object.isIndirect()) return appendDirect(out, object);
    QPDFObjGen id = object.getObjGen();
    if (auto known = digests_.find(id); known != digests_.end()) {
      out += '#';
      out += known->second;
      return;
    }
    if (!active_.insert(id).second) {
      out += '@' + id.unparse(' ');
      return;
    }
    std::string text;
    appendDirect(text, object);
    active_.erase(id);
    std::string digest = md5Digest(text);
    digests_.emplace(id, digest);
    out += '#';
    out += digest;
  }

  void appendDirect(std::string& out, QPDFObjectHandle object) {
    if (object.isStream()) {
      QPDFObjectHandle dict = object.getDict();
      out += "stream";
      appendDictionary(out, dict, "/Length");
      auto data = object.getRawStreamData();
      out += std::to_string(data->getSize()) + ":";
      out += md5Digest(std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    } else if (object.isDictionary()) {
      appendDictionary(out, object, "");
    } else if (object.isArray()) {
      out += '[';
      for (int i = 0, n = object.getArrayNItems(); i < n; ++i) {
        append(out, object.getArrayItem(i));
        out += ' ';
      }
      out += ']';
    } else {
      std::string scalar = object.unparseBinary();
      out += std::to_string(scalar.size()) + ":" + scalar;
    }
  }

  void appendDictionary(std::string& out, QPDFObjectHandle dict, std::string_view skip) {
    out += "<<";
    for (const std::string& key : dict.getKeys()) {  // getKeys() is sorted
      if (key == skip) continue;
      out += key + ' ';
      append(out, dict.getKey(key));
      out += ' ';
    }
    out += ">>";
  }

  std::map<QPDFObjGen, std::string> digests_;
  std::set<QPDFObjGen> active_;
};

class Optimiser {
 public:
  OptimiseCounts run(QPDF& document) {
    walkTree(document.getRoot().getKey("/Pages"));
    document.getRoot().removeKey("/PieceInfo");
    return counts_;
  }

 private:
  // Top-down over the page tree, once per node: resources on nodes and pages alike.
  void walkTree(QPDFObjectHandle node) {
    if (!node.isDictionary() || !visit(node)) return;
    visitResources(node.getKey("/Resources"));
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) walkTree(kids.getArrayItem(i));
  }

  void visitResources(QPDFObjectHandle resources) {
    if (!resources.isDictionary() || !visit(resources)) return;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
      for (const std::string& name : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(name);
        if (!font.isIndirect() || !font.isDictionary()) continue;
        font = share(fonts, name, font, 'F');
        shareFontPrograms(font);
      }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle xobject = xobjects.getKey(name);
      if (!xobject.isStream()) continue;
      QPDFObjectHandle dict = xobject.getDict();
      if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
        // Width first, so that copies differing only in where their width was kept match.
        QPDFObjectHandle width = dict.getKey("/Width");
        if (width.isIndirect() && width.isInteger()) {
          dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width.getIntValue()));
          ++counts_.directWidths;
        }
        if (xobject.isIndirect()) share(xobjects, name, xobject, 'I');
      } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && visit(xobject)) {
        visitResources(dict.getKey("/Resources"));
      }
    }
  }

  // Fonts that differ in their dictionaries (widths of the characters used, say) often embed
  // the same font program: those streams are shared too.
  void shareFontPrograms(QPDFObjectHandle font) {
    std::vector<QPDFObjectHandle> fonts{font};
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray()) {
      for (int i = 0, n = descendants.getArrayNItems(); i < n; ++i) fonts.push_back(descendants.getArrayItem(i));
    }
    for (QPDFObjectHandle f : fonts) {
      if (!f.isDictionary()) continue;
      QPDFObjectHandle descriptor = f.getKey("/FontDescriptor");
      if (!descriptor.isDictionary() || !visit(descriptor)) continue;
      for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        QPDFObjectHandle program = descriptor.getKey(key);
        if (program.isIndirect() && program.isStream()) share(descriptor, key, program, 'P');
      }
    }
  }

  // Points `owner[name]` at the first object with `object`'s content; returns the object used.
  QPDFObjectHandle share(QPDFObjectHandle owner, const std::string& name, QPDFObjectHandle object, char kind) {
    std::string key;
    try {
      key = kind + keys_.keyOf(object);
    } catch (const std::exception&) {
      return object;  // unreadable data: leave this one unshared
    }
    auto [first, inserted] = representatives_.emplace(std::move(key), object);
    if (inserted || first->second.getObjGen() == object.getObjGen()) return object;
    owner.replaceKey(name, first->second);
    ++counts_.shared;
    return first->second;
  }

  // True the first time an object is met; direct objects are always new.
  bool visit(QPDFObjectHandle object) {
    return !object.isIndirect() || visited_.insert(object.getObjGen()).second;
  }

  ContentKeys keys_;
  std::map<std::string, QPDFObjectHandle> representatives_;
  std::set<QPDFObjGen> visited_;
  OptimiseCounts counts_;
};

}  // namespace

base::Result<OptimiseCounts> optimise(QPDF& document) {
  return guardLibrary([&]() -> base::Result<OptimiseCounts> {
    if (document.getAllPages().empty()) return OptimiseCounts{};
    return Optimiser().run(document);
  });
}

}  // namespace kest::pdf::engine
