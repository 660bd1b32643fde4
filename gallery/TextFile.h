// Whole-file reads and writes for the gallery, failing the way the class
// library's file streams do: vcl::EFOpenError "Datei <path> kann nicht
// geöffnet werden" and vcl::EFCreateError "Datei <path> kann nicht erstellt
// werden".
#pragma once

#include <string>

namespace gallery {

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// Reads the whole file into bytes. OpenFailed: nothing read; ReadFailed: the
// file opened but reading it failed part way (a folder, an I/O error).
ReadResult TryReadWholeFile(const std::string& path, std::string& bytes);

// The file's bytes. Throws vcl::EFOpenError when the file cannot be opened or
// reading it fails part way (a folder, an I/O error).
std::string ReadWholeFile(const std::string& path);

// "Datei <path> kann nicht geöffnet werden".
std::string OpenErrorMessage(const std::string& path);

// Creates or replaces the file with exactly these bytes. Throws
// vcl::EFCreateError when it cannot be created or written.
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace gallery
