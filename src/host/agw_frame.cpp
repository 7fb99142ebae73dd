/*
 * Reads and writes AGWPE frames. Incoming call fields are cut at the first NUL, stripped of
 * control bytes and normalised. Outgoing calls lose their first "-0" and are padded or cut to 10
 * bytes. AgwFrame caps the data, so the length AgwHeader writes always matches the bytes that
 * follow.
 */
#include "host/agw_frame.h"

#include "ax25/frame_codec.h"
#include "base/text.h"

namespace tonegate {

std::string AgwFieldText(std::string_view field) {
  std::string text;
  // A field with no NUL is taken whole, because find returns npos and substr then keeps
  // everything.
  for (char c : field.substr(0, field.find('\0'))) {
    if (static_cast<unsigned char>(c) >= 32) text += c;
  }
  return text;
}

std::string AgwReadCall(std::string_view field) {
  return NormalizeCall(AgwFieldText(field));
}

AgwDigipeater AgwDigipeaterField(std::string_view field) {
  std::string text = AgwFieldText(field);
  const bool repeated = !text.empty() && text.back() == '*';
  if (repeated) text.pop_back();
  if (Trim(text).empty()) return {};
  return {NormalizeCall(text), repeated};
}

std::string AgwStationText(std::string_view call) {
  std::string text(call);
  // Only the first "-0" is removed, so "N0CALL-0" becomes "N0CALL" while "N0CALL-7" is unchanged.
  if (const std::size_t zero = text.find("-0"); zero != std::string::npos) text.erase(zero, 2);
  return text;
}

std::string AgwCallField(std::string_view call) {
  std::string field = AgwStationText(call);
  field.resize(kAgwCallLength, '\0');
  return field;
}

std::string AgwHeader(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                      std::string_view callTo, std::size_t dataLength) {
  std::string header(8, '\0');
  header[0] = static_cast<char>(port);
  header[4] = kind;
  header[6] = static_cast<char>(pid);
  header += AgwCallField(callFrom);
  header += AgwCallField(callTo);
  // The 8 fixed bytes and two 10-byte call fields put the length at bytes 28 and 29,
  // little-endian: 300 is written as 0x2C then 0x01.
  header += static_cast<char>(dataLength & 0xFF);
  header += static_cast<char>((dataLength >> 8) & 0xFF);
  header.resize(kAgwHeaderLength, '\0');
  return header;
}

std::string AgwFrame(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                     std::string_view callTo, std::string_view data) {
  const std::string_view sent = data.substr(0, kAgwMaxData);
  return AgwHeader(port, kind, pid, callFrom, callTo, sent.size()) + std::string(sent);
}

}  // namespace tonegate
