// The manifest: a plain-text list of what goes into a container, read line by line into
// items and key definitions, with every error and warning tied to its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

enum class ItemKind { kEntry, kScreen, kImage };

struct Item {
  int line;
  ItemKind kind;
  std::string name;    // code page 437, 1 to 8 bytes
  std::string path;    // as the manifest gives it
  std::string data;    // the bytes the entry stores
  bool raw = false;    // the name was given in the escape form: stored unchecked
  bool loaded = true;  // false: its file was not read (see ReadManifest), data is empty
};

struct KeyDefinition {
  int line;
  int16_t keyCode;  // 0 for a FIRSTCMD
  int16_t behaviour;
  std::string ds1;  // code page 437 texts, at most 14 and 40 bytes
  std::string ds2;
  // Fields given in the escape form: the whole stored field (15 or 41 bytes), written as it
  // is; ds1 and ds2 then hold the text the player decodes from it.
  std::string rawDs1 = {};
  std::string rawDs2 = {};
  bool raw = false;  // some value was given in the escape form: stored unchecked
};

struct Diagnostic {
  int line;  // 0: about the manifest as a whole
  bool error;
  std::string message;
};

struct Manifest {
  std::vector<Item> items;
  std::vector<KeyDefinition> keys;
  std::vector<Diagnostic> diagnostics;  // in line order
};

// Reads the manifest text; files named in it are read relative to `directory`. With
// `onlyItemsNamed`, only the files of items of that name are read; the others are listed
// unloaded and the checks that need their bytes pass them by.
Manifest ReadManifest(const std::string& text, const std::string& directory,
                      const std::optional<std::string>& onlyItemsNamed = std::nullopt);
bool HasErrors(const Manifest& manifest);

// How the manifest names a key code and a behavior code, for messages and listings.
std::string KeyLabel(int16_t code);
std::string BehaviourName(int16_t code);
// Whether the behaviour decodes its DS1 or DS2 field (codes outside 0-9 decode neither).
bool UsesDs1(int16_t code);
bool UsesDs2(int16_t code);

}  // namespace pack
