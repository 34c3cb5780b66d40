#pragma once
// Triggers decide where in a channel's value stream something starts: the frames of the FFT
// analyzer and the start or stop of a recording. Three kinds: none (never fires), free run
// (frames back to back) and the slope trigger (a threshold crossing on a rising or falling edge,
// with hysteresis, a delay and a hold-off).
//
// Triggers are shared by pointer: the profile's list owns them, and the selected trigger and the
// record conditions point at members of the list. Firing state (armed, hold-off, the free-run
// next start) lives only in the copies an analysis or a recording works on, and carries over
// from one block to the next. Stream positions are 64-bit throughout.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/model/enum_info.h"
#include "app/model/json.h"

namespace quorvane {

// The position is the "type" of a trigger map.
enum class TriggerType { none, freeRun, slope };
// The position is stored as "slope".
enum class SlopeType { Positive, Negative };

QUORVANE_ENUM_INFO(TriggerType, "none", "freeRun", "slope");
QUORVANE_ENUM_INFO(SlopeType, "Positive", "Negative");

// The trigger of kind none, and the base of the other kinds: it never produces a position.
class AnalysisTrigger {
 public:
  AnalysisTrigger() = default;
  virtual ~AnalysisTrigger() = default;
  AnalysisTrigger(const AnalysisTrigger&) = delete;
  AnalysisTrigger& operator=(const AnalysisTrigger&) = delete;

  virtual TriggerType type() const { return TriggerType::none; }
  // A new trigger of the same kind and settings, without firing state.
  virtual std::shared_ptr<AnalysisTrigger> copy() const;
  // The same trigger in the list's sense: the same kind (and for a slope trigger the same id).
  virtual bool isSame(const AnalysisTrigger& other) const { return other.type() == type(); }
  // {"type": 0}; the other kinds give their own maps.
  virtual Json toIdentifierMap() const;
};

class TriggerFreeRun : public AnalysisTrigger {
 public:
  TriggerType type() const override { return TriggerType::freeRun; }
  std::shared_ptr<AnalysisTrigger> copy() const override;
  Json toIdentifierMap() const override;

  // The frame starts that the values up to first + count complete: while first + count reaches
  // nextStart + step, nextStart is taken and advanced by step. A step below 1 (a copy that no
  // analyzer has set up) gives nothing rather than looping.
  std::vector<int64_t> takeStarts(int64_t first, int64_t count);

  int64_t step = 0;       // values per frame
  int64_t nextStart = 0;  // stream index of the next frame
};

class AnalysisSlopeTrigger : public AnalysisTrigger {
 public:
  explicit AnalysisSlopeTrigger(int64_t id) : id(id) {}

  TriggerType type() const override { return TriggerType::slope; }
  std::shared_ptr<AnalysisTrigger> copy() const override;
  bool isSame(const AnalysisTrigger& other) const override;
  Json toIdentifierMap() const override;

  // Reads "id", "slope", "threshold", "hysteresis", "delay", "holding" and "name"; every key is
  // required. Throws JsonError and leaves the trigger unchanged on any failure.
  void fromMap(const Json& map);

  void setName(std::string text) { name = std::move(text); }
  // The user's name, or "Trigger <id>" when it is empty.
  std::string getName(const AppLocalizations& l10n) const;
  std::string toString() const;
  // "Positive Slope, Threshold: 0.5, Hysteresis: 0.2, Delay: 0 ms, Holding: 1000 ms".
  std::string getDescription(const AppLocalizations& l10n) const;

  // Scan count values of one block, values[0] being at stream index first, rate values per
  // second. Answers the stream indexes at which frames or recordings start, ascending.
  std::vector<int64_t> checkTriggerPositive(const double* values, std::size_t count, int64_t first, int64_t rate);
  std::vector<int64_t> checkTriggerNegative(const double* values, std::size_t count, int64_t first, int64_t rate);
  // The scan of the trigger's own slope.
  std::vector<int64_t> checkTrigger(const double* values, std::size_t count, int64_t first, int64_t rate);

  int64_t id;
  SlopeType slope = SlopeType::Positive;
  double threshold = 0.5;   // in the unit of the channel's values
  double hysteresis = 0.2;  // same unit
  int64_t delay = 0;        // ms from the crossing to the reported position
  int64_t holding = 1000;   // ms of hold-off after a firing
  std::string name;

  // Firing state, not stored and not copied.
  bool armed = false;
  int64_t holdOffEnd = -1;  // the last stream index of the current hold-off; -1: none yet

 private:
  template <bool kPositive>
  std::vector<int64_t> scan(const double* values, std::size_t count, int64_t first, int64_t rate);
};

class AnalysisTriggers {
 public:
  AnalysisTriggers();

  // A new trigger of the kind; a slope trigger gets the id nameId.
  static std::shared_ptr<AnalysisTrigger> build(TriggerType type, int64_t nameId = 0);
  // A new slope trigger with the next id; the list is not changed.
  std::shared_ptr<AnalysisSlopeTrigger> createTrigger() const;
  // Counts the id as used and appends the trigger.
  void addTrigger(std::shared_ptr<AnalysisTrigger> trigger);
  void removeTrigger(const AnalysisTrigger* trigger);
  // The very object is a built-in or a user trigger.
  bool contains(const AnalysisTrigger* trigger) const;
  // The first built-in, then user trigger that isSame as the given one; null when none is.
  std::shared_ptr<AnalysisTrigger> containsSame(const AnalysisTrigger& trigger) const;

  // {"nextId": n, "triggers": [...]}; the built-in trigger is not stored.
  Json toMap() const;
  // Takes "nextId" (raised past the ids of the listed triggers) and appends the stored triggers
  // to the list. An element without a usable "type" is skipped, and so is a slope trigger whose
  // keys fail; a structural fault (a list that is not one, an element that is not a map, a type
  // that is not a number or a fraction within 0 ... 2, a "nextId" that is not an integer) throws
  // JsonError and changes nothing.
  void fromMap(const Json& map);

  std::vector<std::shared_ptr<AnalysisTrigger>> builtIns;  // the one free-run trigger
  std::vector<std::shared_ptr<AnalysisTrigger>> triggers;  // the user's triggers
  int64_t nextId = 1;
};

class AnalysisTriggerFactory {
 public:
  // Null when the map has no "type" (or a null one) or is of type 0 (the none trigger); a free-run
  // trigger for 1; a slope trigger read from the map for 2. Throws JsonError for a "type" that is
  // not an integer within 0 ... 2 and for a slope trigger whose keys fail.
  static std::shared_ptr<AnalysisTrigger> fromIdentifierMap(const Json& map);
};

}  // namespace quorvane
