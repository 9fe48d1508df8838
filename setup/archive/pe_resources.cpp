/*
 * Reads and rewrites Windows PE images held in memory: it finds resources, drops the certificate
 * table, rebuilds the resource section and computes a SHA-256 digest that skips chosen byte
 * ranges. parse locates the headers and section table, and TreeReader turns the resource directory
 * into a Tree whose three levels are kept sorted and whose leaves are views into the image or into
 * caller data. peUpdateResourcesFrom edits that tree and writes it with writeTree as the last
 * section. A trailing .reloc section moves behind it, and the header fields are patched to match.
 * peDigestLayout and peImageDigest serve peSealProgramDigest, which stores a digest of the image
 * inside one of its own resources.
 */
#include "pe_resources.h"

#include "pkf_sha256.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// Indices of data directories: resources, certificate table (its first field is a file offset, not
// an RVA) and base relocations.
constexpr std::size_t kResourceDir = 2;
constexpr std::size_t kSecurityDir = 4;
constexpr std::size_t kRelocDir = 5;
constexpr std::size_t kSectionHeaderSize = 40;
// Set in a directory entry, it marks the name as a string offset or the target as a subdirectory.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kPage = 4096;

// Rounds v up to a multiple of a, and an a of 0 leaves v unchanged: alignUp(5000, 4096) = 8192,
// alignUp(5000, 0) = 5000.
std::uint32_t alignUp(std::uint32_t v, std::uint32_t a) { return a ? (v + a - 1) / a * a : v; }

