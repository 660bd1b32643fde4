// Entry names of the zip library: how a file-system path becomes an entry
// name, which entries are stored rather than deflated, and which names are
// safe to extract.
#pragma once

#include <string>
#include <vector>

namespace twkzip {

// One file or folder name as an entry-name part: kept when it is UTF-8,
// else read as code page 1252 and converted to UTF-8.
std::string EntryPart(const std::string& nameBytes);

// A relative path as an entry name: parts converted by EntryPart; empty,
// "." and ".." parts dropped, so the name never climbs out of the archive.
std::string EntryNameFromPath(const std::string& relative);

// True for files whose extension marks them as compressed already (zip, gif,
// jpg, gz, rar, jar, tgz, bz2, z, rpm, msi, png; any case): they are stored.
bool StoredUncompressed(const std::string& entryName);

// Splits an entry name into the parts it creates below the target folder.
// False for names that would leave it or cannot be made there: empty,
// absolute, a backslash, a drive letter, a ".." part, or nothing but "."
// and empty parts.
bool SafeEntryParts(const std::string& entryName, std::vector<std::string>* parts);

}  // namespace twkzip
