#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/per_channel.h"
#include "config/modem_types.h"
#include "tonegate_version.h"

namespace tonegate {

inline constexpr std::string_view kProgramCaption = "Tonegate by Orvane - Ver " TONEGATE_VERSION;
inline constexpr std::string_view kSettingsFileName = "tonegate.ini";

// Channel access and transmit timing as KISS clients set them with their parameter commands:
// they win over the keys while the program runs and are never saved.
struct KissParameters {
  std::optional<std::uint16_t> TxDelay;   // ms
  std::optional<std::uint16_t> Persist;   // 32..255
  std::optional<std::uint16_t> SlotTime;  // ms
  std::optional<std::uint16_t> TxTail;    // ms
  bool FullDuplex = false;                // transmit without waiting for a clear channel
};

// The settings of one radio channel: its AX25_A / AX25_B section, its keys with suffix 1 / 2
// in section Modem, and the values derived from them when they are applied.
struct ChannelSettings {
  // Section AX25_A / AX25_B.
  std::uint8_t Maxframe = 3;
  std::uint16_t Retries = 15;
  std::uint16_t FrackTime = 5;
  std::uint16_t IdleTime = 180;
  std::uint16_t SlotTime = 100;
  std::uint16_t Persist = 128;
  std::uint16_t RespTime = 2000;
  std::uint8_t TXFrmMode = 1;
  std::uint16_t FrameCollector = 6;
  std::string ExcludeCallsigns;  // as read; written back unchanged
  std::string ExcludeAPRSFrmType;
  bool KISSOptimization = false;
  bool DynamicFrack = false;
  std::uint8_t BitRecovery = 0;
  bool NonAX25Frm = false;
  std::uint16_t MEMRecovery = 200;
  std::uint16_t IPOLL = 80;
  std::uint16_t PacLen = 256;  // largest I frame payload; longer host data is split (kMinPacLen..kMaxPacLen)
  std::string MyDigiCall;
  std::int32_t HiToneRaise = 0;
  // Seconds after which a transmission takes no further frame: the frames left wait for the next
  // channel access, so no source holds the channel. 1 to 600.
  std::uint16_t MaxTXTime = 10;
  // The APRS digipeater (an addition): the largest n of a WIDEn-N hop repeated, 0 off; and the
  // seconds within which a frame with the same source, destination and information is not
  // repeated again.
  std::uint8_t DigiWideN = 0;
  std::uint16_t DigiDupeTime = 30;
  // FX.25 (an addition): check bytes sent with every frame, 16, 32 or 64; 0 sends plain AX.25.
  std::uint8_t FX25 = 0;

  // Section Modem, keys with the channel's suffix.
  // 0: the one variant PreEmphasisDB; 1: the three pre-emphasis variants at once; 2: those and
  // the de-emphasis variant.
  std::uint8_t PreEmphasisAll = 1;
  std::uint8_t PreEmphasisDB = 0;  // 0 "None", 1 "6 dB", 2 "12 dB", 3 "De-emphasis"
  std::uint16_t TXBPF = 500;
  std::uint16_t BPF = 500;
  std::uint16_t LPF = 150;
  std::uint16_t BPFTap = 256;
  std::uint16_t LPFTap = 128;
  float RXFreq = 1700;
  std::uint16_t TxDelay = 250;
  std::uint16_t TxTail = 50;
  std::uint8_t NRRcvrPairs = 0;
  std::uint16_t RcvrShift = 30;
  std::uint32_t ModemType = 0;
  bool Default = true;

  // Derived when loaded or applied.
  float HiToneGain = 1;
  std::vector<std::string> ExcludedCalls;  // call texts CALL-N
  std::vector<std::string> ExcludedTypes;  // one-octet strings
  std::vector<std::string> DigiCalls;      // call texts CALL-N
  ModemFamily ModemClass = ModemFamily::kAfsk;
  float ModemShift = 200;
  std::uint16_t ModemBaud = 300;
  float TXFreq = 1700;
  float TXShift = 200;
  std::uint16_t TXBaud = 300;
  bool FreqChanged = false;  // a retune waits for the next sound buffer to redesign the filters
  KissParameters Kiss;

