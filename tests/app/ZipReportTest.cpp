// The box told when the gallery's archive could not be written: what lay
// in its place before and after the write and the cause the library gave.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/ZipReport.h"

namespace {

using zipreport::FileIdentity;

// kNothing is the default FileIdentity: nothing at the path. The two archives differ only in their
// last value, so a case with kOldArchive before and kNewArchive after has a different file at the
// path once the write is done.
const FileIdentity kNothing{};
const FileIdentity kOldArchive{true, false, true, 1, 10};
const FileIdentity kNewArchive{true, false, true, 1, 11};
const FileIdentity kFolder{true, true, false, 1, 12};

// kFailed ends with a newline so that the cause follows on a line of its own. kOldStays starts
// with one and is expected only where the same archive lay at the path both before and after the
// write.
const std::string kFailed = "Die Zip-Datei /g/_Pellumbra.zip konnte nicht geschrieben werden.\n";
const std::string kOldStays =
    "\nDie Zip-Datei einer früheren Bearbeitung an dieser Stelle wurde nicht ersetzt.";

}  // namespace

// The expected texts give this order of checks. A folder at the path is reported even though the
// error is ENOENT. Three errors get a fixed sentence each, error 0 gives the unknown-cause
// sentence, and any other error gives its number and strerror text. A different file after the
// write gives the incomplete-archive text in place of a failure.
TEST(ZipReportTest, TellsTheCauseAndWhetherAnOlderArchiveStays) {
  const struct {
    const char* what;
    FileIdentity before, after;
    int error;
    std::string text;
  } cases[] = {
      {"a folder in its place", kFolder, kFolder, ENOENT,
       kFailed + "An ihrer Stelle liegt ein Ordner gleichen Namens."},
      {"a full disk, an older archive", kOldArchive, kOldArchive, ENOSPC,
       kFailed + "Auf dem Datenträger ist nicht genug Platz." + kOldStays},
      {"a full disk, none before", kNothing, kNothing, ENOSPC,
       kFailed + "Auf dem Datenträger ist nicht genug Platz."},
      {"no right to write", kNothing, kNothing, EACCES,
       kFailed + "Keine Berechtigung zum Schreiben in diesem Ordner."},
      {"a read-only disk", kOldArchive, kOldArchive, EROFS,
       kFailed + "Der Datenträger ist schreibgeschützt." + kOldStays},
      {"no cause known", kNothing, kNothing, 0, kFailed + "Unbekannte Ursache."},
      {"another system error", kNothing, kNothing, EMLINK,
       kFailed + "Systemfehler " + std::to_string(EMLINK) + " (" + std::strerror(EMLINK) + ")."},
      {"written without every file", kOldArchive, kNewArchive, 0,
       "Die Zip-Datei /g/_Pellumbra.zip ist unvollständig: nicht alle Dateien der Galerie "
       "konnten aufgenommen werden."},
  };
  for (const auto& c : cases) {
    // The case's label is streamed into the failure message, so a mismatch names the case.
    EXPECT_EQ(zipreport::ZipFailureText("/g/_Pellumbra.zip", c.before, c.after, c.error), c.text)
        << c.what;
  }
}
