/*
 * Cuts the channel's stream into frames at the positions its trigger gives and publishes a
 * spectrum for each. A block is first added to the stream, then searched for starts, which wait in
 * a queue until all their values have arrived. Frames whose values have already left the stream
 * are counted as dropped. Without a usable native context, a frame carries the plain time signal
 * instead.
 */
#include "app/engine/analysis/analyzer_fft.h"

#include <algorithm>
#include <climits>

namespace quorvane {
namespace {

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero would
// pass that test, hence the check on the sign.
bool isPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// An empty result is set at once, so a reader finds an object even before the first start.
AnalyzerFFT::AnalyzerFFT() : frameResult(std::make_shared<const FrameResult>(FrameResult{"s", "", {}, {}, 0, 0, 0})) {}

void AnalyzerFFT::onStart(const SignalProfile& signal, const AnalysisProfile& given, const Preference&) {
  signalProfile = signal;
  const int64_t rate = std::max<int64_t>(signal.rate, 1);
  profile.copy(given);
  profile.freq = rate;
  profile.calcu = CalculusType::none;
  if (profile.lines == 0) profile.lines = rate;
  const int64_t lines = profile.lines;
  // The rate is limited as well because it is narrowed to int for the native context below.
  validLines_ = lines >= kMinLines && lines <= kMaxLines && isPowerOfTwo(lines) && rate <= INT_MAX;

  frameResult = std::make_shared<const FrameResult>(FrameResult{"Hz", resultUnit, {}, {}, 0, 0, 0});

  // (fftMaxBack x 1.2) x rate in double, as whole values; never below lines x 1.2.
  const double linesRoom = static_cast<double>(std::max<int64_t>(lines, 0)) * 1.2;
  double capacity = profile.fftMaxBack * 1.2 * static_cast<double>(rate);
  // Written as a negation so that a NaN capacity is replaced too.
  if (!(capacity >= linesRoom)) capacity = linesRoom;
  stream.init(valueCount(capacity), rate);

  pendingStarts.clear();
  nativeContext.reset();
  // The stream is already set up at this point, so blocks are still stored with an unusable line
  // count, but no frame is calculated.
  if (!validLines_) return;

  if (profile.trigger && profile.trigger->type() == TriggerType::freeRun) {
    auto& freeRun = static_cast<TriggerFreeRun&>(*profile.trigger);
    // Must be set before the first block, since a free-run trigger with step 0 gives no starts. A
    // step of one frame length makes the frames follow each other without gap or overlap.
    freeRun.step = lines;
    freeRun.nextStart = 0;
  }
  nativeContext = NativeFFTContext::byAnalysis(static_cast<int>(lines), static_cast<int>(rate), signal.unit,
                                               profile.fftwin, profile.fftSpec, profile.fftSpecUnit, profile.avgMode,
                                               static_cast<int>(std::clamp<int64_t>(profile.avgNum, 0, INT_MAX)));
  resultUnit = nativeContext->outputUnit();
}

std::vector<int64_t> AnalyzerFFT::startsOf(const SharedSamples& values, int64_t count, int64_t first) {
  // The count test also covers a null list, for which blockCount gives 0, so values is not
  // dereferenced then.
  if (!profile.trigger || count <= 0) return {};
  switch (profile.trigger->type()) {
    case TriggerType::none: return {};
    case TriggerType::slope:
      return static_cast<AnalysisSlopeTrigger&>(*profile.trigger)
          .checkTrigger(values->data(), static_cast<size_t>(count), first, stream.rate());
    case TriggerType::freeRun: {
      auto& freeRun = static_cast<TriggerFreeRun&>(*profile.trigger);
      // Grid positions whose values have already left the stream (after a restart, say) are
      // counted as dropped and skipped at once instead of being queued one by one.
      const int64_t oldest = stream.firstIndex();
      if (freeRun.step > 0 && freeRun.nextStart < oldest) {
        // Rounds up to the first grid position still held. With oldest 1000, nextStart 0 and step
        // 256, 4 starts are skipped and the next is 1024.
        const int64_t skipped = (oldest - freeRun.nextStart + freeRun.step - 1) / freeRun.step;
        droppedStarts_ += skipped;
        freeRun.nextStart += skipped * freeRun.step;
      }
      return freeRun.takeStarts(first, count);
    }
  }
  return {};
}

void AnalyzerFFT::onReceive(const SharedSamples& values, int64_t count, BlockTime time) {
  count = blockCount(values, count);
  // Taken before the block is added, because it must be the stream index of the block's first
  // value.
  const int64_t first = stream.totalLength();
  stream.addData(values, count, time);
  if (!validLines_) return;
  for (int64_t start : startsOf(values, count, first)) pendingStarts.push_back(start);
  calculateOnTriggers();
}

void AnalyzerFFT::calculateOnTriggers() {
  const int64_t lines = profile.lines;
  const int64_t total = stream.totalLength();
  const int64_t oldest = stream.firstIndex();
  while (!pendingStarts.empty()) {
    const int64_t start = pendingStarts.front();
    // Starts are queued in stream order, so once the front one is incomplete the rest can wait
    // too. With 1000 values received and 256 lines, starts up to 744 are complete. Subtracting
    // from the total avoids an overflow when a delayed start lies near the 64-bit limit.
    if (total - lines < start) break;  // not complete yet
    pendingStarts.pop_front();
    if (start >= oldest) {
      calculate(start);
    } else {
      ++droppedStarts_;
    }
  }
}

void AnalyzerFFT::calculate(int64_t start) {
  const int64_t n = profile.lines;
  FrameResult frame;
  if (nativeContext && nativeContext->hasContext()) {
    // The held values go straight from the stream's blocks into the transform's input; the
    // positions the stream does not hold stay 0.
    nativeContext->calculateFilled([&](float* input, size_t lines) {
      const int64_t count = std::min<int64_t>(n, static_cast<int64_t>(lines));
      stream.forEachInRange(start, count, [&](int64_t offset, const double* begin, const double* end) {
        float* out = input + offset;
        for (const double* v = begin; v != end; ++v) *out++ = static_cast<float>(*v);
      });
    });
    frame.xUnit = "Hz";
    frame.yUnit = resultUnit;
    frame.y = nativeContext->magResult();
    frame.x.resize(frame.y.size());
    // The distance between spectrum lines in Hz: 48000 values per second over 4096 lines gives
    // 11.71875.
    const double step = static_cast<double>(profile.freq) / static_cast<double>(n);
    for (size_t k = 0; k < frame.x.size(); ++k) frame.x[k] = step * static_cast<double>(k);
    // Shorter than the arrays: 4096 values give a length of 1600, while x and y keep each line the
    // transform returned.
    frame.length = static_cast<int64_t>(static_cast<double>(n) / 2.56);
    frame.mainFrequency = nativeContext->recognizedFrequency();
    frame.mainAmplitude = nativeContext->recognizedPeak();
  } else {
    const double rate = static_cast<double>(stream.rate());
    frame.xUnit = "s";
    frame.yUnit = signalProfile.unit;
    frame.x.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) frame.x[static_cast<size_t>(i)] = static_cast<double>(i) / rate;
    frame.y = stream.snapshot(start, n).values();
    frame.length = n;
  }
  // The whole object is replaced, so a reader holding the previous frame keeps it unchanged. The
  // callback runs inside onReceive, once for each frame, and delays the next block while it works.
  frameResult = std::make_shared<const FrameResult>(std::move(frame));
  if (frameCallback) frameCallback(frameResult);
}

void AnalyzerFFT::onStop() {
  // Waiting starts refer to the stream being cleared and must go with it. The last frameResult
  // stays readable after the stop.
  pendingStarts.clear();
  stream.clear();
  nativeContext.reset();
}

std::string AnalyzerFFT::spectrumTitle(const AppLocalizations& l10n) const {
  const bool zh = l10n.isChinese();
  std::string kind = profile.fftSpec == SpectrumType::fourier ? (zh ? "傅里叶频谱函数" : "Fourier Spectrum")
                                                              : (zh ? "自功率谱密度函数" : "Auto-Spectrum");
  static const char* const kEn[] = {"Power", "RMS", "Amplitude", "PSD", "RMSSD", "ESD"};
  static const char* const kZh[] = {"均方值", "均方根值", "峰值", "功率谱密度", "均方根谱密度", "能量谱密度"};
  // The unit's position picks the word, so both tables must keep the order of the enum. A position
  // beyond them gives an empty word.
  const auto unit = static_cast<size_t>(profile.fftSpecUnit);
  const char* value = unit < 6 ? (zh ? kZh[unit] : kEn[unit]) : "";
  return kind + " " + value;
}

}  // namespace quorvane
