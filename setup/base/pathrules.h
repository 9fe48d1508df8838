// The rules every road applies to a path that the elevated run writes into,
// deletes from or trusts: its form, whether a name stays below a directory,
// whether a root or a link lies on it, and who owns it. The wizard, the
// unattended run, the network target, the removal and the temporary
// directory all ask here, so that no road can be laxer than another.
#pragma once

#include <windows.h>

#include <string_view>

// A full path in the one form that names exactly one directory: "X:\dir..."
// or, with `allowUnc`, "\\computer\share\dir...". No "." or ".." component,
// no component ending in a dot or blank (Windows drops those, so "dir." is
// "dir"), no empty component, no "\\?\" or "\\.\" device form, no "/", and no
// character a name cannot hold (a colon past the drive names a data stream).
// One trailing backslash is allowed.
bool pathIsCanonical(std::string_view path, bool allowUnc);
// "X:\" or "\\computer\share\" (the trailing backslash optional): deleting or
// owning it would take the whole drive or share.
bool pathIsRoot(std::string_view path);
// A name from the package or the installed script that stays below the
// directory it is joined to: relative, with no drive, no root and no
// component of two dots or more with blanks (Windows reads "..." and ". ." as
// the parent too).
bool pathIsContained(const char* rel);
// Whether acting on `rel` below `base` can reach nothing outside `base`: a
// non-empty base, `rel` contained, no component of only dots or blanks, and
// no directory on the way that is a link. The last component itself may be a
// link: deleting it removes the link, not its target.
bool pathIsPlainBelow(const char* base, const char* rel);
// The part of `path` below directory `dir` (letter case ignored, either may
// end with a backslash); empty when `path` does not lie inside `dir` by plain
// components.
std::string_view pathBelow(std::string_view dir, std::string_view path);
// Whether `path` is directory `dir` itself or lies inside it.
bool pathIsAtOrBelow(std::string_view dir, std::string_view path);
// Whether an existing directory on the way from the root to `path`, `path`
// itself included, is a link (junction or symbolic link): what lies behind
// it is wherever its maker pointed it.
bool pathHasLink(const char* path);

// Whether a directory owned by `owner` may be trusted by the elevated run:
// Administrators, LocalSystem, TrustedInstaller, or `user` (the one running
// the installer). Anyone else may have put programs there beside ours.
bool pathIsTrustedOwner(PSID owner, PSID user);
// The same for the owner of an existing file or directory. A volume that
// keeps no owners (FAT, or Windows without NT security) has none to distrust.
bool pathHasTrustedOwner(const char* path);

// Why an installation directory cannot be used.
enum class PathVerdict { kUsable, kNotCanonical, kRoot, kLink, kForeignOwner };
// The installation directory `dir`, as typed, chosen or found: canonical,
// not a root, no link on its way, and, where it or its nearest existing
// parent exists below the root, a trusted owner.
PathVerdict pathCheckInstallDir(const char* dir, bool allowUnc);
