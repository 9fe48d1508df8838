// Writing resources into a Windows program's image without Windows: the
// image is parsed, its resource section rebuilt with the resources added,
// replaced or removed, and the headers fixed up. pkf.exe and pkf both stamp
// through it, so the two write the same bytes from the same inputs; the
// installer makes its uninstaller with it, which a resource section rebuilt
// to fit leaves small where Windows' own update may keep the old size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <vector>

using PeImage = std::vector<unsigned char>;
// An image read in place, such as a program file mapped into memory: only
// the bytes a function needs are touched, so a large resource that goes
// costs neither memory nor reads.
using PeView = std::span<const unsigned char>;

struct PeResource {
  std::string type;  // a named type, such as "PKF"
  std::string name;  // a name, such as "DATA"
  std::uint16_t language = 0;
  std::vector<unsigned char> data;
};

// The data of a resource in one language, as the loader finds it (the names
// in any letter case); nothing when the image has none or is no program.
std::optional<std::vector<unsigned char>> peFindResource(PeView image, const std::string& type,
                                                         const std::string& name, std::uint16_t language = 0);

// Whether the image carries a certificate table (an Authenticode signature).
bool peIsSigned(PeView image);

// Removes the certificate table and clears its directory entry. An empty
// text, or why the image cannot be changed so.
std::string peDropSignature(PeImage& image);

// A resource to remove, in every language: its type and name.
struct PeResourceName {
  std::string type;
  std::string name;
};

// Removes each of `removed`, then adds each resource, replacing one of the
// same type, name and language; the checksum field is left as it was, as
// Windows' own resource update leaves it. An empty text, or why the image
// cannot be changed so (the image is then unchanged).
std::string peUpdateResources(PeImage& image, const std::vector<PeResource>& resources,
                              const std::vector<PeResourceName>& removed = {});

// As peUpdateResources, the image made of `in` into `out` (left as it was on
// failure), reading of `in` only the headers, the resource directory, the
// data of the resources kept and what follows the resources: the data of a
// removed resource is never read. A signed image is refused, or with
// `dropSignature` made without its certificate table, as peDropSignature
// drops it.
std::string peUpdateResourcesFrom(PeView in, const std::vector<PeResource>& resources,
                                  const std::vector<PeResourceName>& removed, PeImage& out,
                                  bool dropSignature = false);

// Where a resource's data lies in the file: its offset and size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> peResourceFileRange(PeView image, const std::string& type,
                                                                           const std::string& name,
                                                                           std::uint16_t language = 0);

// What of a program its digest covers: its bytes up to the end of its
// sections' raw data, without the header checksum and the certificate
// directory entry (which signing changes) and without `skipped` ranges of
// the file (the package and the digest itself).
struct PeDigestLayout {
  std::uint64_t end = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;  // offset, size
};
// The layout read from a program's headers alone (the first bytes of its
// file, or of its image in memory, which are the same); nothing when they
// are no program's.
std::optional<PeDigestLayout> peDigestLayout(PeView headers);
// SHA-256 of `image` as `layout` says; nothing when the image is shorter.
std::optional<std::array<unsigned char, 32>> peImageDigest(PeView image, const PeDigestLayout& layout);
// Writes into the second half of the `type`/`hashName` resource (64 bytes)
// the digest of the program without its `packageName` resource and that
// digest, as the installer checks its own file. False when the image has
// no such resources.
bool peSealProgramDigest(PeImage& image, const std::string& type, const std::string& packageName,
                         const std::string& hashName);
