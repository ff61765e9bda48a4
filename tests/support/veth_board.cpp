// Starting and stopping a simulated board on a veth pair.
#include "support/veth_board.h"

#include "sim/board_capture.h"

namespace tessaro::testing {

bool VethBoard::Start(const SimConfig& config) {
  veth_ = MakeVethPair();
  if (!veth_) return false;
  OpenResult board = OpenBoardCapture(veth_->FarEnd());
  if (!board.handle) {
    error_ = board.error;
    return true;
  }
  boardEnd_ = std::move(board.handle);
  sim_ = std::make_unique<BoardSimulator>(boardEnd_.get(), config);
  if (sim_->Start() != 1) error_ = "the board did not start";
  return true;
}

VethBoard::~VethBoard() {
  // The board stops before its end closes, and both before the pair goes.
  sim_.reset();
  boardEnd_.reset();
  veth_.reset();
}

}  // namespace tessaro::testing
