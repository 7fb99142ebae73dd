#include "dsp/fec_demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <random>

#include "ax25/frame_codec.h"
#include "dsp/channel_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

constexpr int kFecType = 11;

std::vector<int> Bits(const std::string& bytes) {
  std::vector<int> bits;
  for (const char c : bytes) {
    for (int i = 0; i < 8; ++i) bits.push_back((static_cast<unsigned char>(c) >> i) & 1);
  }
  return bits;
}

struct Pushed {
  std::vector<std::string> Blocks;
  bool CollectingAfterHeader = false;
};

// Random bits, then the block's bits, then more random bits, into a block receiver.
Pushed PushBlock(const std::vector<int>& blockBits, TReedSolomon& rs) {
  std::mt19937 random(7);
  FecBlockReceiver receiver;
  Pushed pushed;
  const auto push = [&](int bit) {
    if (std::optional<std::string> block = receiver.Push(bit, rs)) pushed.Blocks.push_back(std::move(*block));
  };
  for (int i = 0; i < 300; ++i) push(static_cast<int>(random() & 1));
  for (std::size_t i = 0; i < blockBits.size(); ++i) {
    push(blockBits[i]);
    if (i + 1 == 8 * kFecHeaderLength) pushed.CollectingAfterHeader = receiver.Collecting();
  }
  for (int i = 0; i < 300; ++i) push(static_cast<int>(random() & 1));
  return pushed;
}

std::string Frame(const std::string& info) {
  return test::TestFrame(info);
}

struct SyncCase {
  std::vector<std::size_t> FlippedBits;  // positions in the block's bit stream
  bool Found;
};

TEST(FecSyncSearch, ToleratesFourBitErrorsInTheSyncWordAndRepairsTheHeader) {
  TReedSolomon rs;
  const std::string frame = Frame("found despite a damaged header");
  const std::string block = BuildFecBlock(frame, rs);
  for (const SyncCase& t : {SyncCase{{}, true}, SyncCase{{0, 5, 9, 14}, true},
                            // and the length's high byte wrong as well: three bad header bytes
                            SyncCase{{1, 6, 10, 13, 16, 17, 20}, true},
                            SyncCase{{2, 15}, true},  // the sync word's top bit is not examined
                            SyncCase{{0, 3, 5, 9, 14}, false}}) {
    std::vector<int> bits = Bits(block);
    for (const std::size_t i : t.FlippedBits) bits[i] ^= 1;
    const Pushed pushed = PushBlock(bits, rs);
    EXPECT_EQ(pushed.CollectingAfterHeader, t.Found) << t.FlippedBits.size();
    if (!t.Found) continue;
    ASSERT_EQ(pushed.Blocks.size(), 1u);
    EXPECT_EQ(pushed.Blocks[0], block.substr(kFecHeaderLength));
    EXPECT_EQ(DecodeFecBlock(pushed.Blocks[0], rs).Frame, frame);
  }
}

// A header announcing the given length, with its FCS and parity.
std::string Header(std::uint16_t announced, TReedSolomon& rs) {
  std::string header{'\x7E', '\x7E', static_cast<char>(announced >> 8), static_cast<char>(announced & 0xFF)};
  const std::uint16_t fcs = FrameFcs(header, 4);
  header += static_cast<char>(fcs >> 8);
  header += static_cast<char>(fcs & 0xFF);
  rs.Reset();
  std::vector<int> message;
  for (const char c : header) message.push_back(static_cast<unsigned char>(c));
  const std::vector<int> codeword = rs.Encode(message);
  for (int i = 0; i < 8; ++i) header += static_cast<char>(codeword[static_cast<std::size_t>(i)]);
  return header;
}

TEST(FecSyncSearch, ALengthOfZeroStartsNoBlock) {
  TReedSolomon rs;
  for (const std::uint16_t announced : {0x000, 0x400, 0xC00}) {
    const Pushed pushed = PushBlock(Bits(Header(announced, rs) + std::string(64, '\x55')), rs);
    EXPECT_FALSE(pushed.CollectingAfterHeader) << announced;
    EXPECT_TRUE(pushed.Blocks.empty()) << announced;
  }
  const Pushed pushed = PushBlock(Bits(Header(0x402, rs) + "ab"), rs);  // 10 bits of 0x402: 2 bytes
  EXPECT_TRUE(pushed.CollectingAfterHeader);
  EXPECT_EQ(pushed.Blocks, std::vector<std::string>{"ab"});
}

