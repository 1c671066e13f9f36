// The locale test shared by the terminal and the text handed to commands and files.
#include "host/locale.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "base/text.h"

namespace host {

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return base::ContainsNoCase(value, "utf-8") || base::ContainsNoCase(value, "utf8");
    }
  }
  return false;
}

}  // namespace host
