// The naming rules of renaming in place, without a window: the new name of
// the rename-only run (the affix before or after the base name) and of the
// single rename (a typed base name), and which new names are refused.
//
// Names are the file system's bytes. A name's own bytes are never changed:
// the base name and the extension keep them, whatever their encoding. Typed
// text (the affix, a typed base name) is UTF-8; next to a name that is not
// UTF-8 (an 8-bit name, read as code page 1252 wherever it is shown) the
// affix is written in code page 1252 when it has only characters of that
// code page, so the name stays in one encoding and shows as typed.
#pragma once

#include <string>

namespace renaming {

// A file name split at its last ".": the base name and the extension, dot
// included and its case kept (empty when the name has no dot).
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts SplitName(const std::string& name);

// The rename-only run's new name: affix after the base name (postfix) or
// before it (prefix), then the extension.
std::string AffixedName(const std::string& name, bool postfix, const std::string& affix);

// A name a file may be given in its own folder: not empty, no "/" and no
// NUL byte (either would name something else), not "." or "..".
bool IsAcceptableName(const std::string& name);

}  // namespace renaming