// Little-endian fields at an offset that the caller has checked.
std::uint32_t get16(PeView b, std::size_t at) { return b[at] | b[at + 1] << 8; }
// Two 16-bit reads joined, least significant first: the bytes 00 10 00 00 give 0x1000.
std::uint32_t get32(PeView b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
// Writes least significant byte first, the inverse of get16.
void put16(std::span<unsigned char> b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// The inverse of get32: the low half goes at `at`, the high half at `at + 2`.
void put32(std::span<unsigned char> b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The fields come from the section header: VirtualSize at +8, VirtualAddress at +12, SizeOfRawData
// at +16 and PointerToRawData at +20.
struct Section {
  std::size_t header;  // offset of its header in the image
  std::string name;
  std::uint32_t virtualSize, virtualAddress, rawSize, rawAt;
  std::uint32_t end() const { return rawAt + rawSize; }
};

// Where the headers' fields are; nothing when the image is no PE program.
struct Layout {
  // Offset of the optional header; directories is the offset of its first data directory entry.
  std::size_t optional = 0;
  std::size_t directories = 0;
  std::size_t headersEnd = 0;  // the end of the section headers
  // Clamped in parse so that every counted directory entry lies inside the optional header.
  std::uint32_t directoryCount = 0;
  std::uint32_t sectionAlignment = 0, fileAlignment = 0;
  std::vector<Section> sections;

  // Each entry is 8 bytes: an address, then a size.
  std::size_t dirAt(std::size_t index) const { return directories + 8 * index; }
  // The end of the last section's raw data: what follows is no section's.
  std::uint32_t rawEnd() const {
    std::uint32_t end = 0;
    for (const Section& s : sections) end = std::max(end, s.end());
    return end;
  }
};

// Checks the MZ header, follows the offset at 0x3C to the PE signature and reads the COFF header.
// Every read is checked against the image size before it happens. why stays set on each failure
// and is cleared only on success.
std::optional<Layout> parse(PeView b, std::string& why) {
  why = "is not a Windows program";
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return std::nullopt;
  const std::size_t pe = get32(b, 0x3C);
  if (pe > b.size() || b.size() - pe < 24 || get32(b, pe) != 0x00004550) return std::nullopt;
  const std::size_t coff = pe + 4;
  const std::size_t count = get16(b, coff + 2);
  Layout l;
  l.optional = coff + 20;
  const std::size_t optionalSize = get16(b, coff + 16);
  const std::size_t sections = l.optional + optionalSize;
  // The section table follows the optional header, whatever size that header declares; the check
  // below keeps all of the table inside the image.
  l.headersEnd = sections + count * kSectionHeaderSize;
  if (optionalSize < 2 || l.headersEnd > b.size()) return std::nullopt;
  const std::uint32_t magic = get16(b, l.optional);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  // NumberOfRvaAndSizes lies 92 bytes into a PE32 optional header (magic 0x10B) and 108 bytes into
  // a PE32+ one (0x20B); the directories follow it.
  const std::size_t countAt = l.optional + (magic == 0x10B ? 92 : 108);
  l.directories = countAt + 4;
  if (countAt + 4 > sections) return std::nullopt;
  // With a PE32 optional size of 224, the entries start 96 bytes in, leaving room for (224 - 96) /
  // 8 = 16 of them, so a declared count of 20 becomes 16.
  l.directoryCount = std::min<std::uint32_t>(get32(b, countAt), static_cast<std::uint32_t>((sections - l.directories) / 8));
  l.sectionAlignment = get32(b, l.optional + 32);
  l.fileAlignment = get32(b, l.optional + 36);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = sections + i * kSectionHeaderSize;
    // Names are 8 bytes and are cut at the first NUL; a name of 8 characters has none.
    std::string name(reinterpret_cast<const char*>(&b[h]), 8);
    name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
    Section s{h, name, get32(b, h + 8), get32(b, h + 12), get32(b, h + 16), get32(b, h + 20)};
    // Raw data must lie inside the image; the comparison uses subtraction so rawAt + rawSize
    // cannot wrap. Sections without raw data are not checked.
    if (s.rawSize && (s.rawAt > b.size() || b.size() - s.rawAt < s.rawSize)) return std::nullopt;
    l.sections.push_back(s);
  }
  why.clear();
  return l;
}

// A resource's type, name or language: a text or a number.
struct ResId {
  // True for a text id held in name; false for a number held in id.
  bool named = false;
  std::u16string name;
  std::uint32_t id = 0;
  // Names before numbers; names in the order of their code units, as the
  // loader's binary search expects (it upper-cases the name it looks for).
  bool operator<(const ResId& o) const {
    return std::make_tuple(!named, name, id) < std::make_tuple(!o.named, o.name, o.id);
  }
  // All three fields are compared, so a name never equals a number.
  bool operator==(const ResId& o) const { return named == o.named && name == o.name && id == o.id; }
};

// The data stays where it is, in the image read or in a resource added, until
// the new section is written: a leaf removed meanwhile is never read.
struct Leaf {
  // Taken from the data entry; resources added by peUpdateResourcesFrom get 0.
  std::uint32_t codePage = 0;
  PeView data;
};

// The tree: type, then name, then language, each level in the loader's order.
template <typename T>
using Level = std::vector<std::pair<ResId, T>>;
using Tree = Level<Level<Level<Leaf>>>;

// Binary search in a sorted level; when id is absent, a default value is inserted at its sorted
// place, so each level stays ordered and holds each id once. The reference points into the vector,
// and a later insert into the same level invalidates it.
template <typename T>
T& slot(Level<T>& level, const ResId& id) {
  auto at = std::lower_bound(level.begin(), level.end(), id, [](const auto& e, const ResId& k) { return e.first < k; });
  if (at == level.end() || !(at->first == id)) at = level.insert(at, {id, T{}});
  return at->second;
}

// Upper-cases only a to z and widens every other char unchanged, so "rcdata" becomes u"RCDATA".
// The result is always a name, never a number.
ResId nameId(const std::string& text) {
  ResId id{true, {}, 0};
  for (const char c : text) id.name.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
  return id;
}

// Reads the resource tree that starts at `root` in the image; the section
// `s` must hold all of it, as linkers write it.
class TreeReader {
 public:
  // Keeps a reference to the section, which must outlive the reader.
  TreeReader(PeView b, const Section& s) : b_(b), s_(s) {}

  // Walks the root, then each type's directory, then each name's directory; every leaf is stored
  // through slot, so the tree ends up sorted whatever the file's order. The first failure at any
  // depth ends the walk with false and leaves the tree partly filled.
  bool read(Tree& tree) {
    return level(0, 0, [&](const ResId& type, std::uint32_t at) {
      return level(at, 1, [&](const ResId& name, std::uint32_t at2) {
        return level(at2, 2, [&](const ResId& lang, std::uint32_t leafAt) {
          auto& leaf = slot(slot(slot(tree, type), name), lang);
          return this->leaf(leafAt, leaf);
        });
      });
    });
  }

 private:
  // Offsets are relative to the section's raw start. Example: with rawSize 0x400, at 0x3F0 and
  // size 16 pass, and size 17 fails.
  bool inside(std::uint32_t at, std::uint32_t size) const { return at <= s_.rawSize && s_.rawSize - at >= size; }

  // High bit clear: the field is the number itself. High bit set: the low 31 bits give the offset
  // of a 16-bit length followed by that many UTF-16 units.
  bool id(std::uint32_t field, ResId& id) const {
    if (!(field & kHighBit)) {
      id = {false, {}, field};
      return true;
    }
    const std::uint32_t at = field & ~kHighBit;
    if (!inside(at, 2)) return false;
    const std::uint32_t length = get16(b_, s_.rawAt + at);
    if (!inside(at + 2, length * 2)) return false;
    id = {true, {}, 0};
    for (std::uint32_t i = 0; i < length; ++i) id.name.push_back(static_cast<char16_t>(get16(b_, s_.rawAt + at + 2 + 2 * i)));
    return true;
  }

  template <typename Fn>
  bool level(std::uint32_t at, int depth, Fn each) {
    if (!inside(at, 16)) return false;
    // A directory is 16 bytes, with the count of named entries at +12 and of numbered entries at
    // +14; 8-byte entries follow.
    const std::uint32_t count = get16(b_, s_.rawAt + at + 12) + get16(b_, s_.rawAt + at + 14);
    if (!inside(at + 16, count * 8)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = s_.rawAt + at + 16 + 8 * i;
      ResId key;
      const std::uint32_t target = get32(b_, e + 4);
      const bool directory = target & kHighBit;
      // At depths 0 and 1 an entry must point at a subdirectory, and at depth 2 at a data entry;
      // any mismatch rejects the tree.
      if (!id(get32(b_, e), key) || directory != (depth < 2) || !each(key, target & ~kHighBit)) return false;
    }
    return true;
  }

  // A data entry holds an RVA, a size and a code page. The data must lie in this same section, and
  // its RVA maps back to a file offset: with VirtualAddress 0x5000 and rawAt 0x3000, RVA 0x5120 is
  // file offset 0x3120.
  bool leaf(std::uint32_t at, Leaf& leaf) const {
    if (!inside(at, 16)) return false;
    const std::uint32_t rva = get32(b_, s_.rawAt + at), size = get32(b_, s_.rawAt + at + 4);
    if (rva < s_.virtualAddress || !inside(rva - s_.virtualAddress, size)) return false;
    leaf.data = b_.subspan(s_.rawAt + (rva - s_.virtualAddress), size);
    leaf.codePage = get32(b_, s_.rawAt + at + 8);
    return true;
  }

  PeView b_;
  const Section& s_;
};

// Appends to `image` the resource section's bytes for `tree` at virtual
// address `va`: the directories level by level, the names, the data
// entries, then the data, each aligned to 8.
void writeTree(const Tree& tree, std::uint32_t va, PeImage& image) {
  // The first pass sizes the directories: 16 bytes plus 8 per entry for the root, for each type
  // and for each name. Languages need no directory of their own, only data entries, counted in
  // leaves.
  std::uint32_t dirBytes = 16 + 8 * static_cast<std::uint32_t>(tree.size());
  std::uint32_t leaves = 0;
  for (const auto& [type, names] : tree) {
    dirBytes += 16 + 8 * static_cast<std::uint32_t>(names.size());
    for (const auto& [name, langs] : names) {
      dirBytes += 16 + 8 * static_cast<std::uint32_t>(langs.size());
      leaves += static_cast<std::uint32_t>(langs.size());
    }
  }
  // Each name takes a 2-byte length and 2 bytes per unit, with no terminator.
  std::uint32_t stringBytes = 0;
  const auto countName = [&](const ResId& id) {
    if (id.named) stringBytes += 2 + 2 * static_cast<std::uint32_t>(id.name.size());
  };
  for (const auto& [type, names] : tree) {
    countName(type);
    for (const auto& [name, langs] : names) {
      countName(name);
      for (const auto& [lang, leaf] : langs) countName(lang);
    }
  }
  // For 1 type, 1 name and 2 languages, dirBytes is 24 + 24 + 32 = 80. A 6-letter name adds 14
  // bytes, so entriesAt = alignUp(94, 4) = 96 and dataAt = alignUp(96 + 32, 8) = 128.
  const std::uint32_t entriesAt = alignUp(dirBytes + stringBytes, 4);
  std::uint32_t dataAt = alignUp(entriesAt + 16 * leaves, 8);
  // This pass places the data exactly as the write loop below does, so total matches the bytes it
  // writes.
  std::uint32_t total = dataAt;
  for (const auto& [type, names] : tree)
    for (const auto& [name, langs] : names)
      for (const auto& [lang, leaf] : langs) total = alignUp(total, 8) + static_cast<std::uint32_t>(leaf.data.size());

  // The new bytes are zero-filled, so every padding byte is 0. out stays valid only while image is
  // not resized.
  const std::size_t base = image.size();
  image.resize(base + total, 0);
  const std::span<unsigned char> out(image.data() + base, total);
  std::uint32_t nextDir = 0, nextString = dirBytes, nextEntry = entriesAt;
  const auto writeName = [&](const ResId& id) {
    // Numbers are stored as they are. A name is stored as its offset from the section start with
    // the high bit set.
    if (!id.named) return id.id;
    const std::uint32_t at = nextString;
    put16(out, at, static_cast<std::uint32_t>(id.name.size()));
    for (std::size_t i = 0; i < id.name.size(); ++i) put16(out, at + 2 + 2 * i, id.name[i]);
    nextString += 2 + 2 * static_cast<std::uint32_t>(id.name.size());
    return kHighBit | at;
  };
  // Each directory's header now; its entries point at directories placed
  // after all of this level's, so the levels are written breadth first.
  const auto header = [&](std::size_t named, std::size_t ids) {
    const std::uint32_t at = nextDir;
    put16(out, at + 12, static_cast<std::uint32_t>(named));
    put16(out, at + 14, static_cast<std::uint32_t>(ids));
    nextDir += 16 + 8 * static_cast<std::uint32_t>(named + ids);
    return at;
  };
  // The split matches the sort order, which puts names before numbers, as the header counts
  // require.
  const auto counts = [](const auto& level) {
    const std::size_t named = static_cast<std::size_t>(
        std::count_if(level.begin(), level.end(), [](const auto& e) { return e.first.named; }));
    return std::pair{named, level.size() - named};
  };
  const auto [rootNamed, rootIds] = counts(tree);
  // The root goes at offset 0, then every type directory, then every name directory, in the order
  // header() hands them out.
  const std::uint32_t root = header(rootNamed, rootIds);
  std::vector<std::uint32_t> typeDirs;
  for (std::size_t t = 0; t < tree.size(); ++t) {
    const auto [n, i] = counts(tree[t].second);
    typeDirs.push_back(header(n, i));
    put32(out, root + 16 + 8 * t, writeName(tree[t].first));
    // The high bit marks the target as a subdirectory.
    put32(out, root + 16 + 8 * t + 4, kHighBit | typeDirs.back());
  }
  for (std::size_t t = 0; t < tree.size(); ++t) {
    const auto& names = tree[t].second;
    for (std::size_t n = 0; n < names.size(); ++n) {
      const auto [ln, li] = counts(names[n].second);
      const std::uint32_t nameDir = header(ln, li);
      put32(out, typeDirs[t] + 16 + 8 * n, writeName(names[n].first));
      put32(out, typeDirs[t] + 16 + 8 * n + 4, kHighBit | nameDir);
      const auto& langs = names[n].second;
      for (std::size_t l = 0; l < langs.size(); ++l) {
        const Leaf& leaf = langs[l].second;
        put32(out, nameDir + 16 + 8 * l, writeName(langs[l].first));
        // A language entry points at its data entry, without the high bit.
        put32(out, nameDir + 16 + 8 * l + 4, nextEntry);
        dataAt = alignUp(dataAt, 8);
        // The data entry holds the RVA (section address plus offset), the size and the code page;
        // its reserved field stays zero.
        put32(out, nextEntry, va + dataAt);
        put32(out, nextEntry + 4, static_cast<std::uint32_t>(leaf.data.size()));
        put32(out, nextEntry + 8, leaf.codePage);
        nextEntry += 16;
        std::copy(leaf.data.begin(), leaf.data.end(), out.begin() + dataAt);
        dataAt += static_cast<std::uint32_t>(leaf.data.size());
      }
    }
  }
}

// The section that holds the resource directory, as linkers write it; the
// sections' end and `why` set when there is none.
std::vector<Section>::const_iterator resourceSection(PeView image, const Layout& l, std::string& why) {
  // Needs data directory 2, and a section with raw data whose VirtualAddress equals that
  // directory's RVA. A directory that starts partway into some other section is not accepted.
  why = "has no resource directory";
  if (l.directoryCount <= kResourceDir) return l.sections.end();
  const std::uint32_t va = get32(image, l.dirAt(kResourceDir));
  const auto rsrc = std::find_if(l.sections.begin(), l.sections.end(), [&](const Section& s) {
    return s.virtualAddress == va && s.rawSize > 0;
  });
  if (va == 0 || rsrc == l.sections.end()) {
    why = "has no resource section of its own";
    return l.sections.end();
  }
  why.clear();
  return rsrc;
}

// Where in the file the certificate table lies with the padding that the
// signer put before it, [from, to); empty when there is none, nothing with
// `why` set when it is not behind the sections.
struct Bytes {
  std::uint32_t from = 0, to = 0;
};
// The directory gives a file offset. The table must lie after all section raw data and inside the
// image.
std::optional<Bytes> certificateTable(PeView image, const Layout& l, std::string& why) {
  if (l.directoryCount <= kSecurityDir) return Bytes{};
  const std::uint32_t at = get32(image, l.dirAt(kSecurityDir)), size = get32(image, l.dirAt(kSecurityDir) + 4);
  if (size == 0) return Bytes{};
  if (at < l.rawEnd() || at > image.size() || image.size() - at < size) {
    why = "has a certificate table that is not at its end";
    return std::nullopt;
  }
  // The signer pads the image to 8 bytes before the table; the padding goes too.
  std::uint32_t from = at;
  while (from > l.rawEnd() && at - from < 8 && image[from - 1] == 0) --from;
  return Bytes{from, at + size};
}

}  // namespace

namespace {

// Parses the image and reads the whole tree on each call. type and name are looked up as
// upper-cased names, never as numbers, and language must match exactly. The view points into
// image.
std::optional<PeView> peFindResourceView(PeView image, const std::string& type, const std::string& name,
                                         std::uint16_t language) {
  std::string why;
  const auto l = parse(image, why);
  if (!l) return std::nullopt;
  const auto rsrc = resourceSection(image, *l, why);
  Tree tree;
  if (rsrc == l->sections.end() || !TreeReader(image, *rsrc).read(tree)) return std::nullopt;
  const auto find = [](const auto& level, const ResId& id) {
    return std::find_if(level.begin(), level.end(), [&](const auto& e) { return e.first == id; });
  };
  const auto t = find(tree, nameId(type));
  if (t == tree.end()) return std::nullopt;
  const auto n = find(t->second, nameId(name));
  if (n == t->second.end()) return std::nullopt;
  const auto leaf = find(n->second, ResId{false, {}, language});
  if (leaf == n->second.end()) return std::nullopt;
  return leaf->second.data;
}

}  // namespace

std::optional<std::vector<unsigned char>> peFindResource(PeView image, const std::string& type,
                                                         const std::string& name, std::uint16_t language) {
  const auto data = peFindResourceView(image, type, name, language);
  if (!data) return std::nullopt;
  return std::vector<unsigned char>(data->begin(), data->end());
}

// Only checks that the certificate directory's size is non-zero; where the table lies is not
// checked here.
bool peIsSigned(PeView image) {
  std::string why;
  const auto l = parse(image, why);
  return l && l->directoryCount > kSecurityDir && get32(image, l->dirAt(kSecurityDir) + 4) != 0;
}

// Returns an empty string when the table was removed or there was none, and a reason otherwise.
// The bytes are erased first; the directory lies in the headers, before the erased range, so its
// offset does not change.
std::string peDropSignature(PeImage& image) {
  std::string why;
  const auto l = parse(image, why);
  if (!l) return why;
  const auto table = certificateTable(image, *l, why);
  if (!table) return why;
  if (table->from == table->to) return {};
  image.erase(image.begin() + table->from, image.begin() + table->to);
  put32(image, l->dirAt(kSecurityDir), 0);
  put32(image, l->dirAt(kSecurityDir) + 4, 0);
  return {};
}

// The result is built in a separate image, so image is left unchanged on failure.
std::string peUpdateResources(PeImage& image, const std::vector<PeResource>& resources,
                              const std::vector<PeResourceName>& removed) {
  PeImage out;
  std::string why = peUpdateResourcesFrom(image, resources, removed, out);
  if (why.empty()) image = std::move(out);
  return why;
}

// Rebuilds the resource section at its old virtual address after applying removed and then
// resources, and writes the result to out. Returns an empty string on success or the reason for
// refusal. A signed image is refused unless dropSignature is set.
std::string peUpdateResourcesFrom(PeView in, const std::vector<PeResource>& resources,
                                  const std::vector<PeResourceName>& removed, PeImage& out, bool dropSignature) {
  std::string why;
  const auto parsed = parse(in, why);
  if (!parsed) return why;
  const Layout& l = *parsed;
  if (l.directoryCount <= kResourceDir) return "has no resource directory";
  Bytes signature;
  if (peIsSigned(in)) {
    if (!dropSignature) return "is signed";
    const auto table = certificateTable(in, l, why);
    if (!table) return why;
    signature = *table;
  }
  const auto rsrc = resourceSection(in, l, why);
  if (rsrc == l.sections.end()) return why;
  // The headers are copied from before the resources and changed there.
  if (rsrc->rawAt < l.headersEnd) return "has its resources among its headers";

  // Only a relocation section may follow the resources, in memory and in the
  // file: no code refers to its place, so it can move behind them.
  std::optional<Section> reloc;
  for (const Section& s : l.sections) {
    // Skips the resource section itself.
    if (s.header == rsrc->header) continue;
    if (s.virtualAddress > rsrc->virtualAddress) {
      // Only one section may follow the resources in memory: it must be named .reloc, and any raw
      // data it has must not start before the resources end.
      if (reloc || s.name != ".reloc" || (s.rawSize && s.rawAt < rsrc->end()))
        return "has section " + s.name + " after its resources";
      reloc = s;
    } else if (s.rawSize && s.end() > rsrc->rawAt) {
      return "has section " + s.name + " stored after its resources";
    }
  }
  // A section covers an address up to the larger of its virtual size and raw size.
  const auto holds = [](const Section& s, std::uint32_t va) {
    return va >= s.virtualAddress && va - s.virtualAddress < std::max(s.virtualSize, s.rawSize);
  };
  // Any other directory whose data lies in a section that moves would be left pointing at stale
  // data, so the update is refused.
  for (std::uint32_t d = 0; d < l.directoryCount; ++d) {
    const std::uint32_t va = get32(in, l.dirAt(d));
    if (d == kResourceDir || d == kRelocDir || d == kSecurityDir || va == 0) continue;
    if (holds(*rsrc, va) || (reloc && holds(*reloc, va)))
      return "has the data of directory " + std::to_string(d) + " among the sections that move";
  }

  Tree tree;
  if (!TreeReader(in, *rsrc).read(tree)) return "has a damaged resource directory";
  // Removes every language of the given type and name.
  for (const PeResourceName& r : removed) {
    const ResId type = nameId(r.type), name = nameId(r.name);
    for (auto t = tree.begin(); t != tree.end(); ++t) {
      if (!(t->first == type)) continue;
      auto& names = t->second;
      names.erase(std::remove_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; }),
                  names.end());
      // An empty type would be a directory with nothing in it.
      if (names.empty()) tree.erase(t);
      break;
    }
  }
  // Adds a resource or replaces the same language; it gets code page 0 and views r.data, which
  // must live until writeTree runs.
  for (const PeResource& r : resources) {
    Leaf& leaf = slot(slot(slot(tree, nameId(r.type)), nameId(r.name)), ResId{false, {}, r.language});
    leaf = {0, PeView(r.data)};
  }
  // Wine maps a section from the file only when its data starts on a page;
  // any other it reads whole into memory at load, and the resources carry
  // the package. An image aligned below a page in memory is mapped flat,
  // and its file alignment is all it needs.
  const std::uint32_t rawAlign =
      l.sectionAlignment < kPage ? l.fileAlignment : l.fileAlignment ? std::lcm(kPage, l.fileAlignment) : kPage;
  // Example: rawAt 0x2A00, sectionAlignment 0x1000 and fileAlignment 0x200 give rawAlign lcm(4096,
  // 512) = 4096, so the resources move to 0x3000.
  const std::uint32_t rawAt = alignUp(rsrc->rawAt, rawAlign);

  // Keeps the headers and the earlier sections, whose fields are patched in place below.
  PeImage made(in.begin(), in.begin() + rsrc->rawAt);
  made.resize(rawAt, 0);
  writeTree(tree, rsrc->virtualAddress, made);
  const auto size = static_cast<std::uint32_t>(made.size() - rawAt);
  // Raw size is padded to file alignment; the virtual size is the exact size.
  const std::uint32_t rawSize = alignUp(size, l.fileAlignment);
  made.resize(rawAt + rawSize, 0);
  put32(made, rsrc->header + 8, size);
  put32(made, rsrc->header + 16, rawSize);
  put32(made, rsrc->header + 20, rawAt);
  // The directory's RVA stays valid because the section keeps its virtual address; only its size
  // changes.
  put32(made, l.dirAt(kResourceDir) + 4, size);
  std::uint32_t imageEnd = rsrc->virtualAddress + size;
  if (reloc) {
    // Resources at 0x5000 with size 0x1234 end at 0x6234, so .reloc moves to 0x7000. The
    // relocation directory shifts by the same amount when it pointed into that section.
    const std::uint32_t va = alignUp(imageEnd, l.sectionAlignment);
    const std::uint32_t relocDir = get32(made, l.dirAt(kRelocDir));
    if (l.directoryCount > kRelocDir && relocDir >= reloc->virtualAddress)
      put32(made, l.dirAt(kRelocDir), relocDir - reloc->virtualAddress + va);
    put32(made, reloc->header + 12, va);
    if (reloc->rawSize) {
      // The relocation data is appended right after the new resources, with its raw size
      // unchanged.
      put32(made, reloc->header + 20, static_cast<std::uint32_t>(made.size()));
      made.insert(made.end(), in.begin() + reloc->rawAt, in.begin() + reloc->end());
    }
    imageEnd = va + (reloc->virtualSize ? reloc->virtualSize : reloc->rawSize);
  }
  // Whatever followed the sections in the file stays behind them, but for a
  // signature that would not cover the changed image.
  if (signature.from != signature.to) {
    // Data after the sections is kept, except the certificate table and its padding. The
    // certificate directory is zeroed because the table no longer exists.
    made.insert(made.end(), in.begin() + l.rawEnd(), in.begin() + signature.from);
    made.insert(made.end(), in.begin() + signature.to, in.end());
    put32(made, l.dirAt(kSecurityDir), 0);
    put32(made, l.dirAt(kSecurityDir) + 4, 0);
  } else {
    made.insert(made.end(), in.begin() + l.rawEnd(), in.end());
  }
  // SizeOfImage at +56 grows or shrinks with the new layout.
  put32(made, l.optional + 56, alignUp(imageEnd, l.sectionAlignment));
  // SizeOfInitializedData at +8 changes by the difference in raw size: with an old 0x800 and a new
  // 0xA00, a field of 0x3000 becomes 0x3200.
  put32(made, l.optional + 8, get32(made, l.optional + 8) + rawSize - rsrc->rawSize);
  out = std::move(made);
  return {};
}

