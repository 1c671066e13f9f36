// Reading the keyboard for the behaviours: one key, or one line typed into a coloured field.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Waits for a key and returns it unechoed: one character, code 0 for an extended key.
std::string ChooseKey();

// The answer to a key that cannot be taken: four short tones.
void RejectBeep();

// Answers a key that cannot be taken (a full field's, or a character the console has no code
// for). Keys typed ahead together, a paste, are answered with one RejectBeep once they are all
// taken, so that no tone holds up the keys behind them; a key typed alone at once.
void RefuseKey();
// Sounds the RejectBeep that refused keys typed ahead are owed, if any, once no more keys are
// typed ahead: called after every key taken.
void SoundOwedRejectBeep();

// Opens a field of maxLength cells in yellow on blue at the cursor and returns the line
// typed into it on Enter, or "" on Esc. A field longer than the rest of its line shows
// the end of its text in the cells up to column 80. Extended keys change nothing. A negative
// length is fault 5. The colours are 7 on 0 on return.
std::string InputField(int16_t maxLength);

}  // namespace console
