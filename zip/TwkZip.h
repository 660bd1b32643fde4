// TwkZip: the program's shared zip library. Nine plain C functions over one
// process-wide archive object that lives from the library's load to its
// unload. Texts cross as 8-bit, zero-terminated strings owned by the caller
// and read only during the call (paths are the file system's bytes); flags
// are one-byte booleans; results are 32-bit signed integers. No function
// throws, shows a message or writes a log; failures show only in results.
//
// One archive at a time: Zip_NewZip, Zip_NewAesZip and Zip_OpenZip start
// afresh (recorded entries dropped, new target); appends accumulate until a
// write; a successful write leaves the object empty with the same target.
// Not safe for use by two threads at once.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// The export numbers, in alphabetical order of the names. ELF has no
// ordinals: callers bind by name, and these keep the documented numbering.
enum TwkZipOrdinal {
  kZipAppendFilesOrdinal = 1,
  kZipAppendOneFileOrDirOrdinal = 2,
  kZipNewAesZipOrdinal = 3,
  kZipNewZipOrdinal = 4,
  kZipOpenZipOrdinal = 5,
  kZipSetPasswordOrdinal = 6,
  kZipUnzipOrdinal = 7,
  kZipWriteZipAndCloseOrdinal = 8,
  kZipZipFilesOrdinal = 9,
};

#ifdef __cplusplus
extern "C" {
#endif

// Records every file matching pattern ("<folder>/<name pattern>", a folder
// alone meaning all of its files), into sub-folders when recurse is true,
// each sub-folder as a folder entry, hidden files included, at any depth.
// Entry names are relative to the pattern's folder, each part within 255
// bytes of UTF-8 (a longer one is shortened before its extension); a file
// or folder whose name reads the same as one already recorded from
// elsewhere, or a file named like an entry of the archive opened by
// Zip_OpenZip, is written as "name (2).ext" (then 3, ...). Reads no
// contents and writes nothing.
void Zip_AppendFiles(const char* pattern, bool recurse);

// Records the one file or folder at path: named by its own name, or with
// keepPath by its whole path; a relative path keeps its folder part.
// 1 when recorded, else 0.
int32_t Zip_AppendOneFileOrDir(const char* path, bool keepPath);

// Zip_NewZip, then every later write is WinZip AES (128-bit key) under
// password; the setting stays for archives begun later. 1, or 0 when the
// new archive could not be started (nothing changed then).
int32_t Zip_NewAesZip(const char* archivePath, const char* password);

// Drops every recorded entry and makes archivePath the target; writes and
// touches nothing. unused is never read. 1, or 0 for a missing path.
int32_t Zip_NewZip(const char* archivePath, const char* unused);

// Drops every recorded entry, makes archivePath the target and reads that
// archive's entries for Zip_Unzip (a later write keeps them). Always 0.
int32_t Zip_OpenZip(const char* archivePath);

// The password for reading protected entries and for AES writes; switches
// no encryption on.
void Zip_SetPassword(const char* password);

// Extracts every entry of the archive read by Zip_OpenZip into folder (a
// blank text means the current folder), keeping their folder paths and
// staying inside folder. The number of files now in place (a name given by
// several entries counts once; folder entries, "./" included, count
// nothing), or -1 when an entry was refused or could not be extracted: a
// name leaving the folder, a link, a WinZip AES entry whose authentication
// code fails, a CRC error, an entry decoding past its declared size. An
// archive whose entries overlap, whose records disagree (local headers and
// central directory, end records outside the entries' data, an extra field
// given twice), or whose files together declare more than the folder's
// free space gives -1 with nothing written.
int32_t Zip_Unzip(const char* folder);

// Writes every recorded entry into a temporary file beside the target and
// only then puts it in place of the target. 1 when the archive lies at the
// target and no file met by the appends failed to go in (one left out for
// lack of access, or because it vanished before or during the write, does
// not count), else 0. A file that changes while it is written is read
// again and goes in whole; one that keeps changing fails the write. A
// failed write leaves an older archive as it was and the entries recorded. A name beginning with a
// drive letter is written as "./c:..." so that extractors take it as a name.
// After a 0, errno holds the system's error number behind it, or 0 when
// none is known (a file left out, a file that kept changing).
int32_t Zip_WriteZipAndClose(void);

// Zip_AppendFiles, then Zip_WriteZipAndClose; the result of the write.
int32_t Zip_ZipFiles(const char* pattern, bool recurse);

#ifdef __cplusplus
}
#endif
