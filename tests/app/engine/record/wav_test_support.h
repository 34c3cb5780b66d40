#pragma once
// Helpers of the record file tests: a scratch folder, raw file bytes, a little-endian byte
// builder for hand-made files, and the readings of the same file by other WAV readers (soxi,
// python3's wave module and libsndfile through python3's ctypes).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/data_dir_test.h"

namespace quorvane::testing {

class ScratchFolder {
 public:
  ScratchFolder() : dir_(makeTempDir("quorvane-wav-")) {}
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t u32At(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
}

// Appends little-endian integers, texts and padded fields.
class Bytes {
 public:
  Bytes& u16(uint32_t v) {
    s_.push_back(static_cast<char>(v & 0xFF));
    s_.push_back(static_cast<char>((v >> 8) & 0xFF));
    return *this;
  }
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& text(const std::string& t) {
    s_ += t;
    return *this;
  }
  // t followed by spaces up to width.
  Bytes& field(const std::string& t, size_t width) {
    s_ += t;
    s_.append(width - t.size(), ' ');
    return *this;
  }
  Bytes& raw(std::initializer_list<int> bytes) {
    for (int b : bytes) s_.push_back(static_cast<char>(b));
    return *this;
  }
  // RIFF header and a 16-byte PCM format chunk; riffSize 0 means "fix later with riffFix".
  Bytes& wavHead(uint32_t riffSize, int channels, uint32_t rate, int bits, int formatTag = 1) {
    text("RIFF").u32(riffSize).text("WAVE").text("fmt ").u32(16).u16(static_cast<uint32_t>(formatTag));
    u16(static_cast<uint32_t>(channels)).u32(rate).u32(rate * static_cast<uint32_t>(channels * bits / 8));
    return u16(static_cast<uint32_t>(channels * bits / 8)).u16(static_cast<uint32_t>(bits));
  }
  // Sets the RIFF size to the length so far minus 8.
  Bytes& riffFix() {
    uint32_t v = static_cast<uint32_t>(s_.size() - 8);
    for (int i = 0; i < 4; ++i) s_[4 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  const std::string& str() const { return s_; }
  size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// The standard output of a shell command; nothing when it fails.
inline std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

// What another reader makes of a file: its shape and, when asked, every sample as an integer.
struct OtherReading {
  int64_t frames = -1;
  int channels = 0;
  int64_t rate = 0;
  int bits = 0;
  std::vector<int64_t> samples;
};

inline std::optional<OtherReading> parseReading(const std::optional<std::string>& out) {
  if (!out) return std::nullopt;
  std::istringstream in(*out);
  OtherReading r;
  if (!(in >> r.frames >> r.channels >> r.rate >> r.bits)) return std::nullopt;
  int64_t v;
  while (in >> v) r.samples.push_back(v);
  return r;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Runs a python3 script (kept in a temporary file) on one file argument.
inline std::optional<std::string> runPython(const std::string& script, const std::string& argument) {
  static int counter = 0;
  const std::string scriptPath =
      ::testing::TempDir() + "quorvane_wav_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".py";
  { std::ofstream(scriptPath) << script; }
  auto out = commandOutput("/usr/bin/python3 " + quoted(scriptPath) + " " + quoted(argument) + " 2>/dev/null");
  std::remove(scriptPath.c_str());
  return out;
}

// python3's wave module: frames, channels, rate, bits, then the samples.
inline std::optional<OtherReading> readWithPythonWave(const std::string& path) {
  static const char* script = R"(
import sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    n, c, r, b = w.getnframes(), w.getnchannels(), w.getframerate(), w.getsampwidth()
    raw = w.readframes(n)
out = [str(n), str(c), str(r), str(8 * b)]
for i in range(0, len(raw), b):
    s = raw[i:i + b]
    out.append(str(s[0] - 128 if b == 1 else int.from_bytes(s, 'little', signed=True)))
print(' '.join(out))
)";
  return parseReading(runPython(script, path));
}

// libsndfile itself, through ctypes (the library the tools people use read with).
inline std::optional<OtherReading> readWithLibsndfile(const std::string& path) {
  static const char* script = R"(
import ctypes, sys
lib = ctypes.CDLL('libsndfile.so.1')
class Info(ctypes.Structure):
    _fields_ = [('frames', ctypes.c_int64), ('samplerate', ctypes.c_int), ('channels', ctypes.c_int),
                ('format', ctypes.c_int), ('sections', ctypes.c_int), ('seekable', ctypes.c_int)]
lib.sf_open.restype = ctypes.c_void_p
lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
lib.sf_readf_int.restype = ctypes.c_int64
lib.sf_readf_int.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_int64]
lib.sf_close.argtypes = [ctypes.c_void_p]
info = Info()
h = lib.sf_open(sys.argv[1].encode(), 0x10, ctypes.byref(info))
if not h:
    sys.exit(1)
bits = {1: 8, 5: 8, 2: 16, 3: 24, 4: 32}[info.format & 0xFFFF]
buf = (ctypes.c_int * max(1, info.frames * info.channels))()
got = lib.sf_readf_int(h, buf, info.frames)
lib.sf_close(h)
out = [str(info.frames), str(info.channels), str(info.samplerate), str(bits)]
out += [str(buf[i] >> (32 - bits)) for i in range(got * info.channels)]
print(' '.join(out))
)";
  return parseReading(runPython(script, path));
}

// soxi: frames, channels, rate and bits, no samples.
inline std::optional<OtherReading> readWithSoxi(const std::string& path) {
  auto one = [&](const char* option) {
    return commandOutput("soxi " + std::string(option) + " " + quoted(path) + " 2>/dev/null");
  };
  auto s = one("-s"), c = one("-c"), r = one("-r"), b = one("-b");
  if (!s || !c || !r || !b) return std::nullopt;
  return parseReading(*s + " " + *c + " " + *r + " " + *b);
}

}  // namespace quorvane::testing
