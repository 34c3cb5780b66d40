#pragma once
// A private ALSA configuration for a test: HOME points at a fresh folder (with the .asoundrc the
// test writes), and ALSA's cached configuration is dropped so that it reads the folder's file.
// A FIFO as a capture PCM's input lets the test hand over one period at a time, so data arrives
// at the test's pace and in a known order.

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace brelix::platform::testing {

class PrivateAlsaHome {
 public:
  PrivateAlsaHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "alsa-home-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir_ = pattern;
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    setenv("HOME", dir_.c_str(), 1);
    snd_config_update_free_global();
  }
  ~PrivateAlsaHome() {
    if (fifoWriter_ >= 0) ::close(fifoWriter_);
    if (oldHome_) {
      setenv("HOME", oldHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    snd_config_update_free_global();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivateAlsaHome(const PrivateAlsaHome&) = delete;
  PrivateAlsaHome& operator=(const PrivateAlsaHome&) = delete;

  bool ready() const { return !dir_.empty(); }
  std::filesystem::path path(const std::string& name) const { return std::filesystem::path(dir_) / name; }

  void writeAsoundrc(const std::string& text) {
    std::ofstream(path(".asoundrc")) << text;
    snd_config_update_free_global();
  }

  // Makes the default capture PCM the file plugin over the null plugin, reading the FIFO name.
  bool useFifoAsDefaultCapture(const std::string& name) {
    if (!makeFifo(name)) return false;
    writeAsoundrc("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" +
                  path(name).string() + "\"\n  format \"raw\"\n}\n");
    return true;
  }

  // A FIFO, already open for writing, so the PCM that reads it opens without waiting.
  bool makeFifo(const std::string& name) {
    if (mkfifo(path(name).c_str(), 0600) != 0) return false;
    fifoWriter_ = ::open(path(name).c_str(), O_RDWR | O_CLOEXEC);
    return fifoWriter_ >= 0;
  }
  // Hands over bytes (at most PIPE_BUF, so the reader never sees part of them).
  bool feed(const uint8_t* data, size_t bytes) {
    return fifoWriter_ >= 0 && ::write(fifoWriter_, data, bytes) == static_cast<ssize_t>(bytes);
  }
  // The reader then reads end-of-file instead of waiting for data; reopenFifo undoes it.
  void closeFifo() {
    if (fifoWriter_ >= 0) ::close(fifoWriter_);
    fifoWriter_ = -1;
  }
  bool reopenFifo(const std::string& name) {
    fifoWriter_ = ::open(path(name).c_str(), O_RDWR | O_CLOEXEC);
    return fifoWriter_ >= 0;
  }

 private:
  std::string dir_;
  std::optional<std::string> oldHome_;
  int fifoWriter_ = -1;
};

}  // namespace brelix::platform::testing