// Gives the file offset and size of the resource data: the view points into image, so their
// difference is the offset.
std::optional<std::pair<std::uint32_t, std::uint32_t>> peResourceFileRange(PeView image, const std::string& type,
                                                                           const std::string& name,
                                                                           std::uint16_t language) {
  const auto data = peFindResourceView(image, type, name, language);
  if (!data) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(data->data() - image.data()),
                        static_cast<std::uint32_t>(data->size()));
}

// Parses the headers on its own. It skips the checksum (+64) and the 8-byte certificate entry. end
// is the furthest raw section end, held in 64 bits so it cannot wrap; it is checked against the
// size only in peImageDigest.
std::optional<PeDigestLayout> peDigestLayout(PeView b) {
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return std::nullopt;
  const std::size_t pe = get32(b, 0x3C);
  if (pe > b.size() || b.size() - pe < 24 || get32(b, pe) != 0x00004550) return std::nullopt;
  const std::size_t coff = pe + 4;
  const std::size_t count = get16(b, coff + 2);
  const std::size_t optional = coff + 20;
  const std::size_t optionalSize = get16(b, coff + 16);
  const std::size_t sections = optional + optionalSize;
  if (optionalSize < 2 || sections + count * kSectionHeaderSize > b.size()) return std::nullopt;
  const std::uint32_t magic = get16(b, optional);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  const std::size_t directories = optional + (magic == 0x10B ? 96 : 112);
  if (optional + 68 > sections || directories + 8 * (kSecurityDir + 1) > sections) return std::nullopt;
  PeDigestLayout layout;
  layout.skipped.push_back({optional + 64, 4});
  layout.skipped.push_back({directories + 8 * kSecurityDir, 8});
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = sections + i * kSectionHeaderSize;
    layout.end = std::max<std::uint64_t>(layout.end, std::uint64_t{get32(b, h + 20)} + get32(b, h + 16));
  }
  return layout;
}

