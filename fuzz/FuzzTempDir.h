// A private folder for the fuzz targets that must hand their input to code
// reading a file: made on first use, removed with everything in it when the
// process ends.
#pragma once

#include <string>

namespace fuzz {

// The folder, with no closing "/". Aborts when it cannot be made.
const std::string& TempFolder();

// Replaces the file name in TempFolder() with exactly these bytes and
// returns its path. Aborts when it cannot be written.
std::string WriteTempFile(const std::string& name, const unsigned char* data, std::size_t size);

}  // namespace fuzz