// The coded bytes of a block (as on the air) with `errors` bytes of chunk `chunk` damaged.
std::string DamagedCoded(const std::string& frame, std::size_t chunk, int errors, TReedSolomon& rs) {
  const std::string coded = BuildFecBlock(frame, rs).substr(kFecHeaderLength);
  // Where each coded byte goes on the air: the interleaving of the positions themselves.
  std::string positions;
  for (std::size_t i = 0; i < coded.size(); ++i) positions += static_cast<char>(i);
  const std::string order = FecInterleave(positions);
  std::string onAir = Whiten(coded);
  for (int e = 0; e < errors; ++e) {
    const std::size_t position = 16 * chunk + 8 + static_cast<std::size_t>(e);  // data bytes of the chunk
    const auto at = static_cast<std::size_t>(
        std::find(order.begin(), order.end(), static_cast<char>(position)) - order.begin());
    onAir[at] = static_cast<char>(onAir[at] ^ 0x5A);
  }
  return Whiten(onAir);
}

TEST(FecFinishFrame, TheMemoryRebuildsAFrameFromTwoDamagedReceptions) {
  TReedSolomon rs;
  const std::string frame = Frame("heard twice, damaged twice, delivered once");
  ASSERT_LT(frame.size(), 120u);
  FecMemory memory;
  AcceptedFrames accepted;
  const auto receive = [&](std::size_t damagedChunk, int errors) {
    const DecodedFecBlock decoded = DecodeFecBlock(DamagedCoded(frame, damagedChunk, errors, rs), rs);
    FinishFecFrame(accepted, memory, 0, decoded.Frame, decoded.ErrorTotal, decoded.BlockInfo);
    return accepted.FinishBuffer({});
  };
  EXPECT_TRUE(receive(1, 5).empty());  // chunk 1 beyond repair, nothing remembered yet
  EXPECT_EQ(memory.Size(), 1u);
  // Chunk 0 beyond repair now, chunk 1 from the first reception.
  EXPECT_EQ(receive(0, 5), (std::vector<ReceivedFrame>{{frame, "MEM Err: 0"}}));
  accepted.FinishBuffer({});  // a buffer later, the same frame is news again
  // Three errors are corrected directly.
  EXPECT_EQ(receive(2, 3), (std::vector<ReceivedFrame>{{frame, "Err: 3"}}));
  EXPECT_EQ(memory.Size(), 3u);
}

TEST(FecFinishFrame, FramesOfSixteenBytesOrFewerAreIgnored) {
  FecMemory memory;
  AcceptedFrames accepted;
  for (const std::size_t length : {16u, 17u}) {
    std::string frame(length - 2, 'x');
    const std::uint16_t fcs = FrameFcs(frame, frame.size());
    frame += static_cast<char>(fcs & 0xFF);
    frame += static_cast<char>(fcs >> 8);
    ASSERT_TRUE(FcsIsGood(frame));
    FinishFecFrame(accepted, memory, 0, frame, 1, "info");
  }
  const std::vector<ReceivedFrame> delivered = accepted.FinishBuffer({});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Frame.size(), 17u);
  EXPECT_EQ(delivered[0].Label, "Err: 1");
  EXPECT_EQ(memory.Size(), 1u);
}

struct Comma final : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(FecLabel, CorrectionWithOneDecimalAndTheLocalesSeparator) {
  EXPECT_EQ(DecimalSeparator(std::locale::classic()), '.');
  EXPECT_EQ(DecimalSeparator(std::locale(std::locale::classic(), new Comma)), ',');
  struct Case {
    float Correction;
    char Separator;
    const char* Label;
  };
  for (const Case& t :
       {Case{2.04f, '.', " dF: 2.0"}, Case{-3.26f, ',', " dF: -3,3"}, Case{-0.04f, '.', " dF: 0.0"},
        Case{10, ',', " dF: 10,0"}, Case{-10, '.', " dF: -10.0"}, Case{0.05f, '.', " dF: 0.1"}}) {
    EXPECT_EQ(FecCorrectionLabel(t.Correction, t.Separator), t.Label) << t.Correction;
  }
}