  // The values in force: a KISS client's, else the key's.
  std::uint16_t ActiveTxDelay() const { return Kiss.TxDelay.value_or(TxDelay); }
  std::uint16_t ActiveTxTail() const { return Kiss.TxTail.value_or(TxTail); }
  std::uint16_t ActiveSlotTime() const { return Kiss.SlotTime.value_or(SlotTime); }
  std::uint16_t ActivePersist() const { return Kiss.Persist.value_or(Persist); }
};

inline constexpr std::uint16_t kMinPacLen = 16;
inline constexpr std::uint16_t kMaxPacLen = 2048;

struct ServerSettings {
  bool Server = false;
  std::uint16_t Port = 0;
  // Address to listen on. Any TCP client can key the transmitter under any call sign, so
  // reaching a server from the network must be chosen deliberately ("0.0.0.0" or "::").
  std::string Bind = "127.0.0.1";
};

struct WindowSettings {
  std::int32_t Top = 0;
  std::int32_t Left = 0;
  std::int32_t Height = 656;
  std::int32_t Width = 764;
  bool Waterfall1 = true;
  bool Waterfall2 = false;
  bool StatTable = true;
  bool Monitor = true;
  // The window was maximised when last seen; Top .. Width stay its normal geometry.
  bool Maximized = false;
};

// Visibility of the main window's panes, in the order second waterfall, first waterfall,
// status table, monitor, top bar.
struct ViewFlags {
  bool SecondWaterfall = false;
  bool FirstWaterfall = true;
  bool StatusTable = true;
  bool Monitor = true;
  bool TopBar = true;  // never cleared
};

struct FontSettings {
  std::int32_t Size = 9;
  std::string Name = "Monospace";
};

// The in-memory image of tonegate.ini and the values derived from it.
struct Settings {
  // Section Init.
  bool UTCTime = false;
  std::uint8_t Priority = 2;
  std::int32_t NRMonitorLines = 500;
  std::string PTT = "NONE";
  bool StopWF = false;
  bool DispMode = false;
  bool StatLog = false;
  std::uint32_t SndRXDevice = 0;
  std::uint32_t SndTXDevice = 0;
  // A sound device named here wins over the position above, which moves when USB devices
  // come and go.
  std::string SndRXDeviceName;
  std::string SndTXDeviceName;
  std::uint16_t RXSampleRate = 11025;
  std::uint16_t TXSampleRate = 11025;
  std::int32_t RX_corr_PPM = 0;
  std::int32_t TX_corr_PPM = 0;
  std::uint16_t TXBufNumber = 32;
  std::uint16_t RXBufNumber = 32;
  std::uint8_t DisableUnit = 0;
  bool TXRotate = false;
  bool DualChan = false;
  bool DualPTT = true;
  bool SCO = false;

  // Section Modem, values shared by both channels.
  std::uint16_t RawPktMinLen = 17;
  bool SwapPTTPins = false;
  // 16 rather than 32: at 32, noise or a sound card's hiss on a quiet channel (no carrier) made
  // the carrier detect report a carrier in about a tenth of the buffers, which held transmissions
  // back; at 16 in under 1 %, while weak signals stay detected.
  std::uint16_t DCDThreshold = 16;
  bool HoldPnt = false;
  float AFC = 32;
  // The AFC of the fan's additional receivers; 0: AFC. A faster bit clock there (16) catches
  // transmissions whose preamble is too short for the main receiver's clock to settle.
  std::int32_t PairsAFC = 0;
  std::uint8_t Diddles = 0;

  PerChannel<ChannelSettings> Channel;

  // Sections AGWHost and KISS: the active values the servers use, and the saved copies that
  // the settings dialog edits and SaveSettings writes (they reach the servers at the next start).
  ServerSettings AGW{true, 8000, "127.0.0.1"};
  ServerSettings KISS{false, 8100, "127.0.0.1"};
  ServerSettings AGWCfg{true, 8000, "127.0.0.1"};
  ServerSettings KISSCfg{false, 8100, "127.0.0.1"};
  // Section KISS: frames this station sends go to the KISS clients, and KISS clients' frames to
  // the AGWPE raw-frame clients, each once when it has been played. Off by default: a client
  // would take them for frames heard on the air.
  bool EchoSent = false;
  // [KISS] PtyLink: KISS on a serial line beside the TCP server. Empty: none; a path: a
  // pseudo-terminal with a symlink at that path; DEVICE:SPEED: a real serial device.
  std::string KissPtyLink;

  WindowSettings Window;
  FontSettings Font;

  // Derived.
  float RXRate = 11025;
  float TXRate = 11025;
  ViewFlags View;
};

// Whether the KISS server serves hosts: on TCP, or on its serial line alone.
inline bool KissActive(const Settings& s) {
  return s.KISS.Server || !s.KissPtyLink.empty();
}

// PreEmphasisDB: the emphasis variants 0..2 are that many first-difference stages; variant 3
// lowers the modem's upper tone against its lower one instead.
inline constexpr std::uint8_t kDeEmphasisVariant = 3;
// PreEmphasisAll: the pre-emphasis variants 0..2 at once; or those and the de-emphasis variant.
inline constexpr std::uint8_t kAllPreEmphasis = 1;
inline constexpr std::uint8_t kAllWithDeEmphasis = 2;

// The values a sample rate (from the lowest the settings dialog accepts to what its 16 bits hold),
// a clock correction in parts per million (far beyond any sound card's error, and never a rate of
// zero or less) and a TCP port can really take; the settings file's values outside them take the
// default. Port 0 in the file listens on any free port (tests use it); the dialog asks for a real one.
inline constexpr std::int64_t kLowestSampleRate = 7000;
inline constexpr std::int64_t kHighestSampleRate = 65535;
inline constexpr std::int64_t kLargestCorrection = 100000;
inline constexpr std::int64_t kLowestPort = 1;
inline constexpr std::int64_t kHighestPort = 65535;

// DisableUnit bits.
inline constexpr std::uint8_t kDisableTimer = 1;
inline constexpr std::uint8_t kDisableWaterfall = 2;
inline constexpr std::uint8_t kDisableDemodulation = 4;
inline constexpr std::uint8_t kDisableCapture = 8;

}  // namespace tonegate
