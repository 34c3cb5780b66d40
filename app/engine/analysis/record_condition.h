#pragma once
// Where a recording starts and stops. The recorder asks its start condition, and after the start
// point its stop condition, for every raw block; each answers the frame at which it fires, or -1.
// Start: by the user, by a trigger on a reference input, or after a number of seconds. Stop: by
// the user, after a fixed length, or by a trigger. The conditions live in the analysis profile
// (one pair per measurement mode) and are stored there as the maps of toMap().
//
// Frames and positions are 64-bit. A trigger condition's values may come at another rate than
// the raw frames (value rate against raw rate); positions convert between the two by integer
// division truncating toward zero.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/engine/analysis/data_stream.h"
#include "app/model/analysis_enums.h"
#include "app/model/json.h"

namespace quorvane {

// The arguments of every check(): blockFrames is the current block's frame count,
// receivedFrames the frames received before it, fromFrame the frame from which to look, rawRate
// the raw sample rate (Hz), channelValues each input's values of the block (null or empty for an
// input without values) and valueRate the rate of those values.
using ChannelValues = std::vector<SharedSamples>;

class RecordStartCondition {
 public:
  virtual ~RecordStartCondition() = default;
  virtual RecordStartConditionType type() const = 0;
  // The frame at which the recording starts, or -1.
  virtual int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                        const ChannelValues& channelValues, int64_t valueRate) = 0;
  // A new condition of the same kind and parameters; a trigger condition refers to the same
  // trigger object and has no working trigger.
  virtual std::shared_ptr<RecordStartCondition> copy() const = 0;
  virtual Json toMap() const;
};

class RecordStopCondition {
 public:
  virtual ~RecordStopCondition() = default;
  virtual RecordStopConditionType type() const = 0;
  // The frame at which the recording stops, or -1.
  virtual int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                        const ChannelValues& channelValues, int64_t valueRate) = 0;
  virtual std::shared_ptr<RecordStopCondition> copy() const = 0;
  virtual Json toMap() const;
};

// The shared part of the two trigger conditions.
struct RecordTriggerWatch {
  // The stored trigger (a member of the profile's list), or null.
  std::shared_ptr<AnalysisTrigger> trigger;
  // The reference input (0 = input 1). One that the current sensor lacks falls back to input 1.
  int64_t refInput = 0;
  // The recording's own copy of trigger, made by the recorder at its start; never stored.
  std::shared_ptr<AnalysisTrigger> workingTrigger;

  // Makes workingTrigger a fresh copy of trigger (null stays null).
  void startWorking();
  // The first fire position of the slope working trigger in this block, in raw frames, or -1.
  int64_t firstFrame(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                     const ChannelValues& channelValues, int64_t valueRate);
  // Writes "trigger" and "refInput" into map.
  void writeTo(Json& map) const;
};

class RecordStartByUser : public RecordStartCondition {
 public:
  RecordStartConditionType type() const override { return RecordStartConditionType::startByUser; }
  int64_t check(int64_t, int64_t, int64_t, int64_t, const ChannelValues&, int64_t) override { return 0; }
  std::shared_ptr<RecordStartCondition> copy() const override;
};

class RecordStarByTrigger : public RecordStartCondition, public RecordTriggerWatch {
 public:
  RecordStartConditionType type() const override { return RecordStartConditionType::startByTrigger; }
  // Without a working trigger the recording starts with the current block (from frame).
  int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                const ChannelValues& channelValues, int64_t valueRate) override;
  std::shared_ptr<RecordStartCondition> copy() const override;
  Json toMap() const override;
  // "trigger" (when present and not null) through the trigger factory, "refInput" when present.
  void fromMap(const Json& map);
};

class RecordStartConditionAfterSeconds : public RecordStartCondition {
 public:
  RecordStartConditionType type() const override { return RecordStartConditionType::startAfterSeconds; }
  // from frame + raw rate x delay.
  int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                const ChannelValues& channelValues, int64_t valueRate) override;
  std::shared_ptr<RecordStartCondition> copy() const override;
  Json toMap() const override;
  void fromMap(const Json& map);

  int64_t delay = 6;  // seconds
};

class RecordStopByUser : public RecordStopCondition {
 public:
  RecordStopConditionType type() const override { return RecordStopConditionType::stopByUser; }
  int64_t check(int64_t, int64_t, int64_t, int64_t, const ChannelValues&, int64_t) override { return -1; }
  std::shared_ptr<RecordStopCondition> copy() const override;
};

class RecordStopByLength : public RecordStopCondition {
 public:
  RecordStopConditionType type() const override { return RecordStopConditionType::fixedLength; }
  // from frame + raw rate x len.
  int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                const ChannelValues& channelValues, int64_t valueRate) override;
  std::shared_ptr<RecordStopCondition> copy() const override;
  Json toMap() const override;
  void fromMap(const Json& map);

  int64_t len = 30;  // seconds
};

class RecordStopByTrigger : public RecordStopCondition, public RecordTriggerWatch {
 public:
  RecordStopConditionType type() const override { return RecordStopConditionType::stopByTrigger; }
  // Without a working trigger the recording never stops by itself.
  int64_t check(int64_t blockFrames, int64_t receivedFrames, int64_t fromFrame, int64_t rawRate,
                const ChannelValues& channelValues, int64_t valueRate) override;
  std::shared_ptr<RecordStopCondition> copy() const override;
  Json toMap() const override;
  // "trigger" as for the start condition; "refInput" required with a trigger, and without one
  // read when it is an integer (so the input chosen before a trigger is kept).
  void fromMap(const Json& map);
};

class RecordStartConditionFactory {
 public:
  static std::shared_ptr<RecordStartCondition> create(RecordStartConditionType type);
  // "type" is required; throws JsonError on any failure.
  static std::shared_ptr<RecordStartCondition> fromMap(const Json& map);
};

class RecordStopConditionFactory {
 public:
  static std::shared_ptr<RecordStopCondition> create(RecordStopConditionType type);
  static std::shared_ptr<RecordStopCondition> fromMap(const Json& map);
};

}  // namespace quorvane
