// What a key definition does: the interpreter of behavior codes.
#pragma once

#include <cstdint>
#include <string>

namespace behaviours {

// Carries out one key definition; ds1 and ds2 are the stored fields as handed over.
void RunBehavior(int16_t code, const std::string& ds1, const std::string& ds2);

// The text typed by the last ReadLine; "" at start.
const std::string& LastInput();
void ResetLastInput();

}  // namespace behaviours
