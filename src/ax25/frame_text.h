#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tonegate {

// A frame on one line: "SRC>DST,DIGI1*,DIGI2:information". SSIDs show only when not 0, "*" marks
// a digipeater that has repeated the frame, bytes outside 0x20..0x7E are written "<0xnn>". UI and
// I frames show their information; every other frame a brief control text such as "<RR R3 F>".
// A string too short to be a frame is written as its bytes. The FCS is not shown.
std::string FrameOneLine(std::string_view frame);

// The UI frame of a line in that form, "SRC>DST,DIGI1*,DIGI2:information": a command with PID F0
// and its FCS. Calls have one to six letters or digits (taken in upper case) and an SSID of 0..15;
// up to eight digipeaters, "*" marking one that has repeated the frame; "<0xnn>" in the
// information stands for that byte. Nothing, with the reason in error, for any other line.
std::optional<std::string> UiFrameFromLine(std::string_view line, std::string& error);

// Bytes outside 0x20..0x7E as "<0xnn>", the rest as they are.
std::string PrintableText(std::string_view bytes);

}  // namespace tonegate
