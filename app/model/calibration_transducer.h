#pragma once
// The analog transducer behind a conditioner input: plain values, or a link to an entry of the
// transducer list whose sensitivity and units then take their place.

#include <memory>
#include <string>

#include "app/model/json.h"
#include "app/model/transducer.h"

namespace quorvane {

class DbTransducers;

class CalibrationTransducer {
 public:
  double sens = 1.0;                       // left units per right unit
  std::string left = "V";                  // input unit (electrical side)
  std::string right = "V";                 // measure unit (physical side)
  std::shared_ptr<Transducer> transducer;  // the linked entry, or null

  bool linked() const { return transducer != nullptr; }
  double sensitivity() const { return linked() ? transducer->sensitivity : sens; }
  const std::string& inputUnit() const { return linked() ? transducer->input : left; }
  const std::string& measureUnit() const { return linked() ? transducer->measure : right; }

  // {"transducer": the entry's full map when linked, else {"sens", "left", "right"}}
  Json toMap() const;
  // Nothing for an absent or null "transducer"; a map with "name" is an entry and is linked,
  // otherwise "sens" (not 0), "left" and "right" are required. Throws JsonError.
  void fromMap(const Json& map);
  // The same link and the same own values.
  CalibrationTransducer makeCopy() const { return *this; }
  // "input/measure", or the measure unit alone when the input unit is empty.
  std::string unit() const;
  // "100 mV/g"
  std::string toString() const;
  // Re-resolves the link by id; an id the list no longer has unlinks.
  void updateTransducerFromDatabase(DbTransducers& database);
};

}  // namespace quorvane