// The FEC receiver of channel 1 over a signal whose carriers are `offset` Hz off the centre: its
// frames, each label checked, and its frequency correction after each buffer.
struct OffsetRun {
  std::vector<ReceivedFrame> Frames;
  std::vector<float> Corrections;
};

OffsetRun ReceiveWithOffset(float offset, double noise) {
  const Settings settings = test::ModemSettings(kFecType);
  Settings sender = settings;
  sender.Channel[1].TXFreq += offset;
  std::vector<float> samples = test::ModulatedSamples(
      sender, {{Frame("the first frame of two"), Frame("and the second one, a little longer")}});
  test::AddNoise(samples, noise, 3);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  OffsetRun run;
  std::array<float, kReceiveBlockSamples> block{};
  for (std::size_t start = 0; start < samples.size(); start += block.size()) {
    for (std::size_t j = 0; j < block.size(); ++j)
      block[j] = start + j < samples.size() ? samples[start + j] : 0;
    for (ReceivedFrame& r : receiver.ReceiveBuffer(block)) {
      const std::string suffix = FecCorrectionLabel(receiver.FecCorrection(), UserDecimalSeparator());
      EXPECT_TRUE(r.Label.starts_with("Err: ") && r.Label.ends_with(suffix)) << r.Label << " / " << suffix;
      run.Frames.push_back(std::move(r));
    }
    run.Corrections.push_back(receiver.FecCorrection());
  }
  return run;
}

TEST(FecDemodulator, TheCorrectionFollowsTheCarriersUpToTenHertz) {
  const OffsetRun near = ReceiveWithOffset(4, 500);
  EXPECT_EQ(near.Frames.size(), 2u);
  EXPECT_NEAR(near.Corrections[near.Corrections.size() * 3 / 4], 4, 1);

  for (const float offset : {25.0f, -40.0f}) {
    const OffsetRun far = ReceiveWithOffset(offset, 2000);
    const auto [least, most] = std::minmax_element(far.Corrections.begin(), far.Corrections.end());
    EXPECT_GE(*least, -10.0f) << offset;
    EXPECT_LE(*most, 10.0f) << offset;
    EXPECT_EQ(offset > 0 ? *most : *least, offset > 0 ? 10.0f : -10.0f) << offset;
  }
}

TEST(FecDemodulator, TheMainReceiversBlockKeepsTheChannelBusy) {
  const Settings settings = test::ModemSettings(kFecType);
  std::vector<float> samples = test::ModulatedSamples(settings, {{Frame(std::string(150, 'z'))}});
  // The signal stops in the middle of the block; the faint noise of an idle receiver follows (as
  // the engine makes of an exactly silent input).
  samples.resize(samples.size() / 2);
  samples.resize(samples.size() + 200 * kReceiveBlockSamples);
  test::AddNoise(samples, 2, 5);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  std::array<float, kReceiveBlockSamples> block{};
  int busyByBlockAlone = 0, busyByBlock = 0;
  for (std::size_t start = 0; start + block.size() <= samples.size(); start += block.size()) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), block.size(), block.begin());
    receiver.ReceiveBuffer(block);
    if (start < samples.size() - 200 * kReceiveBlockSamples) continue;
    const bool inBlock = receiver.Fec(0).BlockInProgress();
    EXPECT_EQ(receiver.CarrierDetected(), receiver.Dcd().Detected() || inBlock);
    if (inBlock) ++busyByBlock;
    if (inBlock && !receiver.Dcd().Detected()) ++busyByBlockAlone;
  }
  EXPECT_GT(busyByBlock, 40);  // the rest of the block: about 3 s
  EXPECT_LT(busyByBlock, 150);
  EXPECT_GT(busyByBlockAlone, 10);  // the noise alone mostly votes the channel free
}

}  // namespace
}  // namespace tonegate
