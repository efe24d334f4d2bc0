#include "pdf/engine/optimise.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "pdf/engine/links.hpp"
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
  explicit ContentKeys(const Links& links) : links_(links) {}

  std::string contentKey(QPDFObjectHandle object) {
    std::string text;
    append(text, object);
    return text;
  }

 private:
  void append(std::string& out, QPDFObjectHandle object) {
    object = links_.resolve(object);
    if (!object.isIndirect()) return appendDirect(out, object);
    ObjectKey id = keyOf(object);
    if (auto known = digests_.find(id); known != digests_.end()) {
      out += '#';
      out += known->second;
      return;
    }
    if (!active_.insert(id).second) {
      out += '@' + object.getObjGen().unparse(' ');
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

  const Links& links_;
  std::unordered_map<ObjectKey, std::string, ObjectKeyHash> digests_;
  std::unordered_set<ObjectKey, ObjectKeyHash> active_;
};

// True when the page tree under `root` holds at least one page.
bool hasPage(const Links& links, QPDFObjectHandle root) {
  std::vector<QPDFObjectHandle> stack{links.resolve(root)};
  std::unordered_set<ObjectKey, ObjectKeyHash> seen;
  while (!stack.empty()) {
    QPDFObjectHandle node = stack.back();
    stack.pop_back();
    if (!node.isDictionary() || (node.isIndirect() && !seen.insert(keyOf(node)).second)) continue;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return true;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) stack.push_back(links.resolve(kids.getArrayItem(i)));
  }
  return false;
}

class Optimiser {
 public:
  explicit Optimiser(Links& links) : links_(links), keys_(links) {}

  OptimiseCounts run(QPDFObjectHandle catalog) {
    walkTree(links_.resolve(catalog.getKey("/Pages")));
    catalog.removeKey("/PieceInfo");
    return counts_;
  }

 private:
  // Top-down over the page tree, once per node: resources on nodes and pages alike.
  void walkTree(QPDFObjectHandle node) {
    if (!node.isDictionary() || !visit(node)) return;
    visitResources(get(node, "/Resources"));
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) walkTree(links_.resolve(kids.getArrayItem(i)));
  }

  void visitResources(QPDFObjectHandle resources) {
    if (!resources.isDictionary() || !visit(resources)) return;
    QPDFObjectHandle fonts = get(resources, "/Font");
    if (fonts.isDictionary()) {
      for (const std::string& name : fonts.getKeys()) {
        QPDFObjectHandle font = get(fonts, name);
        if (!font.isIndirect() || !font.isDictionary()) continue;
        font = share(fonts, name, font, 'F');
        shareFontPrograms(font);
      }
    }
    QPDFObjectHandle xobjects = get(resources, "/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle xobject = get(xobjects, name);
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
        visitResources(get(dict, "/Resources"));
      }
    }
  }

  // Fonts that differ in their dictionaries (widths of the characters used, say) often embed
  // the same font program: those streams are shared too.
  void shareFontPrograms(QPDFObjectHandle font) {
    std::vector<QPDFObjectHandle> fonts{font};
    QPDFObjectHandle descendants = get(font, "/DescendantFonts");
    if (descendants.isArray()) {
      for (int i = 0, n = descendants.getArrayNItems(); i < n; ++i)
        fonts.push_back(links_.resolve(descendants.getArrayItem(i)));
    }
    for (QPDFObjectHandle f : fonts) {
      if (!f.isDictionary()) continue;
      QPDFObjectHandle descriptor = get(f, "/FontDescriptor");
      if (!descriptor.isDictionary() || !visit(descriptor)) continue;
      for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        QPDFObjectHandle program = get(descriptor, key);
        if (program.isIndirect() && program.isStream()) share(descriptor, key, program, 'P');
      }
    }
  }

  // Points `owner[name]` at the first object with `object`'s content; returns the object used.
  QPDFObjectHandle share(QPDFObjectHandle owner, const std::string& name, QPDFObjectHandle object, char kind) {
    std::string key;
    try {
      key = kind + keys_.contentKey(object);
    } catch (const std::exception&) {
      return object;  // unreadable data: leave this one unshared
    }
    auto [first, inserted] = representatives_.emplace(std::move(key), object);
    if (inserted || keyOf(first->second) == keyOf(object)) return object;
    links_.put(owner, name, first->second);
    ++counts_.shared;
    return first->second;
  }

  // owner[key], followed to the object a stand-in stands for.
  QPDFObjectHandle get(QPDFObjectHandle owner, const std::string& key) { return links_.resolve(owner.getKey(key)); }

  // True the first time an object is met; direct objects are always new.
  bool visit(QPDFObjectHandle object) { return !object.isIndirect() || visited_.insert(keyOf(object)).second; }

  Links& links_;
  ContentKeys keys_;
  std::map<std::string, QPDFObjectHandle> representatives_;
  std::unordered_set<ObjectKey, ObjectKeyHash> visited_;
  OptimiseCounts counts_;
};

}  // namespace

base::Result<OptimiseCounts> optimise(QPDFObjectHandle catalog, Links& links) {
  return guardLibrary([&]() -> base::Result<OptimiseCounts> {
    if (!hasPage(links, catalog.getKey("/Pages"))) return OptimiseCounts{};
    return Optimiser(links).run(catalog);
  });
}

base::Result<OptimiseCounts> optimise(QPDF& document) {
  Links none;
  return optimise(document.getRoot(), none);
}

}  // namespace kest::pdf::engine
