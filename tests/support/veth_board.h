// A simulated board on the far end of a fresh veth pair, for tests that open the near end the
// way the host opens an adapter.
#pragma once

#include <memory>
#include <string>

#include "link/capture_handle.h"
#include "sim/board_simulator.h"
#include "support/veth_pair.h"

namespace tessaro::testing {

class VethBoard {
 public:
  // Makes the pair and starts a board with `config` on its far end. False when the pair cannot
  // be made (the test should then GTEST_SKIP() << kNeedsNetAdmin); Error() says why when the
  // pair was made but the board could not start.
  bool Start(const SimConfig& config = {});
  ~VethBoard();

  bool Running() const { return sim_ != nullptr && sim_->Running(); }
  const std::string& Error() const { return error_; }
  // The near end's name: what the host opens.
  std::string NearEnd() const { return veth_ ? veth_->NearEnd() : std::string(); }
  BoardSimulator& Board() { return *sim_; }

 private:
  std::unique_ptr<VethPair> veth_;
  std::unique_ptr<CaptureHandle> boardEnd_;
  std::unique_ptr<BoardSimulator> sim_;
  std::string error_;
};

}  // namespace tessaro::testing
