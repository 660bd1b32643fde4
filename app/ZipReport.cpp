/*
 * Builds the user's message for an archive write that failed. IdentityOf records what lies at the
 * path (kind, device and inode) before and after the write. ZipFailureText compares the two: a new
 * or changed regular file means an incomplete archive. Otherwise nothing was written, and the
 * message gives the cause from what lies there or from the error number.
 */
#include "app/ZipReport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/win/CodePage.h"

namespace zipreport {

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symbolic link; when it fails, the result is the default identity, so
  // two missing paths compare equal.
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode), S_ISREG(st.st_mode), st.st_dev, st.st_ino};
}

namespace {

// Why the archive could not be written: what lies in its place, else the
// system's error of the failed write.
std::string ZipFailureCause(const FileIdentity& at, int error) {
  // A folder at the path is named as the cause whatever the error number says.
  if (at.folder || error == EISDIR) return "An ihrer Stelle liegt ein Ordner gleichen Namens";
  switch (error) {
    case ENOSPC:
      return "Auf dem Datenträger ist nicht genug Platz";
    case EDQUOT:
      return "Das Speicherkontingent auf dem Datenträger ist erschöpft";
    case EFBIG:
      return "Die Datei wäre größer, als das System erlaubt";
    case EACCES:
    case EPERM:
      return "Keine Berechtigung zum Schreiben in diesem Ordner";
    case EROFS:
      return "Der Datenträger ist schreibgeschützt";
    case EIO:
      return "Ein-/Ausgabefehler beim Schreiben";
    case ENOENT:
      return "Der Ordner ist nicht mehr vorhanden";
    case 0:
      return "Unbekannte Ursache";
    default:
      return "Systemfehler " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

}  // namespace

std::string ZipFailureText(const std::string& path, const FileIdentity& before,
                           const FileIdentity& after, int error) {
  const std::string shown = win::NameToText(path);
  // Example: before is missing (all fields zero) and after is a regular file, so they differ and
  // the archive counts as written but incomplete. When the same file (same device and inode) is
  // still there, the message says nothing was written and adds that the older archive stays.
  if (after.regular && !(after == before)) {
    return "Die Zip-Datei " + shown + " ist unvollständig: nicht alle Dateien der Galerie " +
           "konnten aufgenommen werden.";
  }
  std::string text = "Die Zip-Datei " + shown + " konnte nicht geschrieben werden.\n" +
                     ZipFailureCause(after, error) + ".";
  if (before.regular) {
    text += "\nDie Zip-Datei einer früheren Bearbeitung an dieser Stelle wurde nicht ersetzt.";
  }
  return text;
}

}  // namespace zipreport
