// Entries leave the container only as files: exported by a key, or copied into a
// numbered TempFile in the current directory and shown from there as a screen image.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"
#include "host/signals.h"
#include "wad/container.h"

namespace entries {

// Replaces the named file with `size` bytes of the container from dataPosition.
void CopyEntryToFile(host::FileHandle container, int32_t dataPosition, int32_t size, const std::string& fileName);

// Writes the entry's bytes into a new, empty file open as output, in the same pieces.
void CopyEntryInto(host::FileHandle container, int32_t dataPosition, int32_t size, host::FileHandle output);

// "ntem" + number + ".$$W".
std::string TempFileName(int32_t number);
int32_t TempFileCounter();
// A player started by a command of another one numbers its TempFiles after the other's,
// which this variable hands down, and removes only its own: those above TempFileBase.
inline constexpr char kTempFileBaseVariable[] = "WADPLAY_TEMPFILE_BASE";
int32_t TempFileBase();
// True when the run was started by a command of another player (the variable was there).
bool NestedInAnotherPlayer();
// Starts the counter afresh, after the base the environment hands down (0 when none).
void ResetTempFiles();
// Around a command: hands it the counter, then puts the variable back as the run found it.
void PassCounterToCommand();
void RestoreCounterVariable();
// The TempFiles that exist, as numbered files, for the crash handler to delete
// (host::RemoveOnCrash).
host::NumberedFiles TempFiles();
// Deletes every file in the directory named as one of this run's TempFiles (numbers above the
// base up to the counter), whatever wrote it, never the guarded file.
void DeleteTempFiles();

// What becomes of a TempFile once its screen is placed. A screen shown once (a show, the exit
// screen) is removed at once, so that a run of a million shows leaves no million files; the
// main screen stays, since the key loop shows it from its file on every pass and commands
// may rewrite it. One TempFile of a run is kept.
enum class TempFileUse { kShownOnce, kShownAgain };

// For a reload of the presentation: removes TempFile `number` now (never the guarded file),
// and makes `number` the TempFile the key loop reads again (0 for none).
void RemoveTempFile(int32_t number);
void KeepTempFile(int32_t number);

// Copies the entry into the next TempFile and shows it when show is exactly true (-1).
int32_t ExtractEntry(host::FileHandle container, const wad::WadEntry& entry, int16_t show,
                     TempFileUse use = TempFileUse::kShownOnce);

// Places the file's ScreenImage on the console.
void ShowScreenFile(const std::string& fileName);
// The same for a file shown again and again; where `unchanged` says the file holds what it
// held when this last read it, from the bytes read then, without reading it again.
void ShowScreenFileAgain(const std::string& fileName, bool unchanged);

}  // namespace entries
