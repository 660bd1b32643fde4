// Whole-file reads and writes for the gallery, failing the way the class
// library's file streams do: vcl::EFOpenError "Datei <path> kann nicht
// geöffnet werden" and vcl::EFCreateError "Datei <path> kann nicht erstellt
// werden".
#pragma once

#include <string>

#include "platform/win/FolderHandle.h"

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

// Creates or replaces the file called name in folder with exactly these
// bytes, written beside it and renamed over it (win::NewFile): a symlink at
// name is replaced, never written through. Throws vcl::EFCreateError (with
// folder.PathOf(name) in the message) when it cannot be created or written,
// also when a file called name is read-only; that file then stays as it was.
void WriteWholeFile(const win::FolderHandle& folder, const std::string& name,
                    const std::string& bytes);

}  // namespace gallery
