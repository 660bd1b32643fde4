// Entry names of the zip library: how a file-system path becomes an entry
// name, which entries are stored rather than deflated, and which names are
// safe to extract.
#pragma once

#include <string>
#include <vector>

namespace twkzip {

// The most bytes one part of a path may have here, and so in an entry name
// that extraction must take back.
constexpr size_t kMaxPartBytes = 255;

// One file or folder name as an entry-name part: kept when it is UTF-8,
// else read as code page 1252 and converted to UTF-8. A conversion longer
// than kMaxPartBytes is shortened before its extension, at a character.
std::string EntryPart(const std::string& nameBytes);

// name with " (n)" put before the extension of its last part (a folder's
// before its "/"), that part shortened like EntryPart's when it grows too
// long.
std::string Numbered(const std::string& name, int n);

// A relative path as an entry name: parts converted by EntryPart; empty,
// "." and ".." parts dropped, so the name never climbs out of the archive.
std::string EntryNameFromPath(const std::string& relative);

// True for files whose extension marks them as compressed already (zip, gif,
// jpg, gz, rar, jar, tgz, bz2, z, rpm, msi, png; any case): they are stored.
bool StoredUncompressed(const std::string& entryName);

// The name an entry is written under: entryName, with "./" put before a
// name that would begin with a drive letter ("c:x.txt" is an ordinary file
// name here), so that extractors, this library's included, never read it
// as a drive and take it back as it was.
std::string ArchiveName(const std::string& entryName);

// Splits an entry name into the parts it creates below the target folder;
// a name of nothing but "." and empty parts gives no parts (the target
// folder itself). False for names that would leave the folder or cannot be
// made there: empty, absolute, beginning with a drive letter, a ".." part,
// or a backslash in a name written on a system where it separates folders.
// Where unixName is true (the entry was written on a Unix system) a
// backslash is an ordinary character of a file name, as it is here.
bool SafeEntryParts(const std::string& entryName, bool unixName, std::vector<std::string>* parts);

}  // namespace twkzip
