// The nine exports over the library's one archive object. The object is a
// static built when the library is loaded and destroyed when it is unloaded
// (entries recorded and not written are then lost). No exception leaves an
// export: each one ends in its failure result instead.
#include "zip/TwkZip.h"

#include <string>

#include "zip/ZipArchive.h"

namespace {

// The library's application object: it holds the archive object and
// nothing else.
class CZipApp {
 public:
  twkzip::ZipArchive m_zip;
};

CZipApp theZipApp;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

template <typename Call>
auto Guarded(Call call, decltype(call()) failure) noexcept -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

template <typename Call>
void GuardedVoid(Call call) noexcept {
  try {
    call();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

void Zip_AppendFiles(const char* pattern, bool recurse) {
  GuardedVoid([&] { theZipApp.m_zip.AppendFiles(Text(pattern), recurse); });
}

int32_t Zip_AppendOneFileOrDir(const char* path, bool keepPath) {
  return Guarded([&] { return theZipApp.m_zip.AppendOneFileOrDir(Text(path), keepPath) ? 1 : 0; },
                 0);
}

int32_t Zip_NewAesZip(const char* archivePath, const char* password) {
  return Guarded(
      [&] {
        if (!archivePath) return 0;
        theZipApp.m_zip.NewZip(archivePath);
        theZipApp.m_zip.SetAes(true);
        theZipApp.m_zip.SetPassword(Text(password));
        return 1;
      },
      0);
}

int32_t Zip_NewZip(const char* archivePath, const char* /*unused*/) {
  return Guarded(
      [&] {
        if (!archivePath) return 0;
        theZipApp.m_zip.NewZip(archivePath);
        return 1;
      },
      0);
}

int32_t Zip_OpenZip(const char* archivePath) {
  GuardedVoid([&] { theZipApp.m_zip.OpenZip(Text(archivePath)); });
  return 0;
}

void Zip_SetPassword(const char* password) {
  GuardedVoid([&] { theZipApp.m_zip.SetPassword(Text(password)); });
}

int32_t Zip_Unzip(const char* folder) {
  return Guarded([&] { return theZipApp.m_zip.Unzip(Text(folder)); }, -1);
}

int32_t Zip_WriteZipAndClose(void) {
  const int32_t result = Guarded([&] { return theZipApp.m_zip.WriteZipAndClose(); }, 0);
  if (result == 0) errno = theZipApp.m_zip.LastError();
  return result;
}

int32_t Zip_ZipFiles(const char* pattern, bool recurse) {
  return Guarded(
      [&] {
        theZipApp.m_zip.AppendFiles(Text(pattern), recurse);
        return theZipApp.m_zip.WriteZipAndClose();
      },
      0);
}

}  // extern "C"
