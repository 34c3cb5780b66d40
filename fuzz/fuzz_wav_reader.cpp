// Any bytes as a WAV file: the reader refuses them with a reason or opens them, and then every
// read stays inside the data chunk and the destination. Inspected as a recorder's file cut short,
// the same bytes give whole frames inside the file, and at least those an open finds. A range extracted from an
// accepted file reads back with the same samples. Each channel's extremes are found on the raw frames.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_reader.h"
#include "app/engine/record/wav_sample_extremes.h"
#include "fuzz/fuzz_quiet.h"

namespace {

std::string scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".wav";
}

// Names the broken expectation before aborting, so a crash report says which one failed.
#define check(ok)                                                            \
  do {                                                                       \
    if (!(ok)) {                                                             \
      fuzzing::report("%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                          \
    }                                                                        \
  } while (false)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  static const std::string input = scratch("fuzz-wav-in");
  static const std::string extracted = scratch("fuzz-wav-out");
  // Overwritten in place and cut to length: a truncation to zero would make the file system
  // flush the file on every input.
  int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool written = (size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) &&
                 ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!written) return 0;

  WavReader cut;
  int64_t cutFrames = -1;
  if (int held = ::open(input.c_str(), O_RDONLY | O_CLOEXEC); held >= 0) {
    if (cut.inspectRecording(held, input)) {
      check(cut.channels > 0 && cut.blockAlign == cut.channels * cut.bitsPerSample / 8 && !cut.isOpen());
      check(cut.dataSize >= 0 && cut.dataSize % cut.blockAlign == 0);
      check(cut.dataOffset + cut.dataSize <= static_cast<int64_t>(size));
      cutFrames = cut.frames();
    } else {
      check(!cut.reason().empty());
    }
    ::close(held);
  }

  WavReader reader;
  if (!reader.open(input)) {
    check(!reader.error().empty() && !reader.isOpen());
    return 0;
  }
  check(reader.channels > 0 && reader.blockAlign == reader.channels * reader.bitsPerSample / 8);
  // The analysis sizes its buffers by the rate.
  check(reader.sampleRate > 0 && reader.sampleRate <= wav::kMaxSampleRate);
  check(reader.frames() > 0 && reader.dataOffset + reader.dataSize <= static_cast<int64_t>(size));
  check(!reader.calibrations || static_cast<int>(reader.calibrations->size()) == reader.channels);
  check(cutFrames >= reader.frames());

  const int64_t frames = reader.frames();
  const int64_t want = frames < 64 ? frames : 64;
  std::vector<int32_t> ints(static_cast<size_t>(want) * static_cast<size_t>(reader.channels));
  check(reader.readAsInts(ints, 0, want) == want);
  const std::vector<int32_t> first = ints;
  check(reader.readAsInts(ints, frames, want) == 0);
  check(reader.readAsInts(ints, frames - 1, want) == 1);

  // The raw frames hold the same samples, and each channel's extremes found on them are the
  // lowest and highest of its samples, alike in both builds.
  const std::span<const unsigned char> raw = reader.readRaw(0, want);
  check(raw.size() == static_cast<size_t>(want) * static_cast<size_t>(reader.blockAlign));
  std::vector<wav::SampleExtremes> found(static_cast<size_t>(reader.channels)), portable(found.size());
  wav::findSampleExtremes(raw.data(), want, reader.bitsPerSample, reader.channels, found);
  wav::findSampleExtremesPortable(raw.data(), want, reader.bitsPerSample, reader.channels, portable);
  for (int c = 0; c < reader.channels; ++c) {
    const auto at = [&](int64_t i) { return first[static_cast<size_t>(i * reader.channels + c)]; };
    const wav::SampleExtremes& e = found[static_cast<size_t>(c)];
    check(e.lowest == portable[static_cast<size_t>(c)].lowest && e.highest == portable[static_cast<size_t>(c)].highest);
    check(e.lowest >= 0 && e.lowest < want && e.highest >= 0 && e.highest < want);
    for (int64_t i = 0; i < want; ++i) {
      check(at(i) >= at(e.lowest) && at(i) <= at(e.highest));
      check((i >= e.lowest || at(i) != at(e.lowest)) && (i >= e.highest || at(i) != at(e.highest)));
      check(reader.sampleAt(raw.data() + i * reader.blockAlign, c) == at(i));
    }
  }

  // Fewer transducers than channels, one of them with a zero sensitivity.
  CalibrationTransducer zero;
  zero.sens = 0.0;
  std::vector<double> values(static_cast<size_t>(want));
  for (int c = 0; c < reader.channels && c < 4; ++c) check(reader.readAsValue(c, values, 0, want, {zero}) == want);
  check(reader.readAsValue(reader.channels, values, 0, want, {}) == 0);
  if (reader.channels <= 8) {
    std::vector<std::vector<double>> lists(static_cast<size_t>(reader.channels),
                                           std::vector<double>(static_cast<size_t>(want)));
    std::vector<std::span<double>> spans(lists.begin(), lists.end());
    check(reader.readAsValues(spans, 0, want, {}) == want);
  }
  reader.close();

  // A finished file is synced to disk, so only every 64th accepted input goes through an extract.
  static unsigned accepted = 0;
  if (accepted++ % 64 != 0) return 0;
  ::unlink(extracted.c_str());
  if (WavReader::extract(input, extracted, 0, want)) {
    WavReader back;
    check(back.open(extracted));
    check(back.frames() == want && back.channels == reader.channels && back.bitsPerSample == reader.bitsPerSample);
    std::vector<int32_t> again(first.size());
    check(back.readAsInts(again, 0, want) == want);
    check(again == first);
  }
  ::unlink(extracted.c_str());
  return 0;
}
