/*
 * Claims only the requested port and drives two PTT lines through read-modify-write cycles on its
 * data register.
 */
#include "platform/ptt/parallel_ptt.h"

namespace tonegate {

OpenedLines ParallelPtt::Open(std::uint8_t portCode, const std::string& deviceDir) {
  auto connection =
      std::make_unique<TLptPortConnection>(std::initializer_list<std::uint8_t>{portCode}, deviceDir);
  if (!connection->Usable()) return OpenFailed(connection->OpenError());
  std::unique_ptr<ParallelPtt> lines(new ParallelPtt(std::move(connection), portCode));
  // Both lines are lowered at open; on a port that failed the presence test these calls do
  // nothing.
  lines->SetLine(0, false);
  lines->SetLine(1, false);
  return {std::move(lines), {}};
}

ParallelPtt::ParallelPtt(std::unique_ptr<TLptPortConnection> connection, std::uint8_t portCode)
    : connection_(std::move(connection)),
      portCode_(portCode),
      present_(connection_->PresentAtStart(portCode)) {}

void ParallelPtt::SetLine(int line, bool on) {
  if (!present_) return;
  const std::uint8_t mask = line == 0 ? 0x03 : 0xC0;
  const std::uint8_t data = connection_->ReadPort(portCode_, TLptPortConnection::kData);
  connection_->WritePort(portCode_, TLptPortConnection::kData,
                         static_cast<std::uint8_t>(on ? data | mask : data & ~mask));
}

}  // namespace tonegate
