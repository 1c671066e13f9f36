// The scripted terminal of the unit tests: keys come from a queue, tones and frames are
// counted, commands run with no terminal to hand over.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace scripted {

// Clears the queue and the records.
void Reset();
// Each element is one poll's answer: "" (no key), one character, "\0" + scan code, or
// terminal::kRefusedKey (a character the console has no code for).
void QueueKeys(const std::vector<std::string>& keys);
// One key per character of the text.
void QueueText(const std::string& text);
// When the queue runs dry every read answers Esc, so no run can wait for ever.
bool Exhausted();
int KeysLeft();

std::vector<std::pair<int, int>> Tones();
// The model as it stood at each key read (the first 100 reads).
const std::vector<console::Screen>& ScreensAtReads();
// How many frames were presented, and the model as the last one showed it.
int Presents();
const console::Screen& LastPresented();
// How many times the window scrolled.
int Scrolls();
// The last few scroll and write notices in order, as "S<top>-<bottom>" and "W<first>+<count>".
std::string LastNotices();

// The next key read sees this signal pending.
void RaiseSignal(int signal);
// The key read after `keys` more keys sees this signal pending (and reads no key).
void RaiseSignalAfter(int keys, int signal);

// The terminal's rows as Rows reports them (26 after Reset), the last text drawn on a row by
// DrawLine ("" for none) and its attributes, whether mouse reports are on, and whether the
// alternate screen was asked for.
void SetRows(int rows);
std::string LineDrawn(int row);
std::string LineAttributes(int row);
bool MouseReported();
// Every row and text DrawLine drew, in order (the first 1000).
const std::vector<std::pair<int, std::string>>& LinesDrawn();
bool AlternateScreen();

}  // namespace scripted