// Ranges are sorted and merged as they are hashed, and clipped at end. Example: end 100 with
// {10,4} and {12,6} hashes [0,10) and [18,100).
std::optional<std::array<unsigned char, 32>> peImageDigest(PeView image, const PeDigestLayout& layout) {
  if (image.size() < layout.end) return std::nullopt;
  auto skipped = layout.skipped;
  std::sort(skipped.begin(), skipped.end());
  PkfSha256 hash;
  std::uint64_t at = 0;
  for (const auto& [from, size] : skipped) {
    if (from > at) hash.update(image.data() + at, static_cast<std::size_t>(std::min(from, layout.end) - at));
    at = std::max(at, std::min(from + size, layout.end));
    if (at >= layout.end) break;
  }
  if (at < layout.end) hash.update(image.data() + at, static_cast<std::size_t>(layout.end - at));
  return hash.finish();
}

// The hash resource must be 64 bytes, and the digest fills its bytes 32 to 63. Both resources, the
// checksum and the certificate entry are skipped, so writing the digest and signing later leave it
// unchanged.
bool peSealProgramDigest(PeImage& image, const std::string& type, const std::string& packageName,
                         const std::string& hashName) {
  // The view stays valid because image is never resized in this function.
  const PeView view(image.data(), image.size());
  const auto packageAt = peResourceFileRange(view, type, packageName);
  const auto hashAt = peResourceFileRange(view, type, hashName);
  auto layout = peDigestLayout(view);
  if (!packageAt || !hashAt || hashAt->second != 64 || !layout) return false;
  layout->skipped.push_back(*packageAt);
  layout->skipped.push_back(*hashAt);
  const auto digest = peImageDigest(view, *layout);
  if (!digest) return false;
  std::copy(digest->begin(), digest->end(), image.begin() + hashAt->first + 32);
  return true;
}
