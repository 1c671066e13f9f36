// The character encoding the host expects, as the locale settings name it.
#pragma once

namespace host {

// True when the locale in force for characters (LC_ALL, else LC_CTYPE, else LANG, as the C
// library would choose it) names UTF-8. Read afresh on every call.
bool LocaleIsUtf8();

}  // namespace host
