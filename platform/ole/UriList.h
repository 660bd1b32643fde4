// File lists as Linux desktops exchange them in drag and drop: a
// text/uri-list (RFC 2483) of file URLs whose paths are the file names'
// bytes, percent-encoded. Nothing here goes through a text encoding, so a
// name that is not UTF-8 keeps its exact bytes both ways.
#pragma once

#include <string>
#include <vector>

namespace ole {

// One "file://" URL a line, each closed by CR LF. Every byte of a path but
// A-Z, a-z, 0-9, "-", ".", "_", "~" and "/" is percent-encoded.
std::string FileUriList(const std::vector<std::string>& paths);

// The local paths named by a uri-list, in order. Comment lines ("#") and
// blank lines are passed over. True only when the list names at least one
// path and every entry is a local file URL: scheme "file", no host, or
// "localhost", or this machine's host name, an absolute path with valid
// percent escapes, no encoded 0 byte. A query or fragment ends the path.
bool LocalPathsOfUriList(const std::string& uriList, std::vector<std::string>* paths);

}  // namespace ole
