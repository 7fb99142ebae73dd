#pragma once

#include <string>
#include <string_view>

namespace tonegate {

// A frame on one line: "SRC>DST,DIGI1*,DIGI2:information". SSIDs show only when not 0, "*" marks
// a digipeater that has repeated the frame, bytes outside 0x20..0x7E are written "<0xnn>". UI and
// I frames show their information; every other frame a brief control text such as "<RR R3 F>".
// A string too short to be a frame is written as its bytes. The FCS is not shown.
std::string FrameOneLine(std::string_view frame);

// Bytes outside 0x20..0x7E as "<0xnn>", the rest as they are.
std::string PrintableText(std::string_view bytes);

}  // namespace tonegate
