// The design settings file (html_tags.txt): one self-closing TagItem tag per
// setting, <!--TwkTagItem name="..." value="..." /--> followed by CR LF.
// These are the tag editor window's file operations, without the window:
// the window forwards its LoadTagFile, SaveTagFile and ItemsToTags here.
//
// Files are read as UTF-8 when they are valid UTF-8, else as code page 1252,
// and written as UTF-8 without a byte-order mark.
#pragma once

#include <string>

#include "gallery/TwkParser.h"
#include "gallery/TwkTagEditor.h"

namespace gallery {

// Collects one setting per TagItem tag (opening or self-closing; tag and
// attribute names in any letter case) into list; inserts nothing. A missing
// "name" or "value" attribute gives an empty part; a later attribute of the
// same name wins.
std::string TagItemFileCallback(TwkTagEditor& list, const TwkTag* tag);

// Appends the settings of the file to list (the list is not emptied first).
// Returns true. Throws vcl::EFOpenError when the file cannot be opened; the
// list is then unchanged. A read that fails after opening adds nothing.
bool LoadTagFile(TwkTagEditor& list, const std::string& path);

// Clears the parser's tags and makes one TagItem tag per setting, then
// builds the parser's text.
void ItemsToTags(const TwkTagEditor& list, TwkParser& parser);

// Writes list as a settings file, replacing any file at path; an empty list
// gives an empty file. Returns true. Throws vcl::EFCreateError when the file
// cannot be created or written.
bool SaveTagFile(const TwkTagEditor& list, const std::string& path);

}  // namespace gallery
