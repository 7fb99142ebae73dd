/*
 * Maps a modem name to its position in kModemTypes, the number stored as the settings file's modem
 * type.
 */
#include "config/modem_types.h"

namespace tonegate {

int ModemIndexOfName(std::string_view name) {
  for (int i = 0; i < kModemTypeCount; ++i) {
    if (kModemTypes[static_cast<std::size_t>(i)].Name == name) return i;
  }
  return 0;
}

}  // namespace tonegate
