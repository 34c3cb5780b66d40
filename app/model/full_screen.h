#pragma once

namespace quorvane {

// The immersive full-screen state; it only changes the system interface on a phone, so on the
// desktop it is the flag alone.
class FullScreen {
 public:
  void enter() { active_ = true; }
  void exit() { active_ = false; }
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace quorvane
